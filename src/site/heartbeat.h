#pragma once
// The live-room heartbeat: while on, a PC and a mobile "online" request every 301 seconds.
#include <atomic>

namespace tsly {

class AppState;
class FeatureCenterWindow;

// Ticks left before the next pair, 0 to 300.
extern std::atomic<int> heartbeatCountdown;

// Both requests, then both results on the status labels of `app`'s main window.
void HeartbeatPair(AppState& app);
void OnFeatureHeartbeatToggle(FeatureCenterWindow& window);
void OnMainHeartbeatTimer(AppState& app);

}  // namespace tsly
