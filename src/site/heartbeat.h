#pragma once
// The live-room heartbeat: while on, a PC and a mobile "online" request every 301 seconds.
#include <atomic>

namespace tsly {

class FeatureCenterWindow;

// Ticks left before the next pair, 0 to 300.
extern std::atomic<int> heartbeatCountdown;

// Both requests, then both results on the status labels of the main window.
void HeartbeatPair();
void OnFeatureHeartbeatToggle(FeatureCenterWindow& window);
void OnMainHeartbeatTimer();

}  // namespace tsly
