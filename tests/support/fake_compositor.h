#pragma once
// Stands in for a compositing manager on an X display: owns the selection _NET_WM_CM_S<screen>
// that a running manager owns, for as long as it lives. Does nothing where a manager already runs
// or where there is no X display to talk to.
#include <string>

struct xcb_connection_t;

namespace tsly::test {

class FakeCompositor {
 public:
  // `display`: an X display name; empty is $DISPLAY.
  explicit FakeCompositor(const std::string& display = std::string());
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  // Whether some client (this one or a real manager) owns the selection now.
  bool Announced() const;
  // Whether the display could be reached at all.
  bool Connected() const { return connection_ != nullptr; }

 private:
  xcb_connection_t* connection_ = nullptr;
  unsigned atom_ = 0;
  unsigned window_ = 0;
};

// Whether this process's Qt talks to an X server.
bool OnX11();

}  // namespace tsly::test
