#pragma once
// The live-room heartbeat: while on, a PC and a mobile "online" request every 301 seconds.
#include <atomic>

namespace tsly {

class AppState;
class FeatureCenterWindow;

// Built once by Site; the toggle and the main window's timer reach the same heartbeat. UI thread.
class Heartbeat {
 public:
  // `app` outlives the heartbeat.
  explicit Heartbeat(AppState& app) : app_(app) {}

  // heartbeatToggleButton of the feature centre.
  void OnFeatureHeartbeatToggle(FeatureCenterWindow& window);
  // heartbeatTimer of the main window, every 1000 ms while the heartbeat is on.
  void OnMainHeartbeatTimer();
  // Both requests, then both results on the status labels of the main window.
  void HeartbeatPair();

 private:
  AppState& app_;
  // Ticks left before the next pair, 0 to 300.
  std::atomic<int> heartbeatCountdown_{300};
  // Switch-offs so far. A pair lets the window's events through while it waits, so the heartbeat
  // can be switched off under it; its results then leave the grey "Waiting" alone.
  std::atomic<unsigned> switchOffs_{0};
};

}  // namespace tsly
