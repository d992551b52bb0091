/*
 * Stands in for a compositing manager on an X display. It connects to the display and, unless a
 * client already owns the `_NET_WM_CM_S<screen>` selection, creates a 1x1 input-only window on
 * that screen's root and claims the selection with it. The destructor destroys the window, which
 * gives up the claim, and then disconnects. Construction can stop early (no display, no atom, a
 * real owner); then `window_` stays 0 and the destructor only disconnects. `Announced` asks the
 * server afresh on each call, so it also sees a real manager.
 */
#include "support/fake_compositor.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>

namespace tsly::test {

namespace {

// Waits for the reply to its request; a failed reply counts as no owner, and the reply xcb
// allocated is freed here.
xcb_window_t SelectionOwner(xcb_connection_t* connection, xcb_atom_t atom) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
  const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
  std::free(reply);
  return owner;
}

}  // namespace

FakeCompositor::FakeCompositor(const std::string& display) {
  int screenNumber = 0;
  // An empty name passes null, so xcb uses `$DISPLAY`; `screenNumber` receives the default screen,
  // whose number names the selection.
  connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom == nullptr) return;
  atom_ = atom->atom;
  std::free(atom);
  if (SelectionOwner(connection_, atom_) != XCB_NONE) return;  // a real one runs
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // Steps the roots iterator to the default screen, so the window sits on the screen whose
  // selection is claimed.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(connection_, window_, atom_, XCB_CURRENT_TIME);
  // The owner is asked for, so that the claim has reached the server before anyone else asks.
  SelectionOwner(connection_, atom_);
}

FakeCompositor::~FakeCompositor() {
  if (connection_ == nullptr) return;
  if (window_ != 0) {
    xcb_destroy_window(connection_, window_);  // gives the selection up
    // This round trip returns only after the server has handled the destroy, so the selection is
    // free once the destructor ends.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  xcb_disconnect(connection_);
}

bool FakeCompositor::Announced() const {
  return connection_ != nullptr && atom_ != 0 && SelectionOwner(connection_, atom_) != XCB_NONE;
}

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace tsly::test
