#include "shell/main_window.h"

#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/threads.h"
#include "shell/about_window.h"
#include "shell/config.h"
#include "shell/dev_cookie_window.h"
#include "shell/log_console.h"
#include "shell/maker_server.h"
#include "shell/program_end.h"
#include "shell/ui_font.h"
#include "shell/update_check.h"
#include "shell/update_window.h"
#include "shell/window_shadow.h"

namespace tsly {

namespace {

const char* const kNoticeText =
    "欢迎使用Tessaly哔哩哔哩助手。\r\n\r\n"
    "本程序在你的电脑上代你调用哔哩哔哩的网页接口：主站签到、直播站签到、每日礼包领取、"
    "银瓜子换硬币、双端观看奖励和直播间心跳。\r\n"
    "登录在内嵌的哔哩哔哩登录页完成，程序只保存登录后得到的cookie，保存在程序目录的配置文件中，"
    "请不要把该文件交给他人。\r\n"
    "所有操作都会记录在控制台的日志里；日志只在你输入savelog命令时才会保存到文件。";

const char* const kCookiePlaceholder = "DedeUserID=0; DedeUserID__ckMd5=0; SESSDATA=0; bili_jct=0";

// Fixed pitch, with Chinese characters exactly twice as wide as the others; where that face is
// missing, another fixed-pitch one, so that the help's columns still line up.
UiFont ConsoleFont() {
  UiFont font = CreateUiFont(14, false, 0, 0, 0, "WenQuanYi Zen Hei Mono");
  font.fixedPitch = true;
  return font;
}

// The heartbeat's status colours (grey, yellow, green, red) all read on black, none of them well
// on the panel's light grey. "Waiting" shows light grey until the heartbeat is first switched.
constexpr Colour kHeartbeatStatusBackground = 0x000000;
constexpr Colour kHeartbeatStatusFormColour = 0xC0C0C0;

const char* const kSidePanelRowTexts[MainWindow::kSidePanelRows] = {
    "主站签到",     "直播站签到",   "热门视频投币", "每日辣条赠送",     "直播在线经验",
    "风纪投票",     "UP主动态提醒", "番剧更新提醒", "专栏更新提醒",     "消息中心提醒",
    "程序启动自动登录", "开机静默启动程序", "崩溃后重启（实验）"};

}  // namespace

MainWindow::MainWindow(AppState& app, SiteServices& site)
    : KitWindow(50, 50, 1055, 586, "Tessaly助手", Frame::Skinned), app_(app), site_(site) {
  onCreated = [this] { OnMainWindowCreated(); };
  // Closed by the window manager (its close, Alt+F4, the taskbar): the same end as the "x" button.
  OnCloseRequest([this] { OnMainCloseButtonMouseUp(0, 0); });
}

void MainWindow::Build() {
  // ---- top level, back to front ----
  // The strip lies under the title bar so that it never takes the drag's mouse down.
  titleStrip.CreateBackground(*this, 0, 24, 1064, 32);
  backgroundButton.CreateBackground(*this, 0, 48, 1056, 544);
  titleBar.CreateBackground(*this, 0, 0, 1056, 48);
  // Wholly under menuButton: it paints nothing that shows and takes no keyboard.
  titleIconButton.CreateBackground(*this, 16, 12, 24, 24);
  menuButton.Create(*this, 12, 8, 32, 32);
  titleLabel.Create(*this, 48, 8, 224, 32, "Tessaly助手");
  updateAvailableLabel.Create(*this, 712, 12, 88, 24, "检测到更新");
  updateAvailableLabel.SetVisible(false);
  updateButton.Create(*this, 807, 12, 24, 24);
  versionLabel.Create(*this, 831, 12, 100, 24, "Ver 1.0.0");
  titleSpareButton.Create(*this, 931, 12, 24, 24);
  refreshButton.Create(*this, 960, 12, 24, 24);
  minimizeButton.Create(*this, 989, 12, 24, 24, "-");
  closeButton.Create(*this, 1018, 12, 24, 24, "x");
  // The form gives these three no caption; a picture tells the user what each one does.
  menuButton.SetIcon(ButtonIcon::kMenu);
  updateButton.SetIcon(ButtonIcon::kUpdate);
  refreshButton.SetIcon(ButtonIcon::kRefresh);
  titleSpareButton.SetIcon(ButtonIcon::kAppMark);
  menuButton.SetToolTip("自动控制中心");
  updateButton.SetToolTip("更新");
  titleSpareButton.SetToolTip("Tessaly助手");
  refreshButton.SetToolTip("刷新登录页");
  minimizeButton.SetToolTip("最小化");
  closeButton.SetToolTip("关闭");

  mainTabs.Create(*this, 0, 48, 1056, 539, 8);
  const TabPage start = mainTabs.Page(kStartPage);
  const TabPage login = mainTabs.Page(kLoginPage);
  const TabPage check = mainTabs.Page(kCookieCheckPage);
  const TabPage console = mainTabs.Page(kConsolePage);

  // ---- page 1: start ----
  startBackgroundButton.CreateBackground(start, 0, 0, 1056, 72);
  startIconPicture.Create(start, 4, 21, 30, 30);
  startIconPicture.SetDefaultPicture(KitPicture::kAppMark);
  startTitleLabel.Create(start, 37, 16, 352, 40, "Tessaly哔哩哔哩助手 - 起始页");
  noticeLabel.Create(start, 51, 96, 953, 376, kNoticeText);
  startButton.Create(start, 54, 488, 948, 32, "阅读完毕，开启新世界          ");
  skipLoginButton.Create(start, 698, 408, 304, 32, "转到第3夹层，并不做登录");
  developerCookieButton.Create(start, 698, 448, 304, 32, "转到第3夹层并登录开发者cookies");

  // ---- page 2: login browser ----
  loginBackgroundButton.CreateBackground(login, 0, 0, 1056, 539);
  loginBrowser.Create(login, -1, -1, 1056, 545);
  loginHintLabel.Create(login, 768, 480, 280, 56,
                        "如果登录出现错误的话点击右上角刷新即可\r\nQQ快速登陆组件可能用不了");

  // ---- page 3: cookie check ----
  cookieTextBox.Create(check, -8, 0, 1064, 192, kCookiePlaceholder);
  cookieNoteBox.Create(check, 0, 192, 1064, 312, "暂无更多...");
  // Both boxes stand 8 pixels past an edge of the page: their text starts where the page shows.
  cookieTextBox.SetTextMargins(8, 0, 0, 0);
  cookieNoteBox.SetTextMargins(0, 0, 8, 0);
  backToStartButton.Create(check, 0, 504, 768, 34, "这并不是我的账户，或者登录错误请点击这里返回到起始页");
  confirmLoginButton.Create(check, 768, 504, 288, 34, "核对完毕，登录我的账户");

  // ---- page 4: console ----
  consoleBackgroundButton.CreateBackground(console, 0, 0, 1056, 128);
  consolePicture.Create(console, 0, 0, 200, 200);
  consolePicture.SetDefaultPicture(KitPicture::kConsoleArt);
  // 255 wide: their right edge is the window's last column (the window is 1055 wide).
  userPanelBackground.CreateBackground(console, 800, 132, 255, 280);
  heartbeatPanelBackground.CreateBackground(console, 800, 416, 255, 104);
  avatarPicture.Create(console, 21, 13, 100, 100);
  // The picture stands there before a fetch brings the user's own, so the double click that opens
  // the command box has something to aim at.
  avatarPicture.SetDefaultPicture(KitPicture::kAvatar);
  // Its double click is the only way to the command box: the keyboard reaches it as a button.
  avatarPicture.ActAsButton();
  customCookieButton.Create(console, 680, 23, 104, 32, "自定义cookie");
  featureCenterButton.Create(console, 808, 23, 104, 32, "功能中心");
  giftBagButton.Create(console, 936, 23, 104, 32, "礼物背包");
  cookieReminderButton.Create(console, 680, 72, 104, 32, "cookie失效提醒");
  medalsButton.Create(console, 808, 71, 104, 32, "我的勋章");
  aboutButton.Create(console, 936, 72, 104, 32, "关于/捐赠");
  logBox.Create(console, 28, 144, 760, 376, kLogHeader, true, true);
  commandBox.Create(console, 16, 498, 760, 24, "", false);
  commandBox.SetVisible(false);
  // The help text lines its columns up by bytes, a two-byte character as wide as two others.
  logBox.SetFont(ConsoleFont());
  commandBox.SetFont(ConsoleFont());

  struct PanelRow {
    LabelEx* caption;
    LabelEx* value;
    const char* captionText;
    const char* valueText;
  };
  const PanelRow panel[] = {
      {&cookieStatusCaption, &cookieStatusLabel, "Cookies:", "Invalid"},
      {&nicknameCaption, &nicknameLabel, "Nickname:", "Unknown"},
      {&levelCaption, &levelLabel, "LV:", "0"},
      {&liveLevelCaption, &liveLevelLabel, "UL:", "0"},
      {&followingCaption, &followingLabel, "Follow:", "0"},
      {&followerCaption, &followerLabel, "Flower:", "0"},
      {&coinCaption, &coinLabel, "Coin:", "0"},
      {&bcoinCaption, &bcoinLabel, "BCoin:", "0"},
      {&silverCaption, &silverLabel, "Silver:", "0"},
      {&goldCaption, &goldLabel, "Gold:", "0"},
  };
  int y = 140;
  for (const PanelRow& row : panel) {
    row.caption->Create(console, 807, y, 72, 20, row.captionText);
    row.value->Create(console, 880, y, 171, 20, row.valueText);
    row.value->SetSingleLine();
    y += 24;
  }
  userInfoRefreshLabel.Create(console, 800, 380, 248, 24, "用户信息每两小时刷新一次，点此手动刷新");
  userInfoRefreshLabel.ActAsButton();  // "点此手动刷新"
  heartbeatCaption.Create(console, 806, 425, 120, 20, "直播间心跳");
  pcHeartbeatCaption.Create(console, 806, 449, 96, 20, "PC_Heart:");
  pcHeartbeatStatusLabel.Create(console, 904, 449, 128, 20, "Waiting");
  mobileHeartbeatCaption.Create(console, 806, 470, 96, 20, "PE_Heart:");
  mobileHeartbeatStatusLabel.Create(console, 904, 470, 128, 20, "Waiting");
  heartbeatCountdownCaption.Create(console, 806, 491, 96, 20, "下次心跳操作");
  heartbeatCountdownLabel.Create(console, 904, 491, 128, 20, "300秒后");
  for (LabelEx* status : {&pcHeartbeatStatusLabel, &mobileHeartbeatStatusLabel}) {
    status->SetBackgroundColour(kHeartbeatStatusBackground);
    status->SetTextColour(kHeartbeatStatusFormColour);
  }

  // ---- side panel: beyond the window's right edge, hidden ----
  sidePanelTabs.Create(console, 1056, 0, 280, 544, 1);
  const TabPage side = sidePanelTabs.Page(1);
  sidePanelAvatarButton.Create(side, 90, 8, 100, 100);
  sidePanelNoticeLabel.Create(side, 26, 106, 238, 38,
                              "Tessaly助手の自动控制中心\r\n该功能暂未启用，请等待后续更新");
  sidePanelSeparator.CreateBackground(side, 0, 152, 584, 1);
  for (int i = 0; i < kSidePanelRows; ++i) {
    sidePanelRowLabels[i].Create(side, 32, 168 + 24 * i, 144, 16, kSidePanelRowTexts[i]);
    sidePanelRowChecks[i].Create(side, 224, 168 + 24 * i, 32, 16);
  }
  sidePanelCloseButton.Create(side, 0, 493, 280, 45, "关闭控制台");
  sidePanelTabs.SetVisible(false);

  // ---- timers ----
  updateCheckTimer.Create(*this, 600000);
  dailyTaskTimer.Create(*this, 600000);
  heartbeatTimer.Create(*this, 0);
  doubleWatchTimer.Create(*this, 0);
  userInfoRefreshTimer.Create(*this, 7200000);
  spareTimer1.Create(*this, 0);
  spareTimer2.Create(*this, 0);

  // ---- this window's handlers ----
  titleBar.OnLeftButtonDown([this](int x, int y) { OnMainTitleBarMouseDown(x, y); });
  titleLabel.OnLeftButtonDown([this](int x, int y) { OnMainTitleLabelMouseDown(x, y); });
  versionLabel.OnLeftButtonDown([this](int x, int y) { OnMainVersionLabelMouseDown(x, y); });
  menuButton.OnClick([this] { OnMainMenuButtonClick(); });
  minimizeButton.OnClick([this] { OnMainMinimizeButtonClick(); });
  closeButton.OnLeftButtonUp([this](int x, int y) { OnMainCloseButtonMouseUp(x, y); });
  updateButton.OnClick([this] { OnMainUpdateButtonClick(); });
  skipLoginButton.OnClick([this] { OnMainSkipLoginButtonClick(); });
  developerCookieButton.OnClick([this] { OnMainDeveloperCookieButtonClick(); });
  backToStartButton.OnClick([this] { OnMainBackToStartButtonClick(); });
  confirmLoginButton.OnClick([this] { OnMainConfirmLoginButtonClick(); });
  cookieReminderButton.OnClick([this] { OnMainCookieReminderButtonClick(); });
  aboutButton.OnClick([this] { OnMainAboutButtonClick(); });
  sidePanelAvatarButton.OnClick([this] { OnMainSidePanelAvatarButtonClick(); });
  avatarPicture.OnDoubleClick([this](int x, int y) { OnMainAvatarDoubleClick(x, y); });
  commandBox.OnKey([this](int key, int second) { OnMainCommandBoxKey(key, second); });
  updateCheckTimer.OnTimer([this] { OnMainUpdateCheckTimer(app_); });

  BindLogBox(logBox, *this);

  // The site's handlers (start, refresh, URL change, medals, timers, feature centre, gift bag...).
  site_.WireMainWindow(*this);
}

void MainWindow::OnMainWindowCreated() {
  windowSkin.Command(kWindowAnimateCommand, -1, kAnimateOpening);
  SetWindowShadow(GetWindowHandle(*this));
  const Text& version = app_.appVersionText;
  versionLabel.SetText("Ver " + version);
  AppendLogLine("当前版本：" + version);
  AppendLogLine("带*号的功能暂不可用，请等待后期更新添加");
  AppendLogLine("正在从云端获取数据...");
  StartThread([&app = app_] { CheckForUpdateThread(app); });

  const Text path = ConfigFilePath();
  if (!FileExists(path)) {
    AppendLogLine("未检测到配置文件");
    return;
  }
  AppendLogLine("检测到配置文件，正在自动读取");
  const IniFile config = AppConfig::Load();
  if (config.state() == IniFile::State::kTooLarge) {
    // No settings file grows so big: it is left as it is, neither read nor rewritten.
    AppendLogLine("配置文件过大，已忽略，文件未作改动：" + path);
  } else if (config.state() != IniFile::State::kRead) {
    AppendLogLine("配置文件读取失败：" + path);
  }
  const Text autoLogin = config.Value(AppConfig::kGeneral, AppConfig::kAutoLoginKey);
  if (autoLogin != "1") {
    app_.featureFlags.autoLogin = 0;
    mainTabs.SetCurrentPage(kStartPage);
    return;
  }
  AppendLogLine("自动登录功能已启用");
  app_.featureFlags.autoLogin = 1;
  app_.session.cookie.Set(config.Value(AppConfig::kCookie, AppConfig::kCookieKey));
  app_.session.csrfToken.Set(config.Value(AppConfig::kCookie, AppConfig::kTokenKey));
  AppendLogLine("Token:" + app_.session.csrfToken.Read());
  mainTabs.SetCurrentPage(kConsolePage);
  site_.StartUserInfoFetch();
}

void MainWindow::OnMainTitleBarMouseDown(int, int) { StartDrag(); }
void MainWindow::OnMainTitleLabelMouseDown(int, int) { StartDrag(); }
void MainWindow::OnMainVersionLabelMouseDown(int, int) { StartDrag(); }

void MainWindow::OnMainMenuButtonClick() { sidePanelTabs.SetVisible(!sidePanelTabs.IsVisible()); }

void MainWindow::OnMainUpdateButtonClick() {
  if (updateAvailableLabel.IsVisible()) {
    update.Show(*this, [this] { return std::make_shared<UpdateWindow>(app_); });
    return;
  }
  AppendLogLine(MakerServer().empty() ? kNoUpdateServerLine : "无可用更新");
}

void MainWindow::OnMainMinimizeButtonClick() { Minimise(); }

void MainWindow::OnMainCloseButtonMouseUp(int, int) {
  windowSkin.Command(kWindowAnimateCommand, -12, kAnimateClosing);
  EndTessaly(0);
}

void MainWindow::OnMainSkipLoginButtonClick() { mainTabs.SetCurrentPage(kCookieCheckPage); }

void MainWindow::OnMainDeveloperCookieButtonClick() {
  devCookie.Show(*this, [] { return std::make_shared<DevCookieWindow>(); });
}

void MainWindow::OnMainBackToStartButtonClick() {
  mainTabs.SetCurrentPage(kStartPage);
  cookieTextBox.SetText("");
  cookieNoteBox.SetText("");
  // Otherwise the login page would sign the same account straight in again.
  loginBrowser.ClearCookies();
}

void MainWindow::OnMainConfirmLoginButtonClick() {
  const SiteSession& session = app_.session;
  const Text cookie = session.cookie.Read();
  const Text token = session.csrfToken.Read();
  // The file keeps a pair that belongs together: the token goes in only after its cookie, and a
  // token that cannot follow takes the cookie back out.
  const Text earlierCookie = AppConfig::Read(AppConfig::kCookie, AppConfig::kCookieKey);
  bool saved = AppConfig::Write(AppConfig::kCookie, AppConfig::kCookieKey, cookie);
  if (saved && !AppConfig::Write(AppConfig::kCookie, AppConfig::kTokenKey, token)) {
    saved = false;
    AppConfig::Write(AppConfig::kCookie, AppConfig::kCookieKey, earlierCookie);
  }
  if (saved) {
    AppendLogLine("Cookies已保存至程序当前目录中config.ini");
  } else {
    // Never claim a save that did not happen: the next start would find no session.
    AppendLogLine("Cookies保存失败，无法写入配置文件：" + ConfigFilePath());
  }
  AppendLogLine("Token:" + token);
  mainTabs.SetCurrentPage(kConsolePage);
  site_.StartUserInfoFetch();
}

void MainWindow::OnMainAboutButtonClick() {
  about.Show(*this, [] { return std::make_shared<AboutWindow>(); });
}

void MainWindow::OnMainCookieReminderButtonClick() {}
void MainWindow::OnMainSidePanelAvatarButtonClick() {}

std::shared_ptr<MainWindow> CreateMainWindow(AppState& app, SiteServices& site) {
  auto window = std::make_shared<MainWindow>(app, site);
  app.SetMainWindow(window);
  return window;
}

}  // namespace tsly
