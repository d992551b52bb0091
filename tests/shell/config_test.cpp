// The configuration file, the feature centre's own toggles and form, the confirmation of a
// session, and the developer-cookie window, on real widgets with real clicks.
#include "shell/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "kit/browsebox.h"
#include "kit/kit_internal.h"
#include "platform/autorun.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "shell/app_state.h"
#include "shell/dev_cookie_window.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/chores.h"
#include "site/feature_center_toggles.h"
#include "site/heartbeat.h"
#include "support/kit_observe.h"
#include "support/log_watch.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/test_run_directory.h"
#include "support/text_printing.h"
#include "support/web_test_app.h"

namespace tsly::test {
namespace {

namespace fs = std::filesystem;

// A temporary program directory and autostart home, and a fresh program state (all flags off)
// with the real site layer.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApp();
    test::SetRunDirectory(runDir_.path());
    env_.Set("XDG_CONFIG_HOME", runDir_.path() + "/xdg");
    env_.Unset("TSLY_MAKER_SERVER");
    SayNoUpdateServerOnce(app_.state);
  }
  void TearDown() override {
    for (auto& window : windows_) DestroyUnitWindow(*window);
    Flush();
    test::SetRunDirectory(std::nullopt);
  }

  // Built as the site opens it, with the site's toggles wired.
  FeatureCenterWindow& OpenFeatureCenter() {
    auto window = toggles_.MakeFeatureCenter();
    LoadWindow(window);
    Flush();
    windows_.push_back(window);
    return *window;
  }
  Text ConfigPath() const { return runDir_.path() + "/tslyconfig.ini"; }
  Text Ini(const char* section, const char* key) const { return ReadIniValue(ConfigPath(), section, key); }

  tsly::test::TempDir runDir_;
  ScopedEnv env_;
  TestApp& app_ = NewTestApp();
  FeatureFlags& featureFlags = app_.state.featureFlags;
  SiteSession& session = app_.state.session;
  Heartbeat heartbeat_{app_.state};
  LiveSignInChore liveSignIn_{app_.state};
  FeatureCenterToggles toggles_{app_.state, heartbeat_, liveSignIn_};
  std::vector<std::shared_ptr<KitWindow>> windows_;
};

TEST_F(ConfigTest, FeatureCenterFormHasEveryToggleAtItsPlace) {
  AnimationWatch animations;
  FeatureCenterWindow& w = OpenFeatureCenter();
  {
    // The site's handlers are wired too: this one only speaks.
    LogWatch log;
    Click(w.giftServerToggleButton);
    EXPECT_EQ(log.Lines(), (std::vector<Text>{"正在寻找礼物服务器中...", "未检测到礼物服务器"}));
  }
  EXPECT_EQ(detail::WindowWidget(w)->size(), QSize(448, 425));
  EXPECT_EQ(w.titleLabel.GetText(), "功能中心");
  struct Place {
    ButtonEx& button;
    int x, y, width, height;
    const char* caption;
  };
  const Place places[] = {
      {w.heartbeatToggleButton, 4, 64, 104, 32, "开启直播间心跳"},
      {w.doubleWatchToggleButton, 116, 64, 104, 32, "开启双端奖励"},
      {w.mainSiteSignInToggleButton, 228, 64, 104, 32, "开启主站签到"},
      {w.dailyGiftBagToggleButton, 340, 64, 104, 32, "开启每日礼包领取"},
      {w.liveSignInToggleButton, 4, 104, 104, 32, "开启直播站签到"},
      {w.giftServerToggleButton, 116, 104, 104, 32, "*开启礼物领取"},
      {w.silverBoxToggleButton, 228, 104, 104, 32, "*开启瓜子宝箱"},
      {w.silverToCoinToggleButton, 340, 104, 104, 32, "开启银瓜子-硬币"},
      {w.autoLoginToggleButton, 4, 143, 104, 32, "开启自动登录"},
      {w.autorunToggleButton, 116, 143, 104, 32, "开启开机启动"},
      {w.featureCloseButton, -8, 392, 456, 32, "关闭功能中心"},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.button.GetText(), p.caption);
    ASSERT_NE(WidgetOf(p.button), nullptr) << p.caption;
    EXPECT_EQ(WidgetOf(p.button)->geometry(), QRect(p.x, p.y, p.width, p.height)) << p.caption;
  }
  // Opened with the fade-in of every window.
  EXPECT_EQ(animations.Played(w), std::vector<std::string>{"fade in"});
}

TEST_F(ConfigTest, AutoLoginOnOffOnWritesTheFileEachTime) {
  FeatureCenterWindow& w = OpenFeatureCenter();
  struct Step {
    const char* caption;
    int flag;
    const char* value;
    const char* line;
  };
  const Step steps[] = {{"关闭自动登录", 1, "1", "已启用自动登录功能"},
                        {"开启自动登录", 0, "0", "已关闭自动登录功能"},
                        {"关闭自动登录", 1, "1", "已启用自动登录功能"}};
  for (const Step& s : steps) {
    LogWatch log;
    Click(w.autoLoginToggleButton);
    EXPECT_EQ(w.autoLoginToggleButton.GetText(), s.caption);
    EXPECT_EQ(featureFlags.autoLogin, s.flag);
    EXPECT_EQ(Ini("General", "autologin"), s.value);
    EXPECT_EQ(log.Lines(), std::vector<Text>{s.line});
  }
  // Only its own key: no session is written by the toggle.
  EXPECT_EQ(Ini("cookie", "cookie"), "");
  struct stat info {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConfigTest, AutorunEntryAppearsAndDisappears) {
  const Text program = GetRunDirectory() + "/" + GetExecutableName();
  std::ofstream(ToOsPath(program)) << "#!/bin/sh\n";
  const std::string entry = AutorunEntryPath(GetExecutableName());
  ASSERT_EQ(entry, runDir_.path() + "/xdg/autostart/" + GetExecutableName() + ".desktop");
  FeatureCenterWindow& w = OpenFeatureCenter();

  LogWatch on;
  Click(w.autorunToggleButton);
  EXPECT_EQ(w.autorunToggleButton.GetText(), "关闭开机启动");
  EXPECT_EQ(Ini("General", "autorun"), "1");
  EXPECT_EQ(on.Lines(), std::vector<Text>{"文件路径：" + program + " 已加入开机自启"});
  std::ifstream in(entry);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("\nExec=" + DesktopExecValue(ToOsPath(program)) + "\n"), std::string::npos)
      << content.str();

  LogWatch off;
  Click(w.autorunToggleButton);
  EXPECT_EQ(w.autorunToggleButton.GetText(), "开启开机启动");
  EXPECT_EQ(Ini("General", "autorun"), "0");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(off.Lines(), std::vector<Text>{"开机自启已关闭"});
}

// A switch of run at boot that cannot be carried out whole changes neither the caption nor the
// file nor the entry: the entry is written or removed first, and put back as it was when the file
// cannot take the new state. Each click then tries again from the same state.
TEST_F(ConfigTest, AutorunSwitchThatCannotBeCarriedOutChangesNothing) {
  const Text program = GetRunDirectory() + "/" + GetExecutableName();
  const std::string entry = AutorunEntryPath(GetExecutableName());
  const std::string autostart = runDir_.path() + "/xdg/autostart";
  const std::string oldEntry = "[Desktop Entry]\nType=Application\nName=old\nExec=/old/place\n";
  enum class Before { kNone, kOldEntry, kFolderAtEntry, kFileAtFolder };
  struct Case {
    const char* name;
    bool programThere;
    bool configIsFolder;  // the configuration cannot be written
    const char* autorun;  // in the file before, nullptr: no file
    Before before;
    Text line;
  };
  const Case cases[] = {
      {"no program file to run", false, false, nullptr, Before::kNone, "开机自启项写入失败：" + entry},
      {"autostart folder is a file", true, false, nullptr, Before::kFileAtFolder, "开机自启项写入失败：" + entry},
      {"entry written, configuration not", true, true, nullptr, Before::kNone, "配置文件写入失败：" + ConfigPath()},
      {"entry replaced, configuration not", true, true, nullptr, Before::kOldEntry,
       "配置文件写入失败：" + ConfigPath()},
      {"switch-off, entry cannot be removed", true, false, "1", Before::kFolderAtEntry,
       "开机自启项删除失败：" + entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runDir_.path() + "/xdg");
    fs::remove_all(ConfigPath());
    fs::remove(ToOsPath(program));
    if (c.programThere) std::ofstream(ToOsPath(program)) << "#!/bin/sh\n";
    if (c.configIsFolder) fs::create_directories(ConfigPath());
    if (c.autorun) {
      ASSERT_TRUE(WriteIniValue(ConfigPath(), "General", "autorun", c.autorun));
    }
    fs::create_directories(runDir_.path() + "/xdg");
    switch (c.before) {
      case Before::kNone: break;
      case Before::kOldEntry:
        fs::create_directories(autostart);
        std::ofstream(entry) << oldEntry;
        fs::permissions(entry, fs::perms::owner_read | fs::perms::owner_write);
        break;
      case Before::kFolderAtEntry:
        fs::create_directories(entry + "/inside");
        break;
      case Before::kFileAtFolder:
        std::ofstream(autostart) << "a file";
        break;
    }
    const auto config = [&] { return fs::is_directory(ConfigPath()) ? Text("(folder)") : Ini("General", "autorun"); };
    const Text configBefore = config();
    FeatureCenterWindow& w = OpenFeatureCenter();
    const Text caption = c.autorun ? "关闭开机启动" : "开启开机启动";
    ASSERT_EQ(w.autorunToggleButton.GetText(), caption);
    for (int click = 1; click <= 2; ++click) {
      LogWatch log;
      Click(w.autorunToggleButton);
      EXPECT_EQ(log.Lines(), std::vector<Text>{c.line}) << "click " << click;
      EXPECT_EQ(w.autorunToggleButton.GetText(), caption) << "click " << click;
      EXPECT_EQ(config(), configBefore) << "click " << click;
      switch (c.before) {
        case Before::kNone:
          EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
          break;
        case Before::kOldEntry: {
          std::ifstream in(entry);
          std::stringstream content;
          content << in.rdbuf();
          EXPECT_EQ(content.str(), oldEntry);
          EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
          break;
        }
        case Before::kFolderAtEntry:
          EXPECT_TRUE(fs::is_directory(entry + "/inside"));
          break;
        case Before::kFileAtFolder:
          EXPECT_TRUE(fs::is_regular_file(autostart));
          break;
      }
    }
    EXPECT_FALSE(fs::exists(autostart) && fs::is_directory(autostart) &&
                 std::any_of(fs::directory_iterator(autostart), fs::directory_iterator(),
                             [](const fs::directory_entry& e) { return e.path().filename().string()[0] == '.'; }))
        << "a temporary file was left behind";
    DestroyUnitWindow(w);
    Flush();
  }
}

// A switch-off where nothing under the autostart folder can hold an entry (it is a file) has
// nothing to remove, so it goes through.
TEST_F(ConfigTest, AutorunSwitchesOffWhenTheAutostartFolderIsAFile) {
  ASSERT_TRUE(WriteIniValue(ConfigPath(), "General", "autorun", "1"));
  fs::create_directories(runDir_.path() + "/xdg");
  std::ofstream(runDir_.path() + "/xdg/autostart") << "a file";
  FeatureCenterWindow& w = OpenFeatureCenter();
  LogWatch log;
  Click(w.autorunToggleButton);
  EXPECT_EQ(log.Lines(), std::vector<Text>{"开机自启已关闭"});
  EXPECT_EQ(w.autorunToggleButton.GetText(), "开启开机启动");
  EXPECT_EQ(Ini("General", "autorun"), "0");
}

TEST_F(ConfigTest, ReopenedFeatureCenterRestoresTheOnCaptions) {
  {
    AnimationWatch animations;
    FeatureCenterWindow& w = OpenFeatureCenter();
    EXPECT_EQ(w.autorunToggleButton.GetText(), "开启开机启动");
    EXPECT_EQ(w.autoLoginToggleButton.GetText(), "开启自动登录");
    LogWatch log;
    Click(w.featureCloseButton);
    Flush();
    EXPECT_FALSE(w.IsAlive());
    EXPECT_EQ(animations.Played(w), (std::vector<std::string>{"fade in", "fade out"}));
    EXPECT_TRUE(log.Lines().empty());
  }
  for (auto* flag : {&featureFlags.dailyGiftBag, &featureFlags.doubleWatch,
                     &featureFlags.mainSiteSignIn, &featureFlags.liveSignIn,
                     &featureFlags.silverToCoin, &featureFlags.autoLogin, &featureFlags.heartbeat}) {
    *flag = 1;
  }
  ASSERT_TRUE(WriteIniValue(ConfigPath(), "General", "autorun", "1"));
  FeatureCenterWindow& w = OpenFeatureCenter();
  const std::pair<ButtonEx&, const char*> expected[] = {
      {w.heartbeatToggleButton, "关闭直播间心跳"},  {w.doubleWatchToggleButton, "关闭双端奖励"},
      {w.mainSiteSignInToggleButton, "关闭主站签到"}, {w.dailyGiftBagToggleButton, "关闭每日礼包领取"},
      {w.liveSignInToggleButton, "关闭直播站签到"},  {w.giftServerToggleButton, "*开启礼物领取"},
      {w.silverBoxToggleButton, "*开启瓜子宝箱"},    {w.silverToCoinToggleButton, "关闭银瓜子-硬币"},
      {w.autoLoginToggleButton, "关闭自动登录"},     {w.autorunToggleButton, "关闭开机启动"},
  };
  for (const auto& [button, caption] : expected) EXPECT_EQ(button.GetText(), caption);
  // A restored toggle switches off on the next click.
  Click(w.autoLoginToggleButton);
  EXPECT_EQ(w.autoLoginToggleButton.GetText(), "开启自动登录");
  EXPECT_EQ(featureFlags.autoLogin, 0);
}

TEST_F(ConfigTest, UnwritableConfigurationIsLoggedInsteadOfTheSuccessLineAndChangesNothingOnDisk) {
  const Text program = GetRunDirectory() + "/" + GetExecutableName();
  std::ofstream(ToOsPath(program)) << "#!/bin/sh\n";
  // A folder where the file should be: no write can replace it, even as root.
  fs::create_directories(ConfigPath());
  FeatureCenterWindow& w = OpenFeatureCenter();
  struct Step {
    ButtonEx& toggle;
    const char* caption;
  };
  // Nothing was set, so nothing shows as set: each click tries again from the same state.
  const Step steps[] = {{w.autoLoginToggleButton, "开启自动登录"},
                        {w.autoLoginToggleButton, "开启自动登录"},
                        {w.autorunToggleButton, "开启开机启动"},
                        {w.autorunToggleButton, "开启开机启动"}};
  for (const Step& step : steps) {
    LogWatch log;
    Click(step.toggle);
    EXPECT_EQ(step.toggle.GetText(), step.caption);
    EXPECT_EQ(featureFlags.autoLogin, 0);
    EXPECT_EQ(log.Lines(), std::vector<Text>{"配置文件写入失败：" + ConfigPath()}) << step.caption;
  }
  EXPECT_TRUE(fs::is_directory(ConfigPath()));
  EXPECT_TRUE(fs::is_empty(ConfigPath()));
  EXPECT_FALSE(fs::exists(AutorunEntryPath(GetExecutableName())));

  // Switched on while the file could be written, a failed switch-off leaves it on.
  fs::remove(ConfigPath());
  Click(w.autoLoginToggleButton);
  ASSERT_EQ(featureFlags.autoLogin, 1);
  const Text before = Ini("General", "autologin");
  fs::remove(ConfigPath());
  fs::create_directories(ConfigPath());
  LogWatch log;
  Click(w.autoLoginToggleButton);
  EXPECT_EQ(w.autoLoginToggleButton.GetText(), "关闭自动登录");
  EXPECT_EQ(featureFlags.autoLogin, 1);
  EXPECT_EQ(before, "1");
  EXPECT_EQ(log.Lines(), std::vector<Text>{"配置文件写入失败：" + ConfigPath()});
}

TEST_F(ConfigTest, OversizedConfigurationIsNeitherReadNorRewritten) {
  // Far beyond any settings file, with a key that would turn run at boot on.
  const std::string content = "[General]\r\nautorun=1\r\n; " + std::string(kMaxIniFileBytes, 'x') + "\r\n";
  std::ofstream(ConfigPath(), std::ios::binary) << content;
  FeatureCenterWindow& w = OpenFeatureCenter();
  EXPECT_EQ(w.autorunToggleButton.GetText(), "开启开机启动");
  LogWatch log;
  Click(w.autoLoginToggleButton);
  EXPECT_EQ(log.Lines(), std::vector<Text>{"配置文件写入失败：" + ConfigPath()});
  EXPECT_EQ(w.autoLoginToggleButton.GetText(), "开启自动登录");
  EXPECT_EQ(featureFlags.autoLogin, 0);
  std::ifstream in(ConfigPath(), std::ios::binary);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_TRUE(after.str() == content);
}

// ---- the confirmation on the main window ----

class ConfirmTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The fetch the confirmation starts is only counted.
    app_.site.countFetchesOnly = true;
    main_ = CreateMainWindow(app_.state, app_.site);
    LoadWindow(main_);
    Flush();
    windows_.push_back(main_);
  }
  std::shared_ptr<MainWindow> main_;
  std::atomic<int>& fetches_ = app_.site.fetches;
};

TEST_F(ConfirmTest, SkippedLoginConfirmsAnEmptySession) {
  Click(main_->skipLoginButton);
  LogWatch log;
  Click(main_->confirmLoginButton);
  EXPECT_EQ(main_->mainTabs.GetCurrentPage(), kConsolePage);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"Cookies已保存至程序当前目录中config.ini", "Token:"}));
  EXPECT_TRUE(ProcessEventsUntil([&] { return fetches_ == 1; }));
  std::ifstream in(ConfigPath());
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find("cookie"), std::string::npos);
  EXPECT_EQ(Ini("cookie", "cookie"), "");
  EXPECT_EQ(Ini("cookie", "key"), "");
}

TEST_F(ConfirmTest, SessionIsWrittenOwnerOnlyByReplacingTheFile) {
  // An older file, readable by all, with a setting the confirmation must keep.
  std::ofstream(ConfigPath()) << "[General]\nautologin=1\n";
  chmod(ConfigPath().c_str(), 0644);
  // A second name for the old file: a write in place would show through it.
  const std::string oldLink = runDir_.path() + "/old-config";
  fs::create_hard_link(ConfigPath(), oldLink);

  const Text cookie = "SESSDATA=a%2Cb; bili_jct=tok; uname=名字";
  session.cookie.Set(cookie);
  session.csrfToken.Set("tok");
  LogWatch log;
  Click(main_->confirmLoginButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"Cookies已保存至程序当前目录中config.ini", "Token:tok"}));
  EXPECT_EQ(Ini("cookie", "cookie"), cookie);
  EXPECT_EQ(Ini("cookie", "key"), "tok");
  EXPECT_EQ(Ini("General", "autologin"), "1");
  struct stat after {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  // A new file was renamed over the old one, which is untouched.
  std::ifstream old(oldLink);
  std::stringstream oldContent;
  oldContent << old.rdbuf();
  EXPECT_EQ(oldContent.str(), "[General]\nautologin=1\n");
  for (const auto& item : fs::directory_iterator(runDir_.path())) {
    EXPECT_EQ(item.path().filename().string().find("tslyconfig.ini."), std::string::npos)
        << "left behind: " << item.path();
  }
}

TEST_F(ConfirmTest, FailedSaveIsNotReportedAsSaved) {
  fs::create_directories(ConfigPath());
  session.csrfToken.Set("tok");
  LogWatch log;
  Click(main_->confirmLoginButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"Cookies保存失败，无法写入配置文件：" + ConfigPath(), "Token:tok"}));
  EXPECT_EQ(main_->mainTabs.GetCurrentPage(), kConsolePage);
}

// A session that would make the file too large to be read back is not saved: saying it was would
// lose the file's every key at the next start. The file stays as it was.
TEST_F(ConfirmTest, SessionTooLargeToReadBackIsRefusedAndTheFileKept) {
  const std::string before = "[General]\nautologin=1\nautorun=1\n[cookie]\ncookie=old=1; bili_jct=tok\nkey=tok\n";
  std::ofstream(ConfigPath(), std::ios::binary) << before;
  session.cookie.Set("SESSDATA=" + std::string(1100 * 1000, 'x') + "; bili_jct=new");
  session.csrfToken.Set("new");
  LogWatch log;
  Click(main_->confirmLoginButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"Cookies保存失败，无法写入配置文件：" + ConfigPath(), "Token:new"}));
  std::ifstream in(ConfigPath(), std::ios::binary);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_TRUE(after.str() == before);
  // What the next start reads is all still there.
  EXPECT_EQ(Ini("General", "autologin"), "1");
  EXPECT_EQ(Ini("General", "autorun"), "1");
  EXPECT_EQ(Ini("cookie", "cookie"), "old=1; bili_jct=tok");
}

// The cookie written, the token refused (the file would grow past what can be read back): the
// confirmation says the save failed, and the file keeps the pair it had.
TEST_F(ConfirmTest, TokenThatCouldNotBeWrittenIsNoSave) {
  const std::string before = "[cookie]\ncookie=old\nkey=t\n";
  std::ofstream(ConfigPath(), std::ios::binary) << before;
  // With the new cookie in place the file is 4 bytes below the cap; the longer token does not fit.
  const std::string cookie = "a=" + std::string(kMaxIniFileBytes - 4 - 9 - 7 - 1 - 6 - 2, 'x');
  session.cookie.Set(cookie);
  session.csrfToken.Set("0123456789abcdef");
  LogWatch log;
  Click(main_->confirmLoginButton);
  EXPECT_EQ(log.Lines(),
            (std::vector<Text>{"Cookies保存失败，无法写入配置文件：" + ConfigPath(), "Token:0123456789abcdef"}));
  std::ifstream in(ConfigPath(), std::ios::binary);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_TRUE(after.str() == before);
}

TEST_F(ConfirmTest, ConsoleButtonsOpenTheFeatureCentreAndTheDeveloperWindow) {
  auto findTopLevel = [](int width, int height) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->width() == width && w->height() == height) return w;
    }
    return nullptr;
  };
  Click(main_->featureCenterButton);
  Flush();
  QWidget* centre = findTopLevel(448, 425);
  ASSERT_NE(centre, nullptr);
  centre->close();
  Flush();

  EnsureWebTestApp();
  Click(main_->developerCookieButton);
  Flush();
  QWidget* dev = findTopLevel(883, 574);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(WebViewsIn(dev), 1);
  bool browserPlaced = false;
  for (QWidget* child : dev->findChildren<QWidget*>()) {
    if (child->geometry() == QRect(16, 40, 848, 520)) browserPlaced = true;
  }
  EXPECT_TRUE(browserPlaced);
  dev->close();
  Flush();
}

TEST_F(ConfigTest, DeveloperWindowShowsABlankPage) {
  EnsureWebTestApp();
  AnimationWatch animations;
  auto window = std::make_shared<DevCookieWindow>();
  LoadWindow(window);
  windows_.push_back(window);
  EXPECT_EQ(detail::WindowWidget(*window)->size(), QSize(883, 574));
  EXPECT_TRUE(ProcessEventsUntil([&] { return ShownUrl(window->devBrowser) == "about:blank"; }, kWebWaitMs));
  // No fade: this window plays no animation.
  EXPECT_TRUE(animations.Played(*window).empty());
  // Nothing on the form closes it, so it keeps the system's frame and its close button.
  EXPECT_FALSE(detail::WindowWidget(*window)->windowFlags().testFlag(Qt::FramelessWindowHint));
}

}  // namespace
}  // namespace tsly::test
