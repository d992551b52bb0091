#include "shell/log_console.h"

#include <memory>
#include <mutex>

#include "kit/kit.h"
#include "platform/ui_wait.h"

namespace tsly {
namespace {

// The log and the box that shows it. Lines go into `text` under the lock, in call order; the box
// catches up from `shown` on the UI thread, so it always shows the same order as the text.
struct LogState {
  std::mutex mutex;
  Text text = kLogHeader;
  EditboxEx* box = nullptr;
  std::weak_ptr<const KitWindow> boxWindow;  // the box is a member of it
  std::size_t shown = 0;
  bool syncQueued = false;
};

LogState& State() {
  static LogState state;
  return state;
}

// UI thread, lock held.
void SyncBoxLocked(LogState& state) {
  state.syncQueued = false;
  if (state.box == nullptr) return;
  const auto window = state.boxWindow.lock();
  if (!window || !window->IsAlive()) {
    state.box = nullptr;  // its window is gone; the log lives on without it
    return;
  }
  if (state.shown < state.text.size()) {
    state.box->Append(state.text.substr(state.shown));
    state.box->ScrollToEnd();
    state.shown = state.text.size();
  }
}

Text TwoDigits(int value) {
  Text text = ToText(value);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

Text LogLine(const Text& message) {
  // One reading: fields from several could mix two sides of midnight or of an hour.
  const DateTime now = GetCurrentDateTime();
  const Text month = ToText(GetMonth(now));
  const Text day = ToText(GetDay(now));
  const Text hours = TwoDigits(GetHour(now));
  const Text minutes = TwoDigits(GetMinute(now));
  const Text seconds = TwoDigits(GetSecond(now));
  return "[" + month + "-" + day + "  " + hours + ":" + minutes + ":" + seconds + "]  " + message + "\r\n";
}

Text OneLogLine(const Text& message) {
  Text line;
  line.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    // Control bytes (ESC sequences, VT, FF, the separators) would act in a terminal that shows
    // the saved log; no byte of a two-byte character is below 0x40, so none is taken for one.
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

Text CapLogMessage(const Text& message) {
  if (message.size() <= kMaxLogMessageBytes) return message;
  // Cut between characters: a lead byte of code page 936 takes the next byte with it.
  std::size_t keep = 0;
  while (keep < kMaxLogMessageBytes) {
    const std::size_t width = static_cast<unsigned char>(message[keep]) >= 0x81 ? 2 : 1;
    if (keep + width > kMaxLogMessageBytes) break;
    keep += width;
  }
  const Text cut = ToText(static_cast<unsigned long long>(message.size() - keep));
  return message.substr(0, keep) + "…（此行过长，已截去" + cut + "字节）";
}

void AppendLogLine(const Text& message) { AppendLogEntry(OneLogLine(message)); }

void AppendLogEntry(const Text& ownLines) {
  const Text line = LogLine(CapLogMessage(ownLines));
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.text += line;
  if (state.box == nullptr) return;
  if (OnUiThread()) {
    SyncBoxLocked(state);
  } else if (!state.syncQueued) {
    state.syncQueued = true;
    // One queued catch-up shows every line appended before it runs.
    RunOnUiThread([] {
      LogState& s = State();
      std::lock_guard<std::mutex> relock(s.mutex);
      SyncBoxLocked(s);
    });
  }
}

Text LogText() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.text;
}

void BindLogBox(EditboxEx& box, const KitWindow& window) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.box = &box;
  state.boxWindow = window.shared_from_this();
  box.SetText(state.text);
  state.shown = state.text.size();
}

}  // namespace tsly
