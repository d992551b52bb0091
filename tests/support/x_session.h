#pragma once
// A desktop of a test's own: an X server (Xvfb) with, when the test asks, a window manager
// (openbox) and a compositing manager (xcompmgr); and a user's hands on it from outside the
// program under test: the window manager's close, keys and the mouse (XTEST), where windows stand
// and which is in front.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace tsly::test {

// Starts `args` with `extraEnv` added to this process's environment (an added name replaces the
// inherited one); -1 when it could not be started.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
// The process's exit status; nullopt when it died by a signal, or ran past `limit` and was killed.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// A program started for the test, its output dropped, ended (SIGTERM, then SIGKILL) by Stop or
// when it goes out of scope.
class TestProcess {
 public:
  TestProcess() = default;
  ~TestProcess() { Stop(); }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  // False when it could not be started.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv);
  void Stop();

 private:
  pid_t pid_ = -1;
};

// An X server of the test's own, 1600 x 1000. It does not reset when its last client leaves, so
// each child program finds it ready.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  // ":N"; empty when Xvfb could not be started.
  const std::string& display() const { return display_; }
  // "DISPLAY=:N" and the Qt platform for a child program that is to show its windows here.
  std::vector<std::string> ChildEnv() const;
  // Starts openbox and waits until it manages windows; false when it could not.
  bool StartWindowManager();

 private:
  pid_t server_ = -1;
  TestProcess windowManager_;
  std::string display_;
};

// A compositing manager (xcompmgr) on `display`, running from Start until Stop.
class Compositor {
 public:
  explicit Compositor(std::string display) : display_(std::move(display)) {}
  // Waits until it owns the selection _NET_WM_CM_S0; false when it could not start.
  bool Start();
  // Ends it and waits until the selection has no owner.
  void Stop();

 private:
  std::string display_;
  TestProcess process_;
};

using XWindow = std::uint32_t;

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XRect&) const = default;
};

// A client connection to an X display, acting as the user and the desktop's other programs do.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool Connected() const { return connection_ != nullptr; }

  // Whether the selection _NET_WM_CM_S0 has an owner (a compositing manager runs).
  bool CompositorRuns();
  // Whether a window manager announces itself (_NET_SUPPORTING_WM_CHECK).
  bool WindowManagerRuns();
  // The windows the window manager manages, bottom to top.
  std::vector<XWindow> ManagedBottomToTop();
  bool IsManaged(XWindow window);
  // The managed window whose title (_NET_WM_NAME, UTF-8) is `title`; 0 when there is none.
  XWindow FindManaged(const std::string& title);
  XWindow ActiveWindow();
  // The window's own area (without the manager's frame) in screen coordinates.
  XRect Geometry(XWindow window);
  // The window it is transient for (WM_TRANSIENT_FOR), 0 when none.
  XWindow TransientFor(XWindow window);
  // The root's children bottom to top: the stacking of the screen's windows as the server has it,
  // managed or not, mapped or not.
  std::vector<XWindow> StackingBottomToTop();
  // The root's child that holds the window: the window manager's frame around it, or the window
  // itself; 0 when it is gone.
  XWindow TopLevelOf(XWindow window);
  // Mapped, and so are all its ancestors.
  bool Viewable(XWindow window);

  // Asks for the window to go above its siblings, as any program may (XRaiseWindow); where it goes
  // is the window manager's to decide when one runs.
  void Raise(XWindow window);

  // Asks the window manager to close the window, as a taskbar or `wmctrl -c` does.
  void CloseByWindowManager(XWindow window);
  // Asks the window manager to make the window the active one, as a taskbar click does.
  void Activate(XWindow window);
  // Real input through XTEST, as the user's keyboard and mouse give it. `keys` are X key symbols
  // pressed in order and released in reverse order (Alt+F4: {XK_Alt_L, XK_F4}).
  void PressKeys(const std::vector<std::uint32_t>& keys);
  void MoveMouse(int x, int y);
  void LeftButton(bool down);
  // Waits until the server has handled everything sent so far.
  void Sync();

 private:
  std::uint32_t Atom(const char* name);
  std::vector<std::uint32_t> WindowList(const char* property, XWindow of);
  std::uint8_t KeycodeOf(std::uint32_t keysym);

  xcb_connection_t* connection_ = nullptr;
  XWindow root_ = 0;
};

// X key symbols the tests press.
inline constexpr std::uint32_t kXkEscape = 0xff1b;
inline constexpr std::uint32_t kXkTab = 0xff09;
inline constexpr std::uint32_t kXkSpace = 0x20;
inline constexpr std::uint32_t kXkF4 = 0xffc1;
inline constexpr std::uint32_t kXkAltL = 0xffe9;
inline constexpr std::uint32_t kXkShiftL = 0xffe1;
inline constexpr std::uint32_t kXkReturn = 0xff0d;
inline constexpr std::uint32_t kXkDown = 0xff54;
inline constexpr std::uint32_t kXkPageDown = 0xff56;

}  // namespace tsly::test
