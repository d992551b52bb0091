/*
 * Starts helper processes and an X server for desktop tests, and drives that display. Spawn builds
 * argv and an environment with overrides and starts the child through posix_spawnp. TestProcess
 * runs one child with its output discarded and stops it with SIGTERM, then SIGKILL after 5 s.
 * XSession starts Xvfb, learns its display number through a pipe, and can add openbox, while
 * Compositor starts and stops xcompmgr. XClient talks to a display over xcb: it reads EWMH root
 * properties to find managed windows, asks the manager to act through client messages, and fakes
 * keys and pointer through XTEST.
 */
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/bounded_wait.h"

extern char** environ;

namespace tsly::test {

namespace {

using namespace std::chrono_literals;

// `extraEnv` over this process's environment.
std::vector<std::string> Environment(const std::vector<std::string>& extraEnv) {
  // Overrides come first. An inherited entry is kept only when no override starts with its name up
  // to and including "=". Example: given DISPLAY=:5, the inherited DISPLAY=:0 is dropped, but
  // DISPLAYX=1 stays, since "DISPLAYX=" matches nothing.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited entry without "=" gets an empty prefix, which every override matches, so such
    // entries are dropped whenever any override is given.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : extraEnv) replaced = replaced || added.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const posix_spawn_file_actions_t* actions) {
  if (args.empty()) return -1;
  // argv needs mutable char*, so the strings are copied into locals that live until posix_spawnp
  // has returned.
  std::vector<std::string> argText = args;
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = Environment(extraEnv);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up on PATH; any nonzero result means no child exists, reported as
  // -1.
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  return Spawn(args, extraEnv, nullptr);
}

// Polls every 10 ms with WNOHANG. Past the limit the child gets SIGKILL and a blocking waitpid, so
// it is reaped either way. Only a normal exit gives its code; a death by signal or a time-out
// gives nullopt.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

bool TestProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  // Any child this object still holds is stopped first, so it never owns two processes.
  Stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output and error go to /dev/null; standard input is inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_ = Spawn(args, extraEnv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid_ > 0;
}

void TestProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  WaitForExit(pid_, 5s);  // kills it when it does not end by then
  // Reset, so a repeated Stop returns at once.
  pid_ = -1;
}

XSession::XSession() {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe's write end becomes descriptor 3 in the child, the one that -displayfd 3 names.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"},
                          {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent drops its copy, Xvfb holds the only write end, so if it exits without writing,
  // the read sees end-of-file instead of hanging.
  close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  std::string number;
  // Reads one byte at a time until newline, end-of-file, a read error, or 10 s with no byte.
  // Example: "99\n" gives display ":99". If no digit arrives, display_ stays empty and
  // StartWindowManager refuses.
  pollfd ready{fds[0], POLLIN, 0};
  char c = 0;
  while (server_ > 0 && poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XSession::~XSession() {
  // The window manager is stopped before the X server it is connected to.
  windowManager_.Stop();
  if (server_ > 0) {
    kill(server_, SIGTERM);
    WaitForExit(server_, 10s);
  }
}

// What a child needs to put its windows on this server through Qt's xcb platform.
std::vector<std::string> XSession::ChildEnv() const { return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"}; }

bool XSession::StartWindowManager() {
  if (display_.empty()) return false;
  // A started process is not enough: success waits until the manager's check window shows it is
  // really managing the display.
  if (!windowManager_.Start({"openbox", "--sm-disable"}, {"DISPLAY=" + display_})) return false;
  XClient client(display_);
  return client.Connected() && WaitUntil([&] { return client.WindowManagerRuns(); });
}

bool Compositor::Start() {
  // The client connects before xcompmgr starts. The && chain stops at the first failure, and
  // success waits until the compositor selection has an owner.
  XClient client(display_);
  return process_.Start({"xcompmgr"}, {"DISPLAY=" + display_}) && client.Connected() &&
         WaitUntil([&] { return client.CompositorRuns(); });
}

void Compositor::Stop() {
  process_.Stop();
  XClient client(display_);
  // The process has ended, but the selection owner is polled until it is gone, so later checks see
  // no compositor.
  WaitUntil([&] { return !client.CompositorRuns(); });
}

// ---- XClient ----

XClient::XClient(const std::string& display) {
  int screen = 0;
  // On a connection error the handle is still freed and connection_ is left null; most methods
  // then test it and return empty, 0 or false.
  connection_ = xcb_connect(display.c_str(), &screen);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // Steps to the screen that xcb_connect reported, but never past the last one, so data stays
  // valid.
  for (int i = 0; i < screen && roots.rem > 1; ++i) xcb_screen_next(&roots);
  root_ = roots.data->root;
}

XClient::~XClient() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// only_if_exists is 0, so a name the server lacks is created rather than refused. A failed reply
// gives XCB_NONE, and the reply is freed with free as xcb requires.
std::uint32_t XClient::Atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const std::uint32_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// Asks for up to 4096 32-bit values of type WINDOW. A missing property or any format other than 32
// gives an empty list. The value length is in bytes, hence /4: 8 bytes give two windows.
std::vector<std::uint32_t> XClient::WindowList(const char* property, XWindow of) {
  std::vector<std::uint32_t> windows;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, of, Atom(property), XCB_ATOM_WINDOW, 0, 4096), nullptr);
  if (reply != nullptr && reply->format == 32) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return windows;
}

// While a compositing manager runs on screen 0 it owns the _NET_WM_CM_S0 selection; any owner
// counts.
bool XClient::CompositorRuns() {
  if (!connection_) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, Atom("_NET_WM_CM_S0")), nullptr);
  const bool runs = reply != nullptr && reply->owner != XCB_NONE;
  std::free(reply);
  return runs;
}

bool XClient::WindowManagerRuns() {
  if (!connection_) return false;
  const std::vector<std::uint32_t> check = WindowList("_NET_SUPPORTING_WM_CHECK", root_);
  // The manager's own check window names itself too: it is up, not a leftover property.
  return !check.empty() && WindowList("_NET_SUPPORTING_WM_CHECK", check[0]) == check;
}

// The manager's stacking list, bottom first; it is empty with no connection or no manager running.
std::vector<XWindow> XClient::ManagedBottomToTop() {
  return connection_ ? WindowList("_NET_CLIENT_LIST_STACKING", root_) : std::vector<XWindow>{};
}

bool XClient::IsManaged(XWindow window) {
  for (XWindow managed : ManagedBottomToTop()) {
    if (managed == window) return true;
  }
  return false;
}

// Compares each window's whole UTF-8 _NET_WM_NAME exactly, reading up to 1024 32-bit units of it.
// The lowest match in stacking order wins, and 0 means none. A window without the property reads
// as "", so it matches only an empty title.
XWindow XClient::FindManaged(const std::string& title) {
  const std::uint32_t name = Atom("_NET_WM_NAME");
  const std::uint32_t utf8 = Atom("UTF8_STRING");
  for (XWindow window : ManagedBottomToTop()) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, utf8, 0, 1024), nullptr);
    const std::string text = reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                                 static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                                   : std::string();
    std::free(reply);
    if (text == title) return window;
  }
  return 0;
}

// Gives 0 with no connection or when the property is missing or empty.
XWindow XClient::ActiveWindow() {
  const std::vector<std::uint32_t> active = connection_ ? WindowList("_NET_ACTIVE_WINDOW", root_) : std::vector<std::uint32_t>{};
  return active.empty() ? 0 : active[0];
}

// A window's geometry is relative to its parent, which may be a frame, so the position comes from
// translating its origin to root coordinates. If either reply fails, the default XRect is
// returned.
XRect XClient::Geometry(XWindow window) {
  XRect rect;
  if (!connection_) return rect;
  xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
  if (size != nullptr && at != nullptr) rect = XRect{at->dst_x, at->dst_y, size->width, size->height};
  std::free(size);
  std::free(at);
  return rect;
}

XWindow XClient::TransientFor(XWindow window) {
  const std::vector<std::uint32_t> owner = connection_ ? WindowList("WM_TRANSIENT_FOR", window) : std::vector<std::uint32_t>{};
  return owner.empty() ? 0 : owner[0];
}

// The root's children in X stacking order, bottom first; under a reparenting manager these are
// frames, which TopLevelOf maps client windows to.
std::vector<XWindow> XClient::StackingBottomToTop() {
  std::vector<XWindow> children;
  if (!connection_) return children;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
    const xcb_window_t* first = xcb_query_tree_children(tree);
    children.assign(first, first + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  return children;
}

// Walks up parents until it reaches the window whose parent is the root. A client window inside a
// manager frame yields that frame. The root itself yields 0, because its parent is none.
XWindow XClient::TopLevelOf(XWindow window) {
  while (connection_ && window != 0) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree == nullptr) return 0;
    const XWindow parent = tree->parent;
    std::free(tree);
    if (parent == root_) return window;
    window = parent;
  }
  return 0;
}

// Viewable means the window and all its ancestors are mapped, not just the window itself.
bool XClient::Viewable(XWindow window) {
  if (!connection_) return false;
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
  const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return viewable;
}

void XClient::Raise(XWindow window) {
  if (!connection_) return;
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The round trip makes the restack take effect before Raise returns.
  Sync();
}

namespace {

// A client message to the root with both substructure masks is how EWMH asks the window manager to
// act; propagate is 0.
void SendToRoot(xcb_connection_t* connection, XWindow root, XWindow window, std::uint32_t type,
                std::uint32_t data0, std::uint32_t data1) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = data0;
  message.data.data32[1] = data1;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

}  // namespace

void XClient::CloseByWindowManager(XWindow window) {
  // Source 2: a pager or taskbar, which the manager obeys at once.
  if (connection_) SendToRoot(connection_, root_, window, Atom("_NET_CLOSE_WINDOW"), XCB_CURRENT_TIME, 2);
}

// Here data0 is the source indication (2) and data1 the timestamp, the reverse of the order
// _NET_CLOSE_WINDOW uses.
void XClient::Activate(XWindow window) {
  if (connection_) SendToRoot(connection_, root_, window, Atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME);
}

// Checks only the first keysym of each keycode, its unshifted column, at index code times
// keysyms_per_keycode. It returns 0 when none matches; X keycodes start at 8 or higher, so 0 is
// never a real one.
std::uint8_t XClient::KeycodeOf(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  std::uint8_t found = 0;
  if (map != nullptr) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int code = 0; code < count && found == 0; ++code) {
      if (syms[code * map->keysyms_per_keycode] == keysym) found = static_cast<std::uint8_t>(setup->min_keycode + code);
    }
  }
  std::free(map);
  return found;
}

void XClient::PressKeys(const std::vector<std::uint32_t>& keys) {
  if (!connection_) return;
  std::vector<std::uint8_t> codes;
  // All keysyms are mapped before any input is faked.
  for (std::uint32_t key : keys) codes.push_back(KeycodeOf(key));
  // Keys go down in order and up in reverse, like a chord: {Control_L, c} gives Ctrl down, c down,
  // c up, Ctrl up.
  for (std::uint8_t code : codes) xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  Sync();
}

void XClient::MoveMouse(int x, int y) {
  if (!connection_) return;
  // The pointer moves to absolute root coordinates, narrowed to the protocol's 16 bits.
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  Sync();
}

void XClient::LeftButton(bool down) {
  if (!connection_) return;
  xcb_test_fake_input(connection_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

// GetInputFocus is answered only after the server has handled every earlier request on this
// connection, so faked input and restacks are processed when Sync returns.
void XClient::Sync() {
  if (connection_) std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace tsly::test
