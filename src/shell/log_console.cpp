#include "shell/log_console.h"

#include <memory>
#include <mutex>

#include "kit/kit.h"
#include "runtime/files.h"
#include "shell/main_window.h"

namespace tsly {

std::atomic<int> keepCommandBox{0};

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

void SaveLog() {
  const Text path = GetRunDirectory() + "/" + ToText(GetCurrentDateTime()) + kSavedLogSuffix;
  // The log can hold the session cookie: the file is for its owner only.
  if (FileWriteAll(path, ToBytes(LogText()), true)) {
    AppendLogLine("保存完毕,目录：" + path);
  } else {
    AppendLogLine("保存失败,目录：" + path);
  }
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
  if (IsUiThread()) {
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

void ResetLogForTests() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.text = kLogHeader;
  state.box = nullptr;
  state.boxWindow.reset();
  state.shown = 0;
  keepCommandBox = 0;
}

Text HelpText() {
  struct Entry {
    const char* command;
    const char* description;
  };
  static const Entry entries[] = {
      {"help", "查看常用命令"},
      {"cookie", "查看当前已登录的cookie"},
      {"keepcmd", "保持命令框不消失"},
      {"update", "更新检测（暂无用）"},
      {"savelog", "保存本次输出日志"},
      {"relogin", "重新登陆账户，即转入初始页面"},
      {"clean", "清除所有缓存，即初始化本程序所有设置(暂无用)"},
      {"test [值]", "加入新版本测试，值为测试码（暂无用）"},
      {"rgift", "接入礼物服务器，不定时开放"},
  };
  Text help = " 列出常用命令：";
  for (const Entry& entry : entries) {
    Text name = entry.command;
    // Padded to 20 bytes of code page 936: a two-byte character counts two.
    if (name.size() < 20) name.append(20 - name.size(), ' ');
    help += "\r\n" + name + "- " + entry.description;
  }
  return help;
}

void OnMainCommandBoxKey(MainWindow& window, int keyCode, int) {
  if (keyCode != kKeyEnter) return;
  const Text command = window.commandBox.GetText();
  if (command.empty()) {
    if (keepCommandBox == 0) window.commandBox.SetVisible(false);
    AppendLogLine("请输入命令后回车...");
    return;
  }
  AppendLogLine("命令:" + command);
  window.commandBox.SetText("");
  if (keepCommandBox == 0) window.commandBox.SetVisible(false);

  if (command == "help") {
    AppendLogEntry(HelpText());
    AppendLogLine("完成");
  } else if (command == "cookie") {
    AppendLogLine(window.app().session.cookie.Read());
  } else if (command == "keepcmd") {
    keepCommandBox = 1;
    window.commandBox.SetVisible(true);
    window.commandBox.SetFocus();
    AppendLogLine("已开启保持命令框功能，双击头像即可关闭");
  } else if (command == "savelog") {
    SaveLog();
  } else if (command == "relogin") {
    AppendLogLine("重新登录...");
    window.mainTabs.SetCurrentPage(kLoginPage);
  }
}

void OnMainAvatarDoubleClick(MainWindow& window, int, int) {
  keepCommandBox = 0;
  if (window.commandBox.IsVisible()) {
    window.commandBox.SetVisible(false);
    AppendLogLine("高级命令框已关闭");
  } else {
    window.commandBox.SetVisible(true);
    window.commandBox.SetFocus();  // the user types the command next
    AppendLogLine("高级命令框已打开,键入help并回车检阅常用命令集");
  }
}

}  // namespace tsly
