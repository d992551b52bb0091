// The start-up, the main window and its log console, driven through the real window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

#include "kit/kit_internal.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/bounded_wait.h"
#include "support/kit_observe.h"
#include "support/log_watch.h"
#include "support/program_end_double.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "support/test_clock.h"
#include "support/test_run_directory.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;

// Drives the shell's start-up, main window and log console through the real window, with the clock
// pinned so every log stamp is known in advance. The free helpers build clock readings and slice
// the process-wide log from a recorded offset. RunDirectory points the program's configuration and
// saved logs at a fresh temporary directory for each fixture. MainWindowTest records the log's
// size in SetUp, so Messages reports only what the test caused. Start must run before a test
// touches window, and TearDown destroys the window only when one is still held.
DateTime At(int year, int month, int day, int hour, int minute, int second) {
  DateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// kPrefix is the stamp LogLine gives kJuly28: month and day without padding, two blanks, a
// zero-padded time, two blanks. Tests that pin the clock to kJuly28 expect every line to begin
// with it.
const DateTime kJuly28 = At(2019, 7, 28, 9, 5, 3);
const Text kPrefix = "[7-28  09:05:03]  ";

// The log's text from `mark` on (the log is the process's one); it still begins with its header.
Text LogFrom(std::size_t mark) {
  const Text all = LogText();
  // A slice from a mark is only meaningful if the log still starts with its header, so nothing
  // before the mark was rewritten or cleared.
  EXPECT_EQ(all.rfind(kLogHeader, 0), 0u);
  return all.substr(mark);
}

// A temporary run directory; the configuration and saved logs go there.
class RunDirectory {
 public:
  RunDirectory() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather than a
    // literal; path_ keeps the created name.
    char pattern[] = "/tmp/tsly-shell-XXXXXX";
    path_ = mkdtemp(pattern);
    // From here on, the program's configuration lookup and the savelog command resolve under this
    // directory; the tests build expected paths from runDir.path().
    test::SetRunDirectory(path_);
  }
  ~RunDirectory() {
    // The run directory is unset before the files go, so no later lookup resolves into a removed
    // directory. The error_code overload keeps remove_all from throwing out of a destructor.
    test::SetRunDirectory(std::nullopt);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  void WriteConfig(const std::string& content) const {
    // Binary mode writes the cases' "\r\n" byte for byte. The temporary stream is closed at the
    // end of the statement, so the file is complete before Start reads it.
    std::ofstream(path_ + "/tslyconfig.ini", std::ios::binary) << content;
  }

 private:
  std::string path_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Order matters: the Qt application must exist before the animation watch is made. The clock is
  // pinned before the mark is taken, so every line the test logs carries kPrefix.
  void SetUp() override {
    test::EnsureTestApp();
    animations.emplace();
    env.Unset("TSLY_MAKER_SERVER");
    test::SayNoUpdateServerOnce(app.state);
    test::SetClock([] { return kJuly28; });
    // The mark comes last, so the first message Messages returns is the start-up's version line.
    logMark = LogText().size();
    // The site layer is the real one; its fetch of the user's information is only counted here.
    app.site.countFetchesOnly = true;
  }
  void TearDown() override {
    // window is null unless Start succeeded, and tests that destroy it themselves set it back to
    // null, so no window is destroyed twice.
    if (window) DestroyUnitWindow(*window);
    test::Flush();
    test::SetClock({});
  }
  // The start-up's own step: version globals and the main window.
  void Start() {
    // Start can run more than once per fixture, provided the previous window was destroyed first,
    // as the configuration table does for each case.
    AppStartup(app.state, app.site);
    window = app.state.MainWindowOrNull();
    ASSERT_NE(window, nullptr);
  }
  void Enter(const Text& command) {
    // Only Return submits; the box is empty again after each command, whatever its outcome.
    window->commandBox.SetText(command);
    test::PressKey(window->commandBox, Qt::Key_Return);
  }
  // The log's messages since the test began (or since the mark was moved on).
  std::vector<Text> Messages() const { return test::LogWatch(logMark).Messages(); }

  std::size_t logMark = 0;
  // Optional so it can be built in SetUp, after EnsureTestApp has made the application it needs.
  std::optional<test::AnimationWatch> animations;
  // Restores every variable it unset when the fixture ends, so other tests see the environment as
  // it was.
  test::ScopedEnv env;
  test::TestApp& app = test::NewTestApp();
  FeatureFlags& featureFlags = app.state.featureFlags;
  SiteSession& session = app.state.session;
  // Built with the fixture, before SetUp runs, so its path is already set as the run directory
  // when Start reads the configuration.
  RunDirectory runDir;
  MainWindow* window = nullptr;
  // Counts the site layer's user-information fetches; the start-up tests expect it to stay at zero
  // unless auto login is on.
  std::atomic<int>& userInfoFetches = app.site.fetches;
  test::RecordedProgramEnd programEnd;
  // An alias for the last code programEnd recorded; the close-button test reads it.
  std::atomic<int>& endedWith = programEnd.lastCode;
};

// Each case pins the clock and checks the whole line. An empty message still gets its stamp and
// CRLF, and LogLine, unlike AppendLogLine, leaves an embedded CRLF as it is.
TEST(LogLineTest, FormatsEachFieldAsTheConsoleShowsIt) {
  struct Case {
    DateTime at;
    Text message;
    Text line;
  };
  const Case cases[] = {
      {At(2019, 7, 28, 9, 5, 3), "hello", "[7-28  09:05:03]  hello\r\n"},
      {At(2019, 12, 1, 23, 59, 7), "x", "[12-1  23:59:07]  x\r\n"},
      {At(2020, 1, 1, 0, 0, 0), "", "[1-1  00:00:00]  \r\n"},
      {At(2020, 10, 31, 10, 10, 10), "a\r\nb", "[10-31  10:10:10]  a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    // The clock captures c by reference, and the loop's element lives for the whole call, so each
    // case's reading is the one used.
    test::SetClock([&] { return c.at; });
    EXPECT_TEXT_EQ(LogLine(c.message), c.line);
  }
  test::SetClock({});
}

// Appends go to the process's log even when no main window exists.
TEST(LogLineTest, AppendsWithoutAWindow) {
  test::SetClock([] { return kJuly28; });
  const std::size_t mark = LogText().size();
  AppendLogLine("one");
  AppendLogLine("two");
  EXPECT_TEXT_EQ(LogFrom(mark), kPrefix + "one\r\n" + kPrefix + "two\r\n");
  test::SetClock({});
}

TEST(LogLineTest, ReadsTheClockOnceForAllFields) {
  // A clock that moves on at each reading: the line is stamped with the first reading alone,
  // never with the date of one side of midnight and the time of the other.
  const DateTime readings[] = {At(2019, 12, 31, 23, 59, 59), At(2020, 1, 1, 0, 0, 0)};
  int reads = 0;
  // std::min clamps the index, so a second reading would return the later time instead of running
  // past the array.
  test::SetClock([&] { return readings[std::min(reads++, 1)]; });
  EXPECT_TEXT_EQ(LogLine("x"), "[12-31  23:59:59]  x\r\n");
  EXPECT_EQ(reads, 1);
  test::SetClock({});
}

TEST(LogLineTest, OutsideTextStaysOnItsOneLine) {
  test::SetClock([] { return kJuly28; });
  // Each lone CR, lone LF, CRLF pair and other control byte below 0x20, plus DEL, becomes one
  // blank. For example "\r\n\r\ntwo" gives two blanks, one for each pair. As a result, outside
  // text can never begin a second stamped line.
  const std::pair<Text, Text> cases[] = {
      {"a\r\n[7-28  09:05:03]  forged", "a [7-28  09:05:03]  forged"},
      {"cr\ronly", "cr only"},
      {"lf\nonly", "lf only"},
      {"\r\n\r\ntwo", "  two"},
      {"end\r", "end "},
      // No other control byte reaches the log (a terminal showing the saved file would act on
      // it); tab stays, and so does every byte of a two-byte character.
      {"\x1b[2J\x1b]0;title\x07x", " [2J ]0;title x"},
      {"vt\x0b" "ff\x0c" "bs\x08" "del\x7f", "vt ff bs del "},
      {"fs\x1c" "gs\x1d" "rs\x1e" "us\x1f", "fs gs rs us "},
      {Text("nul\0x", 5), "nul x"},
      {"tab\tstays", "tab\tstays"},
      {"中文\x1b名字", "中文 名字"},
  };
  // A fresh mark per case isolates each line, since the log only grows.
  for (const auto& [message, shown] : cases) {
    const std::size_t mark = LogText().size();
    AppendLogLine(message);
    EXPECT_TEXT_EQ(LogFrom(mark), kPrefix + shown + "\r\n");
  }
  // The program's own text of several lines keeps them.
  const std::size_t mark = LogText().size();
  // AppendLogEntry, unlike AppendLogLine, keeps the line breaks of the program's own text, so the
  // help appears in its several lines after one stamp.
  AppendLogEntry(HelpText());
  EXPECT_TEXT_EQ(LogFrom(mark), kPrefix + HelpText() + "\r\n");
  test::SetClock({});
}

// The message keeps one byte less than kMaxLogMessageBytes, and the note reports how many bytes
// were dropped.
TEST(LogLineTest, AHugeMessageIsCutBetweenCharactersAndSaysSo) {
  test::SetClock([] { return kJuly28; });
  std::size_t mark = LogText().size();
  // Two-byte characters after one byte: the limit falls inside a character.
  Text huge = "a";
  while (huge.size() < 1000000) huge += "名字";
  AppendLogLine(huge);
  const Text line = LogFrom(mark);
  const Text kept = huge.substr(0, kMaxLogMessageBytes - 1);
  EXPECT_EQ(line.rfind(kPrefix + kept + "…（此行过长，已截去", 0), 0u);
  EXPECT_TEXT_EQ(line.substr(kPrefix.size() + kept.size()),
                 "…（此行过长，已截去" + ToText(static_cast<long long>(huge.size() - kept.size())) + "字节）\r\n");
  // A message at the limit is whole.
  mark = LogText().size();
  // Exactly at the limit nothing is cut, so cutting begins only above it.
  AppendLogLine(Text(kMaxLogMessageBytes, 'b'));
  EXPECT_TEXT_EQ(LogFrom(mark), kPrefix + Text(kMaxLogMessageBytes, 'b') + "\r\n");
  test::SetClock({});
}

TEST(StartupTest, WebEngineSandboxIsTurnedOffForRootOnly) {
  // Other tests of this program may start the engine: leave the variable as it was.
  test::ScopedEnv env;
  struct Case {
    unsigned uid;
    bool off;
  };
  // Only uid 0 sets the variable; ordinary and nobody-style ids leave it unset.
  for (const Case& c : {Case{0, true}, Case{1000, false}, Case{65534, false}}) {
    // Unsetting before each case keeps a variable set by an earlier case from satisfying the
    // check.
    env.Unset("QTWEBENGINE_DISABLE_SANDBOX");
    ApplyWebEngineSandboxRule(c.uid);
    EXPECT_EQ(getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr, c.off) << c.uid;
  }
}

TEST(HelpTextTest, IsExactlyTheConsolesHelp) {
  const Text expected =
      " 列出常用命令：\r\nhelp                - 查看常用命令\r\ncookie              - 查看当前已登录的cookie\r\n"
      "keepcmd             - 保持命令框不消失\r\nupdate              - 更新检测（暂无用）\r\n"
      "savelog             - 保存本次输出日志\r\nrelogin             - 重新登陆账户，即转入初始页面\r\n"
      "clean               - 清除所有缓存，即初始化本程序所有设置(暂无用)\r\n"
      "test [值]           - 加入新版本测试，值为测试码（暂无用）\r\n"
      "rgift               - 接入礼物服务器，不定时开放";
  // The help is one heading line, then nine command lines joined by CRLF with no trailing break;
  // the font test relies on that count.
  EXPECT_TEXT_EQ(HelpText(), expected);
  // "值" is two bytes of code page 936, so its line has 11 blanks, not 12.
  EXPECT_NE(HelpText().find("test [\xD6\xB5]           - "), Text::npos);
}

TEST_F(MainWindowTest, StartUpWithoutConfigurationStaysOnTheStartPage) {
  Start();
  // Without a configuration file, the four start-up lines are all that is logged, and the start
  // page, no auto login and no fetch follow.
  EXPECT_EQ(Messages(), (std::vector<Text>{"当前版本：1.0.2", "带*号的功能暂不可用，请等待后期更新添加",
                                           "正在从云端获取数据...", "未检测到配置文件"}));
  EXPECT_EQ(window->mainTabs.GetCurrentPage(), kStartPage);
  EXPECT_EQ(featureFlags.autoLogin, 0);
  EXPECT_EQ(userInfoFetches, 0);
  EXPECT_TEXT_EQ(window->versionLabel.GetText(), "Ver 1.0.2");
  EXPECT_EQ(app.state.appVersionNumber, 10002);
  // The fade-in is the only animation a plain start plays.
  EXPECT_EQ(animations->Played(*window), std::vector<std::string>{"fade in"});
}

TEST_F(MainWindowTest, StartUpConfigurationOutcomes) {
  struct Case {
    const char* name;
    std::string ini;
    bool autoLogin;
    Text token;
  };
  // Auto login is on only when autologin=1 sits under [General]. Every other case stays off: the
  // values "true" and empty, a missing key, keys outside any section, and a line that follows junk
  // section headers. The token logged is empty when the cookie section is missing.
  const Case cases[] = {
      {"off", "[General]\r\nautologin=0\r\n[cookie]\r\ncookie=a=1\r\nkey=k\r\n", false, ""},
      {"empty", "[General]\r\nautologin=\r\n", false, ""},
      {"true", "[General]\r\nautologin=true\r\n", false, ""},
      {"no key", "[General]\r\nautorun=1\r\n", false, ""},
      {"garbage", "\xff\xfe garbage\r\n=\r\n[[[\r\nautologin=1\r\n", false, ""},
      {"no sections", "autologin=1\r\ncookie=a=1\r\n", false, ""},
      {"on", "[General]\r\nautologin=1\r\n[cookie]\r\ncookie=SESSDATA=s; bili_jct=abc\r\nkey=abc\r\n", true,
       "abc"},
      {"on without cookie keys", "[General]\r\nautologin=1\r\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the mark, the fetch count and the flag are reset each
    // time.
    logMark = LogText().size();
    userInfoFetches = 0;
    featureFlags.autoLogin = 0;
    runDir.WriteConfig(c.ini);
    Start();
    std::vector<Text> expected = {"当前版本：1.0.2", "带*号的功能暂不可用，请等待后期更新添加",
                                  "正在从云端获取数据...", "检测到配置文件，正在自动读取"};
    if (c.autoLogin) {
      expected.push_back("自动登录功能已启用");
      expected.push_back("Token:" + c.token);
    }
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(featureFlags.autoLogin, c.autoLogin ? 1 : 0);
    EXPECT_EQ(window->mainTabs.GetCurrentPage(), c.autoLogin ? kConsolePage : kStartPage);
    if (c.autoLogin) {
      // The user-information fetch is started asynchronously, so events are pumped until it is
      // counted before the session's token is checked.
      EXPECT_TRUE(test::ProcessEventsUntil([&] { return userInfoFetches > 0; }));
      EXPECT_TEXT_EQ(session.csrfToken.Read(), c.token);
    } else {
      EXPECT_EQ(userInfoFetches, 0);
    }
    // Destroying here and nulling window lets the next case's Start build a new window and keeps
    // TearDown from destroying this one.
    DestroyUnitWindow(*window);
    window = nullptr;
    test::Flush();
  }
}

TEST_F(MainWindowTest, StartUpRefusesAnOversizedConfigurationAndLeavesIt) {
  // The comment line alone is kMaxIniFileBytes long, so the file is larger than the limit even
  // though it asks for auto login.
  const std::string huge = "[General]\r\nautologin=1\r\n; " + std::string(kMaxIniFileBytes, 'x') + "\r\n";
  runDir.WriteConfig(huge);
  Start();
  const Text path = runDir.path() + "/tslyconfig.ini";
  EXPECT_EQ(Messages(), (std::vector<Text>{"当前版本：1.0.2", "带*号的功能暂不可用，请等待后期更新添加",
                                           "正在从云端获取数据...", "检测到配置文件，正在自动读取",
                                           "配置文件过大，已忽略，文件未作改动：" + path}));
  EXPECT_EQ(window->mainTabs.GetCurrentPage(), kStartPage);
  EXPECT_EQ(featureFlags.autoLogin, 0);
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The refused file must be left byte for byte as written.
  EXPECT_TRUE(after == huge);
}

TEST_F(MainWindowTest, PageFlowOfTheShellsButtons) {
  Start();
  // Skipping login leads to the cookie-check page, where the cookie is set directly on the session
  // and in the box.
  test::Click(window->skipLoginButton);
  EXPECT_EQ(window->mainTabs.GetCurrentPage(), kCookieCheckPage);
  session.cookie.Set("SESSDATA=s; bili_jct=t");
  window->cookieTextBox.SetText("SESSDATA=s; bili_jct=t");
  test::Click(window->backToStartButton);
  EXPECT_EQ(window->mainTabs.GetCurrentPage(), kStartPage);
  // Going back clears both cookie boxes on screen.
  EXPECT_EQ(window->cookieTextBox.GetText(), "");
  EXPECT_EQ(window->cookieNoteBox.GetText(), "");
  // The session itself is kept: the cookie command still shows it.
  window->mainTabs.SetCurrentPage(kConsolePage);
  Enter("cookie");
  EXPECT_EQ(Messages().back(), "SESSDATA=s; bili_jct=t");
}

TEST_F(MainWindowTest, MenuButtonTogglesTheSidePanel) {
  Start();
  EXPECT_FALSE(window->sidePanelTabs.IsVisible());
  test::Click(window->menuButton);
  EXPECT_TRUE(window->sidePanelTabs.IsVisible());
  test::Click(window->menuButton);
  EXPECT_FALSE(window->sidePanelTabs.IsVisible());
}

TEST_F(MainWindowTest, FormAtLoad) {
  const bool engineBefore = test::WebEngineLoaded();  // another test may have started it
  Start();
  QWidget* top = detail::WindowWidget(*window);
  // Position and size are checked on the top-level widget, not the MainWindow wrapper.
  EXPECT_EQ(top->pos(), QPoint(50, 50));
  EXPECT_EQ(top->size(), QSize(1055, 586));
  EXPECT_FALSE(window->updateAvailableLabel.IsVisible());
  EXPECT_FALSE(window->commandBox.IsVisible());
  EXPECT_TEXT_EQ(window->logBox.GetText().substr(0, std::string(kLogHeader).size()), kLogHeader);
  EXPECT_TEXT_EQ(window->startButton.GetText(), "阅读完毕，开启新世界          ");
  EXPECT_TEXT_EQ(window->sidePanelRowLabels[12].GetText(), "崩溃后重启（实验）");
  // The title bar's buttons without a caption can still be told apart, and say what they are.
  for (ButtonEx* button : {&window->menuButton, &window->updateButton, &window->refreshButton}) {
    EXPECT_TRUE(test::ShowsIcon(*button));
    EXPECT_EQ(button->GetText(), "");
  }
  for (ButtonEx* button : {&window->menuButton, &window->updateButton, &window->refreshButton,
                           &window->titleSpareButton, &window->minimizeButton, &window->closeButton}) {
    EXPECT_FALSE(test::WidgetOf(*button)->toolTip().isEmpty());
  }
  // The panels' right edges lie within the window, not one pixel past it.
  for (ButtonEx* panel : {&window->userPanelBackground, &window->heartbeatPanelBackground}) {
    QWidget* widget = test::WidgetOf(*panel);
    // topRight() of a rectangle is at width minus one, so a panel that fits ends strictly below
    // the window's width.
    EXPECT_LT(widget->mapTo(widget->window(), widget->rect().topRight()).x(), top->width());
  }
  // The update check's and the daily run's ten minutes and the user information's two hours; the
  // heartbeat, the double-watch award and the two spare timers stay stopped.
  EXPECT_EQ(test::RunningTimers(*window), (std::vector<int>{600000, 600000, 7200000}));
  // No web engine for a start that opens no web view.
  if (!engineBefore) {
    EXPECT_FALSE(test::WebEngineLoaded());
  }
}

TEST_F(MainWindowTest, CloseButtonPlaysMinus12ThenEndsWithZero) {
  Start();
  // The release of the button triggers the close, not the press; the closing animation follows the
  // start's fade-in.
  test::LeftUp(window->closeButton);
  EXPECT_EQ(animations->Played(*window), (std::vector<std::string>{"fade in", "fade out, shrink"}));
  EXPECT_EQ(endedWith, 0);
}

TEST_F(MainWindowTest, MinimiseButton) {
  Start();
  test::Click(window->minimizeButton);
  EXPECT_TRUE(detail::WindowWidget(*window)->isMinimized());
}

TEST_F(MainWindowTest, CommandBoxStateTable) {
  struct Case {
    const char* name;
    int keepBefore;
    Text input;
    bool shownAfter;
    int keepAfter;
    std::vector<Text> lines;
    // Zero means the page must still be the console page after the command.
    int page;  // 0: unchanged
  };
  const Text longCommand(5000, 'x');
  // Only exact lowercase commands without blanks are run; anything else is echoed and nothing
  // more. "update" is listed in the help but only echoed. Without a session, "cookie" logs an
  // empty line. keepcmd sets the keep flag to 1, and relogin moves to the login page.
  const std::vector<Case> cases = {
      {"empty", 0, "", false, 0, {"请输入命令后回车..."}, 0},
      {"empty kept", 1, "", true, 1, {"请输入命令后回车..."}, 0},
      {"help", 0, "help", false, 0, {"命令:help", HelpText(), "完成"}, 0},
      {"not a command", 0, "update", false, 0, {"命令:update"}, 0},
      {"other case", 0, "Help", false, 0, {"命令:Help"}, 0},
      {"blanks", 0, " help ", false, 0, {"命令: help "}, 0},
      {"long", 0, longCommand, false, 0, {"命令:" + longCommand}, 0},
      {"cookie without session", 0, "cookie", false, 0, {"命令:cookie", ""}, 0},
      {"keepcmd", 0, "keepcmd", true, 1, {"命令:keepcmd", "已开启保持命令框功能，双击头像即可关闭"}, 0},
      {"kept", 1, "update", true, 1, {"命令:update"}, 0},
      {"relogin", 0, "relogin", false, 0, {"命令:relogin", "重新登录..."}, kLoginPage},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page, keep flag and box visibility are reset before each case, since a previous command may
    // have changed any of them.
    window->mainTabs.SetCurrentPage(kConsolePage);
    window->keepCommandBox = c.keepBefore;
    window->commandBox.SetVisible(true);
    // Messages only grows, so the lines a case produced are the ones after this count.
    const std::size_t before = Messages().size();
    Enter(c.input);
    const std::vector<Text> all = Messages();
    EXPECT_EQ(std::vector<Text>(all.begin() + static_cast<long>(before), all.end()), c.lines);
    EXPECT_EQ(window->commandBox.IsVisible(), c.shownAfter);
    EXPECT_EQ(window->keepCommandBox, c.keepAfter);
    EXPECT_EQ(window->commandBox.GetText(), "");
    EXPECT_EQ(window->mainTabs.GetCurrentPage(), c.page ? c.page : kConsolePage);
  }
}

TEST_F(MainWindowTest, KeysOtherThanEnterDoNothing) {
  Start();
  window->commandBox.SetVisible(true);
  window->commandBox.SetText("help");
  // The whole log is compared, so any append, even a blank one, would fail the check.
  const Text before = LogText();
  test::PressKey(window->commandBox, Qt::Key_Escape);
  EXPECT_EQ(LogText(), before);
  EXPECT_TRUE(window->commandBox.IsVisible());
}

TEST_F(MainWindowTest, AvatarDoubleClickOpensAndClosesTheBoxAndResetsKeep) {
  Start();
  // Each double-click toggles the box and always clears the keep flag, whatever it was.
  window->keepCommandBox = 1;
  test::DoubleClick(window->avatarPicture);
  EXPECT_TRUE(window->commandBox.IsVisible());
  EXPECT_EQ(window->keepCommandBox, 0);
  window->keepCommandBox = 1;
  test::DoubleClick(window->avatarPicture);
  EXPECT_FALSE(window->commandBox.IsVisible());
  EXPECT_EQ(window->keepCommandBox, 0);
  const std::vector<Text> all = Messages();
  EXPECT_EQ(std::vector<Text>(all.end() - 2, all.end()),
            (std::vector<Text>{"高级命令框已打开,键入help并回车检阅常用命令集", "高级命令框已关闭"}));
}

TEST_F(MainWindowTest, OpenedCommandBoxTakesTheKeyboard) {
  Start();
  window->mainTabs.SetCurrentPage(kConsolePage);
  QWidget* top = detail::WindowWidget(*window);
  top->activateWindow();
  QWidget* box = test::WidgetOf(window->commandBox);
  test::DoubleClick(window->avatarPicture);
  // Focus changes arrive as events, so they are flushed before focusWidget is read.
  test::Flush();
  EXPECT_EQ(top->focusWidget(), box) << "opened by the avatar";
  // keepcmd hides the box with the command and shows it again: the keyboard comes back to it.
  window->logBox.SetFocus();
  Enter("keepcmd");
  test::Flush();
  EXPECT_TRUE(window->commandBox.IsVisible());
  EXPECT_EQ(top->focusWidget(), box) << "shown again by keepcmd";
}

TEST_F(MainWindowTest, HelpColumnsLineUpInTheConsoleFont) {
  Start();
  const QFont font = test::WidgetOf(window->logBox)->font();
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("WenQuanYi Zen Hei Mono"));
  // Without that face the console would take another fixed-pitch one.
  EXPECT_TRUE(font.families().contains(QStringLiteral("monospace")));
  EXPECT_EQ(font.styleHint(), QFont::Monospace);
  const QFontMetrics metrics(font);
  // Each command line: the name padded to 20 bytes, then "- ". The dash stands at one place.
  const QStringList lines = detail::ToQString(HelpText()).split(QStringLiteral("\r\n")).mid(1);
  ASSERT_EQ(lines.size(), 9);
  // Names are padded in bytes of code page 936, so the columns line up only if a two-byte
  // character is exactly two blanks wide in this font. The dash's pixel offset on the first line
  // is the reference for all of them.
  const int dashAt = metrics.horizontalAdvance(lines[0].left(lines[0].indexOf(QStringLiteral("- "))));
  for (const QString& line : lines) {
    EXPECT_EQ(metrics.horizontalAdvance(line.left(line.indexOf(QStringLiteral("- ")))), dashAt)
        << line.toStdString();
  }
}

// Contrast of two colours as WCAG measures it.
double Contrast(const QColor& a, const QColor& b) {
  // Each sRGB channel is linearised, then weighted into relative luminance.
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The result runs from 1 for equal colours to 21: black on white gives (1 + 0.05) / (0 + 0.05) =
  // 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(MainWindowTest, EveryHeartbeatStatusColourReadsOnItsLabel) {
  Start();
  window->mainTabs.SetCurrentPage(kConsolePage);
  test::Flush();
  for (LabelEx* status : {&window->pcHeartbeatStatusLabel, &window->mobileHeartbeatStatusLabel}) {
    QWidget* label = test::WidgetOf(*status);
    // What shows behind the text: a point of the label's area that no glyph covers.
    const QColor behind = label->grab().toImage().pixelColor(label->width() - 2, 1);
    const QColor formColour = label->palette().color(QPalette::WindowText);
    // "Waiting" in the form's colour and in grey, "Hearting" yellow, "OK" green, "ERROR" red.
    for (const QColor& text : {formColour, detail::ColourFromBgr(0x606060), detail::ColourFromBgr(0xFFFF),
                               detail::ColourFromBgr(65280), detail::ColourFromBgr(255)}) {
      // 3.0 is the lowest ratio WCAG accepts for large text.
      EXPECT_GE(Contrast(text, behind), 3.0) << text.name().toStdString() << " on " << behind.name().toStdString();
    }
  }
}

TEST_F(MainWindowTest, PicturesShowBeforeAnyFetchAndTheAvatarDefaultComesBack) {
  Start();
  for (PictureEx* picture : {&window->avatarPicture, &window->startIconPicture, &window->consolePicture}) {
    EXPECT_TRUE(test::ShowsPicture(*picture));
  }
  EXPECT_TRUE(test::ShowsIcon(window->titleSpareButton));
  EXPECT_EQ(window->titleSpareButton.GetText(), "");
  window->mainTabs.SetCurrentPage(kConsolePage);
  test::Flush();
  // The console page is shown and flushed first, so the grab paints the avatar as it is on screen.
  const QImage byDefault = test::WidgetOf(window->avatarPicture)->grab().toImage();
  // An empty picture must bring back the default image, not leave a blank.
  window->avatarPicture.SetPicture(Bytes());  // a failed avatar download
  test::Flush();
  EXPECT_EQ(test::WidgetOf(window->avatarPicture)->grab().toImage(), byDefault);
}

TEST_F(MainWindowTest, PressingABackgroundChangesNothingOnScreen) {
  Start();
  window->mainTabs.SetCurrentPage(kConsolePage);
  test::Flush();
  for (ButtonEx* background : {&window->consoleBackgroundButton, &window->titleBar, &window->userPanelBackground}) {
    QWidget* widget = test::WidgetOf(*background);
    const QImage idle = widget->grab().toImage();
    // The button reaches its pressed state, yet its pixels must match the idle grab.
    test::LeftDown(*background);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(widget)->isDown());
    EXPECT_EQ(widget->grab().toImage(), idle);
    test::LeftUp(*background);
  }
}

TEST_F(MainWindowTest, FeatureCentreHasAFlatTitleBarUnderItsCaption) {
  // The feature centre is its own window, made and loaded here rather than by Start, so the test
  // destroys it itself.
  auto centre = std::make_shared<FeatureCenterWindow>(app.state);
  LoadWindow(centre);
  test::Flush();
  QWidget* bar = test::WidgetOf(centre->titleBar);
  QWidget* caption = test::WidgetOf(centre->titleLabel);
  ASSERT_TRUE(bar && caption);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 448, 48));
  EXPECT_TRUE(bar->geometry().contains(caption->geometry()));
  // The caption stands in front of the bar.
  EXPECT_GT(bar->parentWidget()->children().indexOf(caption), bar->parentWidget()->children().indexOf(bar));
  const QImage idle = bar->grab().toImage();
  test::LeftDown(centre->titleBar);
  EXPECT_EQ(bar->grab().toImage(), idle);
  test::LeftUp(centre->titleBar);
  DestroyUnitWindow(*centre);
  test::Flush();
}

TEST_F(MainWindowTest, CookieBoxesShowEveryCharacterOnTheirPage) {
  Start();
  window->mainTabs.SetCurrentPage(kCookieCheckPage);
  test::Flush();
  auto* text = qobject_cast<QPlainTextEdit*>(test::WidgetOf(window->cookieTextBox));
  auto* note = qobject_cast<QPlainTextEdit*>(test::WidgetOf(window->cookieNoteBox));
  ASSERT_TRUE(text && note);
  QWidget* page = text->parentWidget();
  // The form places them as it says: the text box 8 pixels left of the page, the note box 8 past
  // its right edge.
  EXPECT_EQ(text->geometry(), QRect(-8, 0, 1064, 192));
  EXPECT_EQ(note->geometry(), QRect(0, 192, 1064, 312));
  // The viewport is where text is drawn. Mapped into page coordinates, its left edge must not
  // start off the page and its right edge must end inside it.
  const QRect textArea(text->viewport()->mapTo(page, QPoint(0, 0)), text->viewport()->size());
  const QRect noteArea(note->viewport()->mapTo(page, QPoint(0, 0)), note->viewport()->size());
  EXPECT_GE(textArea.left(), 0);
  EXPECT_LE(noteArea.right(), page->width() - 1);
}

TEST_F(MainWindowTest, UserPanelValuesKeepToOneLineAndTellTheWholeText) {
  Start();
  const Text nickname = "一个非常非常非常非常非常非常长的昵称_with_more_text";
  window->nicknameLabel.SetText(nickname);
  window->coinLabel.SetText("12345");
  test::Flush();
  auto* nick = qobject_cast<QLabel*>(test::WidgetOf(window->nicknameLabel));
  auto* coins = qobject_cast<QLabel*>(test::WidgetOf(window->coinLabel));
  ASSERT_TRUE(nick && coins);
  EXPECT_FALSE(nick->wordWrap());
  // A nickname too long for the label is elided with U+2026, while the tooltip and GetText keep
  // the whole text.
  EXPECT_TRUE(nick->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(nick->toolTip(), detail::ToQString(nickname));
  EXPECT_TEXT_EQ(window->nicknameLabel.GetText(), nickname);
  EXPECT_EQ(coins->text(), QStringLiteral("12345"));
  // A value that fits gets no tooltip.
  EXPECT_EQ(coins->toolTip(), QString());
}

TEST_F(MainWindowTest, SavelogWritesTheLogOwnerOnlyUnderItsDateTimeName) {
  struct Case {
    DateTime at;
    const char* fileName;  // as it reaches the disk (UTF-8)
  };
  // When the seconds are zero they are left out of the name, and at midnight the whole time is,
  // leaving only the date.
  const Case cases[] = {
      {kJuly28, reinterpret_cast<const char*>(u8"2019年7月28日9时5分3秒tsly.txt")},
      {At(2019, 7, 28, 14, 30, 0), reinterpret_cast<const char*>(u8"2019年7月28日14时30分tsly.txt")},
      {At(2019, 7, 28, 0, 0, 0), reinterpret_cast<const char*>(u8"2019年7月28日tsly.txt")},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    test::SetClock([&] { return c.at; });
    const fs::path file = fs::path(runDir.path()) / c.fileName;
    // An older file of that name, readable by all, is replaced and made owner-only.
    std::ofstream(file) << "old";
    // The old file is made world-readable first, so the 0600 check proves the save resets the mode
    // rather than keeping it.
    chmod(file.c_str(), 0644);
    window->commandBox.SetVisible(true);
    Enter("savelog");
    const Text log = LogText();
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Everything up to the command's own line; the confirmation comes after the write.
    const std::size_t confirmation = log.rfind("保存完毕,目录：");
    ASSERT_NE(confirmation, Text::npos);
    // The confirmation's message starts after its stamp. The last CRLF before it ends the
    // command's echo line, and the file must hold the log up to and including that CRLF.
    EXPECT_TEXT_EQ(written, log.substr(0, log.rfind("\r\n", confirmation - 3) + 2));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Text lastLine = log.substr(confirmation);
    // ToText of the reading gives the date-time part of the name, as the cases above spell it out.
    EXPECT_TEXT_EQ(lastLine, "保存完毕,目录：" + GetRunDirectory() + "/" + ToText(c.at) + "tsly.txt\r\n");
  }
}

TEST_F(MainWindowTest, SavelogInADirectoryWhoseNameCodePage936CannotShow) {
  // Hangul and an emoji have no code page 936 form, yet the save must still land in this directory
  // and report success.
  const std::string dir = runDir.path() + reinterpret_cast<const char*>(u8"/한국🙂");
  fs::create_directory(dir);
  test::SetRunDirectory(dir);
  Start();
  window->commandBox.SetVisible(true);
  Enter("savelog");
  // The run directory is set back before checking; the sub-directory sits inside runDir, so the
  // fixture's cleanup removes it too.
  test::SetRunDirectory(runDir.path());
  EXPECT_EQ(Messages().back().find("保存完毕,目录："), 0u) << test::Utf8(Messages().back());
  const fs::path file = fs::path(dir) / reinterpret_cast<const char*>(u8"2019年7月28日9时5分3秒tsly.txt");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(MainWindowTest, SavelogThatCannotWriteSaysSoAndKeepsTheLog) {
  Start();
  test::SetRunDirectory(runDir.path() + "/missing/dir");
  window->commandBox.SetVisible(true);
  Enter("savelog");
  // The expected path is built while the run directory still points at the missing one.
  const Text expectedPath = GetRunDirectory() + "/" + ToText(kJuly28) + "tsly.txt";
  test::SetRunDirectory(runDir.path());
  EXPECT_EQ(Messages().back(), "保存失败,目录：" + expectedPath);
  EXPECT_EQ(LogFrom(logMark).find("保存完毕"), Text::npos);
}

TEST_F(MainWindowTest, AppendsFromManyThreadsKeepWholeLinesInOrder) {
  Start();
  const int threads = 8;
  const int perThread = 300;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &finished] {
      // Each line carries its thread and sequence number, so order within each thread can be
      // checked afterwards.
      for (int i = 0; i < perThread; ++i) AppendLogLine("t" + ToText(t) + " n" + ToText(i) + " " + Text(40, 'x'));
      ++finished;
    });
  }
  // The GUI loop keeps running while the workers append, and only then are the threads joined.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return finished == threads; }));
  for (auto& worker : workers) test::JoinWithin(worker);
  test::Flush();

  const std::regex line(R"(t(\d+) n(\d+) x{40})");
  std::vector<int> next(threads, 0);
  int count = 0;
  for (const Text& message : Messages()) {
    std::smatch m;
    // A line torn or merged with another would fail the full match and lower the count below the
    // expected total.
    if (!std::regex_match(message, m, line)) continue;
    const int t = std::stoi(m[1]);
    // Lines from different threads may interleave, but each thread's numbers must come in order
    // with none skipped.
    EXPECT_EQ(std::stoi(m[2]), next[t]) << "thread " << t;
    next[t] = std::stoi(m[2]) + 1;
    ++count;
  }
  EXPECT_EQ(count, threads * perThread);
  // The box shows the same text, line for line.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return window->logBox.GetText() == LogText(); }));
}

}  // namespace
}  // namespace tsly
