#pragma once
// Window tests: one QApplication for the process and real input sent to real kit widgets.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"

class QTimer;
class QWidget;

namespace tsly::test {

// The process's QApplication (offscreen unless the environment picks a platform), made on first
// use. Also marks the calling thread as the UI thread.
void EnsureTestApp();

// Processes events until `done` holds or `limitMs` passes (a guard against a hang, not a
// measure); returns `done()`.
bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 30000);
// Processes the events already queued.
void Flush();

// The widget behind a control (nullptr when it has none).
QWidget* WidgetOf(const Control& control);

// Real mouse and key events, as a user's would arrive.
void Click(const Control& control);
void LeftDown(const Control& control);
void LeftUp(const Control& control);
void DoubleClick(const Control& control);
// A Qt key (Qt::Key_Return, ...) pressed and released on the control.
void PressKey(const Control& control, int qtKey);

// Closes the next message box that shows within `limitMs` and gives its title and text (UTF-8).
struct MessageBoxSeen {
  bool shown = false;
  std::string title;
  std::string text;
  std::string owner;  // the title of the window it belongs to; "" for a box without owner
};
MessageBoxSeen CloseNextMessageBox(int limitMs = 20000);

// Answers every message box shown while it lives and keeps what each said. A box runs its own
// loop once shown (so does a modal window), so the answers come from a timer, which fires there.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer();
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
  const std::vector<MessageBoxSeen>& seen() const { return seen_; }
  // The text of the latest box (UTF-8); "" before any.
  std::string LastText() const { return seen_.empty() ? std::string() : seen_.back().text; }

 private:
  std::unique_ptr<QTimer> timer_;
  std::vector<MessageBoxSeen> seen_;
};

}  // namespace tsly::test
