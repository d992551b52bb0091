#pragma once
// The Qt application of tests that drive the real web engine.

namespace tsly::test {

// EnsureTestApp, preferring the xcb platform when there is no application yet and an X display
// is there: the web engine wants a real display (ctest runs under Xvfb). It also runs offscreen.
void EnsureWebTestApp();

// A wait long enough for the engine's first start on a slow machine (a guard, not a measure).
inline constexpr int kWebWaitMs = 60000;

}  // namespace tsly::test
