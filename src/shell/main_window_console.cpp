// The main window's console page: the command box under the log and the avatar that opens it.
#include "runtime/files.h"
#include "shell/log_console.h"
#include "shell/main_window.h"

namespace tsly {
namespace {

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

void MainWindow::OnMainCommandBoxKey(int keyCode, int) {
  if (keyCode != kKeyEnter) return;
  const Text command = commandBox.GetText();
  if (command.empty()) {
    if (keepCommandBox == 0) commandBox.SetVisible(false);
    AppendLogLine("请输入命令后回车...");
    return;
  }
  AppendLogLine("命令:" + command);
  commandBox.SetText("");
  if (keepCommandBox == 0) commandBox.SetVisible(false);

  if (command == "help") {
    AppendLogEntry(HelpText());
    AppendLogLine("完成");
  } else if (command == "cookie") {
    AppendLogLine(app_.session.cookie.Read());
  } else if (command == "keepcmd") {
    keepCommandBox = 1;
    commandBox.SetVisible(true);
    commandBox.SetFocus();
    AppendLogLine("已开启保持命令框功能，双击头像即可关闭");
  } else if (command == "savelog") {
    SaveLog();
  } else if (command == "relogin") {
    AppendLogLine("重新登录...");
    mainTabs.SetCurrentPage(kLoginPage);
  }
}

void MainWindow::OnMainAvatarDoubleClick(int, int) {
  keepCommandBox = 0;
  if (commandBox.IsVisible()) {
    commandBox.SetVisible(false);
    AppendLogLine("高级命令框已关闭");
  } else {
    commandBox.SetVisible(true);
    commandBox.SetFocus();  // the user types the command next
    AppendLogLine("高级命令框已打开,键入help并回车检阅常用命令集");
  }
}

}  // namespace tsly
