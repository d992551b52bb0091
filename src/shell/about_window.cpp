#include "shell/about_window.h"

#include "kit/shadow_window.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/maker_server.h"
#include "shell/window_shadow.h"

namespace tsly {
namespace {

constexpr const char* kDonorPageCaption = "· 赞助公示 ·";
constexpr const char* kBackCaption = "返回";
constexpr int kAboutPage = 1;
constexpr int kDonorPage = 2;

constexpr const char* kAboutText =
    "Tessaly助手\r\n\r\n"
    "为哔哩哔哩用户准备的桌面助手：主站与直播站签到、每日礼包、银瓜子换硬币、双端观看奖励、"
    "直播间心跳和礼物背包一览。\r\n"
    "所有操作都会记录在主界面的日志中。感谢每一位赞助者的支持。";

constexpr const char* kLineBreaks = "\r\n";
constexpr const char* kLineBreaksAndBlanks = "\r\n \t";

// `text` without the bytes of `set` at either end.
Text TrimEnds(const Text& text, const char* set) {
  const size_t first = text.find_first_not_of(set);
  if (first == Text::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace

AboutWindow::AboutWindow() : KitWindow(50, 50, 576, 377, "关于·赞助") {
  onCreated = [this] { OnAboutWindowCreated(*this); };
  SetClosesOnEscape(true);
}

void AboutWindow::Build() {
  titleBarBackground.CreateBackground(*this, 0, 0, 584, 48);
  titleLabel.Create(*this, 132, 5, 312, 40, "关于·赞助");
  background.CreateBackground(*this, 0, 48, 576, 336);
  aboutTabs.Create(*this, 0, 48, 576, 296, 2);
  const TabPage about = aboutTabs.Page(kAboutPage);
  aboutTextLabel.Create(about, 8, 8, 552, 248, kAboutText);
  aboutPicture1.Create(about, 112, 128, 160, 160);
  aboutPicture2.Create(about, 304, 128, 160, 160);
  aboutPicture1.SetDefaultPicture(KitPicture::kAppMark);
  aboutPicture2.SetDefaultPicture(KitPicture::kThanks);
  // Read, not typed into; the lines come in at its end while it shows from the top.
  donorListBox.Create(aboutTabs.Page(kDonorPage), 2, 0, 573, 296, "", true, true);
  donorPageButton.Create(*this, 0, 344, 128, 32, kDonorPageCaption);
  publishPageButton.Create(*this, 128, 344, 128, 32, "打开Varnel发布网址");
  bugReportButton.Create(*this, 256, 344, 128, 32, "BUG提交");
  aboutCloseButton.Create(*this, 384, 344, 192, 32, "关闭界面");
  // Nothing to open until "varnelweb.txt" has been read.
  publishPageButton.SetDisabled(true);
  aboutTabs.SetCurrentPage(kAboutPage);

  donorPageButton.OnClick([this] { OnAboutDonorPageToggle(*this); });
  publishPageButton.OnClick([this] { OnAboutPublishPageClick(*this); });
  aboutCloseButton.OnClick([this] { OnAboutCloseClick(*this); });
  // Escape and the window manager close it as its close button does; its title bar moves it.
  OnCloseRequest([this] { OnAboutCloseClick(*this); });
  DragWith(titleBarBackground);
  DragWith(titleLabel);
}

void OnAboutWindowCreated(AboutWindow& window) {
  SetWindowShadow(GetWindowHandle(window));
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateOpening);
  // Both files on workers: a server that is slow to answer must not keep the window from showing
  // or answering, and nested waits on the UI thread would make a window reopened meanwhile wait
  // for the first one's read.
  const std::weak_ptr<AboutWindow> self = std::static_pointer_cast<AboutWindow>(window.shared_from_this());
  StartThread([self] { LoadDonorListThread(self); });
  StartThread([self] { LoadPublishPageThread(self); });
}

namespace {

// The weak pointer is locked on the UI thread only, so the window's object, when this is the last
// hold on it, goes there too.
void HandToWindow(const std::weak_ptr<AboutWindow>& window, MakerFile file,
                  void (*fill)(AboutWindow&, const MakerFile&)) {
  RunOnUiThread([window, file = std::move(file), fill] {
    if (const auto open = window.lock()) fill(*open, file);
  });
}

}  // namespace

void LoadDonorListThread(const std::weak_ptr<AboutWindow>& window) {
  HandToWindow(window, FetchMakerFile("donate.txt"), LoadDonorList);
}

void LoadPublishPageThread(const std::weak_ptr<AboutWindow>& window) {
  HandToWindow(window, FetchMakerFile("varnelweb.txt"), LoadPublishPage);
}

void LoadDonorList(AboutWindow& window, const MakerFile& file) {
  window.donorFileText = file.text;
  if (!window.IsAlive()) return;
  TextArray lines = DonorLines(file.text);
  // The page says why it stays empty when the reason is ours, not the server's.
  if (file.noServer) lines = {Text(kNoMakerServerText) + "，无法读取赞助名单\r\n"};
  if (file.tooLarge) lines = {"赞助名单超出应有的大小，未显示\r\n"};
  for (const Text& line : lines) window.donorListBox.Append(line);
}

void LoadPublishPage(AboutWindow& window, const MakerFile& file) {
  window.publishPageUrl = file.text;
  if (window.IsAlive()) window.publishPageButton.SetDisabled(false);
}

TextArray DonorLines(const Text& text) {
  TextArray lines;
  for (const Text& record : SplitText(text, "/-/")) {
    if (TrimEnds(record, kLineBreaksAndBlanks).empty()) continue;
    // Records may stand on lines of their own; a line break inside a field would make a line
    // that looks like another donor's.
    const TextArray fields = SplitText(TrimEnds(record, kLineBreaks), "|");
    auto field = [&fields](size_t n) { return n <= fields.size() ? OneLogLine(fields[n - 1]) : Text(); };
    lines.push_back("日期：" + field(1) + "   昵称：" + field(2) + "   金额：" + field(3) +
                    "   备注：" + field(4) + "\r\n");
  }
  return lines;
}

std::optional<Text> PublishPageTarget(const Text& text) {
  const Text url = TrimEnds(text, kLineBreaksAndBlanks);
  const Text lower = ToLowerCase(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return std::nullopt;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  if (url.size() <= (lower.rfind("https://", 0) == 0 ? 8u : 7u)) return std::nullopt;
  return url;
}

void OnAboutPublishPageClick(AboutWindow& window) {
  if (const auto target = PublishPageTarget(window.publishPageUrl)) {
    OpenUrl(*target);
  } else if (MakerServer().empty()) {
    ShowMessageBox(Text(kNoMakerServerText) + "，没有可打开的发布网址");
  }
}

void OnAboutDonorPageToggle(AboutWindow& window) {
  if (window.donorPageButton.GetText() == kDonorPageCaption) {
    window.donorPageButton.SetText(kBackCaption);
    window.aboutTabs.SetCurrentPage(kDonorPage);
  } else {
    window.donorPageButton.SetText(kDonorPageCaption);
    window.aboutTabs.SetCurrentPage(kAboutPage);
  }
}

void OnAboutCloseClick(AboutWindow& window) {
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateClosing);
  DestroyUnitWindow(window);
}

}  // namespace tsly
