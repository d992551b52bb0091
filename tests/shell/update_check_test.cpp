// The update check against a maker's server on 127.0.0.1: its log lines, the title-bar marker,
// the update button and the forced update.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "kit/kit_internal.h"
#include "platform/codepage.h"
#include "runtime/files.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/update_check.h"
#include "shell/update_window.h"
#include "shell/version_file.h"
#include "support/fake_maker_server.h"
#include "support/log_watch.h"
#include "support/program_end_double.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/test_run_directory.h"

namespace tsly {
namespace {

using test::FakeMakerServer;
using As = test::MinisignKey::SignOptions;

// The log's messages since `from`, in UTF-8 for readable failures.
std::vector<std::string> LogMessagesSince(size_t from) {
  std::vector<std::string> messages;
  for (const Text& line : test::LogWatch(from).Lines()) messages.push_back(Cp936ToUtf8(line));
  return messages;
}

std::vector<std::string> Utf8Lines(std::initializer_list<const char*> lines) {
  std::vector<std::string> out;
  for (const char* line : lines) out.push_back(Cp936ToUtf8(line));
  return out;
}

Text TopLevelTitles() {
  Text titles;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) titles += w->windowTitle().toStdString() + "\n";
  }
  return titles;
}

int VisibleWindowsTitled(const char* cp936Title) {
  const QString title = QString::fromStdString(Cp936ToUtf8(cp936Title));
  int count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) count += w->isVisible() && w->windowTitle() == title;
  return count;
}

QWidget* VisibleWindowTitled(const char* cp936Title) {
  const QString title = QString::fromStdString(Cp936ToUtf8(cp936Title));
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == title) return w;
  }
  return nullptr;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureTestApp();
    test::SetRunDirectory(runDir.path());
    env.Unset("TSLY_UPDATE_PUBLIC_KEY");
    // The check the window starts by itself asks a server of its own, which has this very
    // version; the test's server takes over once that check has ended.
    FakeMakerServer startUpServer;
    startUpServer.Put("/tsly/version1.txt", "1.0.2|10002||d|0");
    env.Set("TSLY_MAKER_SERVER", startUpServer.Base());
    const test::LogWatch startUpLog;
    main = CreateMainWindow(app.state, app.site);
    LoadWindow(main);
    ASSERT_TRUE(startUpLog.WaitForLine("当前版本最新"));
    test::Flush();
    env.Set("TSLY_MAKER_SERVER", server.Base());
    logStart = LogText().size();
  }
  void TearDown() override {
    DestroyUnitWindow(*main);
    test::Flush();
    test::SetRunDirectory(std::nullopt);
  }
  void Serve(const std::string& utf8) {
    served = utf8;
    server.Put("/tsly/version1.txt", utf8);
  }
  bool MarkerShown() { return main->updateAvailableLabel.IsVisible(); }

  tsly::test::TempDir runDir;
  test::TestApp& app = test::NewTestApp();
  FakeMakerServer server;
  std::shared_ptr<MainWindow> main;
  test::RecordedProgramEnd programEnd;
  std::atomic<int>& ended = programEnd.lastCode;
  size_t logStart = 0;
  std::string served;  // the version text served last
  test::ScopedEnv env;
};

struct CheckCase {
  const char* what;
  std::string versionText;  // UTF-8, as the server holds it
  std::vector<std::string> lines;
  bool marker;
  std::function<void(FakeMakerServer&)> arrange = nullptr;  // how the server misbehaves
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class VersionTexts : public UpdateCheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(VersionTexts, LogAndMarker) {
  const CheckCase& c = GetParam();
  Serve(c.versionText);
  if (c.arrange) c.arrange(server);
  CheckForUpdate(app.state);
  test::Flush();
  EXPECT_EQ(LogMessagesSince(logStart), c.lines);
  EXPECT_EQ(MarkerShown(), c.marker);
  EXPECT_EQ(ended, -1);
}

const std::vector<std::string> kUpToDate = Utf8Lines({"当前版本最新"});
const std::vector<std::string> kIncomplete = Utf8Lines({"检查更新失败：版本信息不完整"});

std::vector<std::string> Found(const char* name, const char* url, const char* description) {
  return {Cp936ToUtf8("检测到新版本：") + name, Cp936ToUtf8("下载地址：") + url,
          Cp936ToUtf8("更新内容：") + description};
}

// The found lines and then the refusal: the number says newer, the (signed) name does not.
std::vector<std::string> FoundButRefused(const char* name, const char* why) {
  std::vector<std::string> lines = Found(name, "u", "d");
  lines.push_back(Cp936ToUtf8(why));
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTexts,
    ::testing::Values(
        CheckCase{"same number", "1.0.2|10002|http://h/x|d|0", kUpToDate, false},
        CheckCase{"newer", "1.0.3|10003|http://h/x|fixes|0", Found("1.0.3", "http://h/x", "fixes"), true},
        CheckCase{"number then letters", "1.0.3|10003abc|u|d|0", Found("1.0.3", "u", "d"), true},
        CheckCase{"not a number", "1.0.3|abc|u|d|0", kUpToDate, false},
        // Numbers past 32 bits are larger still, never wrapped below the program's own.
        CheckCase{"just past 31 bits", "1.0.3|2147483648|u|d|0", Found("1.0.3", "u", "d"), true},
        CheckCase{"a date as number", "1.0.3|20260101001|u|d|0", Found("1.0.3", "u", "d"), true},
        CheckCase{"beyond 64 bits", "1.0.3|123456789012345678901234567890|u|d|0", Found("1.0.3", "u", "d"), true},
        CheckCase{"negative", "1.0.3|-10003|u|d|0", kUpToDate, false},
        CheckCase{"blank number", "1.0.3| |u|d|0", kUpToDate, false},
        CheckCase{"empty name", "|10003|u|d|0",
                  FoundButRefused("", "版本名称不是以数字开头的版本号，已拒绝更新"), false},
        // The number is the maker's word alone; the name is signed, and an older one is refused.
        CheckCase{"older name under a higher number", "1.0.1|10003|u|d|0",
                  FoundButRefused("1.0.1", "版本1.0.1不比当前版本1.0.2新，已拒绝更新"), false},
        CheckCase{"the same name forced under a higher number", "1.0.2|10003|u|d|1",
                  FoundButRefused("1.0.2", "版本1.0.2不比当前版本1.0.2新，已拒绝更新"), false},
        CheckCase{"a name that is no number", "v1.0.3|10003|u|d|0",
                  FoundButRefused("v1.0.3", "版本名称v1.0.3不是以数字开头的版本号，已拒绝更新"), false},
        CheckCase{"1 and a line break", "1.0.3|10003|u|d|1\r\n", Found("1.0.3", "u", "d"), true},
        CheckCase{"a word", "1.0.3|10003|u|d|yes", Found("1.0.3", "u", "d"), true},
        CheckCase{"two fields", "1.0.3|10003", Found("1.0.3", "", ""), true},
        CheckCase{"ten fields", "1.0.3|10003|u|d|0|6|7|8|9|10", Found("1.0.3", "u", "d"), true},
        CheckCase{"one field", "1.0.3", kIncomplete, false},
        CheckCase{"empty file", "", kIncomplete, false},
        CheckCase{"a byte order mark", "\xEF\xBB\xBF" "1.0.3|10003|u|d|0", Found("1.0.3", "u", "d"), true},
        // Line breaks in the maker's fields cannot make lines of their own in the log.
        CheckCase{"line breaks in fields",
                  Cp936ToUtf8("1.0.3\r\n[1-1  00:00:00]  伪造|10003|u\nv|d\r\n\r\n伪造行|0"),
                  {Cp936ToUtf8("检测到新版本：1.0.3 [1-1  00:00:00]  伪造"), Cp936ToUtf8("下载地址：u v"),
                   Cp936ToUtf8("更新内容：d  伪造行")},
                  true},
        CheckCase{"a file beyond the cap", "1.0.3|10003|u|" + std::string(70000, 'd') + "|0",
                  Utf8Lines({"检查更新失败：版本信息过大"}), false},
        CheckCase{"404", "", Utf8Lines({"检查更新失败：更新服务器返回 404"}), false,
                  [](FakeMakerServer& s) { s.Remove("/tsly/version1.txt"); }},
        // The connection drops after "1.0.3|10": a cut file is no answer, never "up to date".
        CheckCase{"cut off in the body", "1.0.3|10003|u|d|0", Utf8Lines({"检查更新失败：无法连接更新服务器"}), false,
                  [](FakeMakerServer& s) { s.CutAfter("/tsly/version1.txt", 8); }}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST(VersionNameTest, OnlyANewerDottedNumberIsAnUpdate) {
  const std::pair<const char*, bool> newer[] = {
      {"1.0.3", true},        {"1.0.10", true},      {"1.1", true},         {"2", true},
      {"1.0.2.1", true},      {"1.0.3-beta", true},  {"01.0.3", true},      {"1.0.3.", true},
      {"99999999999999999999.0", true},
      {"1.0.2", false},       {"1.0.2.0", false},    {"1.0.1", false},      {"1.0", false},
      {"0.9.99", false},      {"1.0.2-new", false},  {"001.000.002", false}, {"v1.0.3", false},
      {"", false},            {".1.0.3", false},     {" 1.0.3", false},     {"-1.0.3", false},
  };
  for (const auto& [name, isNewer] : newer) {
    EXPECT_EQ(OlderVersionRefusal(name, "1.0.2").empty(), isNewer) << name;
  }
  // Compared component by component as numbers, not as text.
  EXPECT_EQ(OlderVersionRefusal("1.0.10", "1.0.9"), "");
  EXPECT_EQ(OlderVersionRefusal("1.0.9", "1.0.10"), "版本1.0.9不比当前版本1.0.10新，已拒绝更新");
  EXPECT_EQ(OlderVersionRefusal("v2", "1.0.2"), "版本名称v2不是以数字开头的版本号，已拒绝更新");
}

TEST_F(UpdateCheckTest, LongFieldsAndHugeNumbersDoNotStopTheProgram) {
  const std::string huge(15000, 'z');
  Serve(huge + "|10003|" + huge + "|" + huge + "|0");
  CheckForUpdate(app.state);
  auto lines = LogMessagesSince(logStart);
  ASSERT_EQ(lines.size(), 4u);  // found, and refused: "zzz..." is no version number
  // The console shows the start of the field, never the whole of it.
  EXPECT_EQ(lines[0].rfind(Cp936ToUtf8("检测到新版本：") + std::string(4000, 'z'), 0), 0u);
  EXPECT_LT(lines[0].size(), 10000u);
  for (const std::string& number : {std::string(5000, '9'), std::string("-") + std::string(40, '9'),
                                    std::string("99999999999")}) {
    Serve("1.0.3|" + number + "|u|d|0");
    CheckForUpdate(app.state);
  }
  Serve("|||||||||");
  CheckForUpdate(app.state);
  lines = LogMessagesSince(logStart);
  EXPECT_EQ(lines.back(), Cp936ToUtf8("当前版本最新"));
  EXPECT_EQ(ended, -1);
}

TEST_F(UpdateCheckTest, AVersionFileThatNeverEndsIsAFailure) {
  server.Endless("/tsly/version1.txt");
  CheckForUpdate(app.state);
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"检查更新失败：版本信息过大"}));
}

TEST_F(UpdateCheckTest, AnUnreachableServerIsAFailureNotUpToDate) {
  FakeMakerServer* gone = new FakeMakerServer;
  const std::string base = gone->Base();
  delete gone;  // nothing listens there any more
  env.Set("TSLY_MAKER_SERVER", base);
  CheckForUpdate(app.state);
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"检查更新失败：无法连接更新服务器"}));
}

TEST_F(UpdateCheckTest, WithoutAServerItSaysSoOnce) {
  env.Unset("TSLY_MAKER_SERVER");
  CheckForUpdate(app.state);
  CheckForUpdate(app.state);
  const auto lines = LogMessagesSince(logStart);
  ASSERT_LE(lines.size(), 1u);  // once per process: an earlier test may have said it already
  if (!lines.empty()) {
    EXPECT_EQ(lines[0], Cp936ToUtf8("未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新"));
  }
  EXPECT_TRUE(server.Paths().empty());
}

TEST_F(UpdateCheckTest, WithoutAServerTheButtonSaysSo) {
  env.Unset("TSLY_MAKER_SERVER");
  main->OnMainUpdateButtonClick();
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新"}));
}

TEST_F(UpdateCheckTest, TheButtonOpensTheUpdateWindowOnlyAfterAFind) {
  main->OnMainUpdateButtonClick();
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"无可用更新"}));

  Serve("1.0.3|10003||d|0");  // a blank download URL: the window opens and downloads nothing
  CheckForUpdate(app.state);
  ASSERT_TRUE(MarkerShown());
  test::Click(main->updateButton);
  const bool opened = test::ProcessEventsUntil([&] { return VisibleWindowTitled("自动更新模块") != nullptr; });
  EXPECT_TRUE(opened) << TopLevelTitles();
  // One window of its kind, over the main window, which stays usable: a second click brings the
  // same window forward instead of opening another.
  const std::shared_ptr<KitWindow> window = main->update.Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(detail::WindowWidget(*window)->parentWidget(), detail::WindowWidget(*main));
  EXPECT_FALSE(detail::WindowWidget(*window)->isModal());
  test::Click(main->updateButton);
  test::Flush();
  EXPECT_EQ(main->update.Open(), window);
  EXPECT_EQ(VisibleWindowsTitled("自动更新模块"), 1) << TopLevelTitles();
  if (QWidget* w = VisibleWindowTitled("自动更新模块")) w->close();
  EXPECT_EQ(ended, -1);
}

// A forced update the program can install: a key, and a file signed for its name.
class ForcedUpdateTest : public UpdateCheckTest {
 protected:
  virtual std::string VersionName() const { return "1.0.3"; }
  void SetUp() override {
    UpdateCheckTest::SetUp();
    name = VersionName();
    env.Set("TSLY_UPDATE_PUBLIC_KEY", key.KeyLine());
    program = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n";
    server.Put("/tsly/Tessaly" + name, program);
    server.Put("/tsly/Tessaly" + name + ".minisig", key.Sign(program, As::Named("Tessaly" + name)));
    Serve(name + "|10003|" + server.Url("/tsly/Tessaly" + name) + "|must have|1");
  }
  void TearDown() override {
    server.Release();
    test::ProcessEventsUntil([this] { return !app.state.updater.downloadRunning; });
    UpdateCheckTest::TearDown();
  }
  // Runs a check on its own thread, as the timer does, and waits until it has finished.
  void CheckOnAWorker(const std::function<void()>& whileItRuns = [] {}) {
    std::atomic<bool> done{false};
    ASSERT_TRUE(StartThread([this, &done] {
      CheckForUpdateThread(app.state);
      done = true;
    }));
    whileItRuns();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return done.load(); }));
  }
  // The same, with the user closing the forced window once it has shown a failure (a box).
  void CheckAndCloseOnFailure(test::MessageBoxAnswerer& boxes) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
      QWidget* window = VisibleWindowTitled("自动更新模块");
      if (window != nullptr && !boxes.seen().empty()) window->close();
    });
    closer.start(5);
    CheckOnAWorker();
    closer.stop();
  }
  size_t Count(const std::string& line) {
    const auto lines = LogMessagesSince(logStart);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), Cp936ToUtf8(line)));
  }
  bool Started() const { return std::filesystem::exists(runDir.path() + "/started"); }

  std::string name;
  test::MinisignKey key;
  std::string program;
};

// The program ends for an update only once the new version runs: the user closing the forced
// window mid-download leaves it running, and the download, still going, finishes the update.
TEST_F(ForcedUpdateTest, ClosingTheWindowMidDownloadEndsNothingUntilTheNewVersionRuns) {
  server.Hold("/tsly/Tessaly1.0.3");  // the download waits: the user closes the window first
  CheckOnAWorker([&] {
    ASSERT_TRUE(test::ProcessEventsUntil([] { return VisibleWindowTitled("自动更新模块") != nullptr; }));
    VisibleWindowTitled("自动更新模块")->close();
  });
  test::Flush();
  EXPECT_EQ(ended, -1) << "ended with the new version not running";
  EXPECT_EQ(Count("更新窗口已关闭，下载在后台继续"), 1u);
  EXPECT_TRUE(MarkerShown());  // still offered: the button shows the download going on
  EXPECT_FALSE(Started());
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != -1; }));
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return Started(); }));
}

// One update window at a time: a forced update takes the place of the window the user opened, over
// the main window, and follows its download.
TEST_F(ForcedUpdateTest, TakesThePlaceOfTheWindowTheUserOpened) {
  server.Hold("/tsly/Tessaly1.0.3");
  const std::string url = server.Url("/tsly/Tessaly1.0.3");
  Serve("1.0.3|10003|" + url + "|must have|0");
  CheckForUpdate(app.state);
  ASSERT_TRUE(MarkerShown());
  test::Click(main->updateButton);
  const std::shared_ptr<KitWindow> opened = main->update.Open();
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return app.state.updater.downloadRunning.load(); }));

  Serve("1.0.3|10003|" + url + "|must have|1");
  CheckOnAWorker([&] {
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !opened->IsAlive(); }));
    QWidget* forced = VisibleWindowTitled("自动更新模块");
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(VisibleWindowsTitled("自动更新模块"), 1) << TopLevelTitles();
    EXPECT_EQ(forced->parentWidget(), detail::WindowWidget(*main));
    forced->close();
  });
  // Only the user's closing of the forced window leaves the download to itself.
  EXPECT_EQ(Count("更新窗口已关闭，下载在后台继续"), 1u);
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != -1; }));
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return Started(); }));
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3").size(), 1u);
}

TEST_F(ForcedUpdateTest, AFailureAfterTheWindowClosedIsSaidOverTheMainWindow) {
  server.Hold("/tsly/Tessaly1.0.3");
  test::MessageBoxAnswerer boxes;
  CheckOnAWorker([&] {
    ASSERT_TRUE(test::ProcessEventsUntil([] { return VisibleWindowTitled("自动更新模块") != nullptr; }));
    VisibleWindowTitled("自动更新模块")->close();
  });
  server.Remove("/tsly/Tessaly1.0.3");
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !boxes.seen().empty(); }));
  ASSERT_TRUE(test::ProcessEventsUntil([this] { return !app.state.updater.downloadRunning; }));
  EXPECT_EQ(boxes.seen()[0].owner, Cp936ToUtf8("Tessaly助手")) << "a box without owner";
  EXPECT_EQ(Count("强制更新失败：下载服务器返回错误，程序继续运行"), 1u);
  EXPECT_EQ(ended, -1);
}

struct HostileCase {
  const char* what;
  const char* why;  // the one log line that says why
  bool windowOpens;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileForcedUpdate : public ForcedUpdateTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void Arrange() {
    const std::string what = GetParam().what;
    if (what == "older build under a higher number") {
      // Genuinely signed, under its own honest name: only the unsigned number says newer.
      const std::string older = "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n";
      server.Put("/tsly/Tessaly1.0.1", older);
      server.Put("/tsly/Tessaly1.0.1.minisig", key.Sign(older, As::Named("Tessaly1.0.1")));
      Serve("1.0.1|10009|" + server.Url("/tsly/Tessaly1.0.1") + "|must have|1");
    } else if (what == "file answers 404") {
      server.Remove("/tsly/Tessaly1.0.3");
    } else if (what == "read-only program directory") {
      chmod(runDir.path().c_str(), 0555);
      // Root writes whatever the mode says: there, a directory that cannot hold files at all.
      if (geteuid() == 0) {
        test::WriteWholeFile(runDir.path() + "/plain-file", "");
        test::SetRunDirectory(runDir.path() + "/plain-file/dir");
      }
    } else if (what == "dripping file without a length") {
      app.state.updater.limits.slowWindowMs = 300;
      app.state.updater.limits.slowMinBytes = 4096;
      server.Drip("/tsly/Tessaly1.0.3", 2, 20, /*withLength=*/false);
    } else if (what == "compressing server") {
      server.Compress("/tsly/Tessaly1.0.3", FakeMakerServer::Compression::kAlways);
    } else if (what == "tampered file") {
      server.Put("/tsly/Tessaly1.0.3", program + "tampered");
    } else if (what == "under the program's own name, cut off") {
      test::SetRunDirectory(runDir.path(), "Tessaly1.0.3");
      runningProgram = runDir.path() + "/Tessaly1.0.3";
      test::WriteWholeFile(runningProgram, "the running program");
      server.CutAfter("/tsly/Tessaly1.0.3", program.size() / 2);
    }
  }
  // The same version served again under another number and URL, as a maker fixing the file would.
  void ServeRenumbered() {
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t bar = served.find('|', from);
      fields.push_back(served.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    ASSERT_EQ(fields.size(), 5u);
    fields[1] = "10999";
    // The same server by another name: a URL that works as well as the first.
    fields[2].replace(fields[2].find("127.0.0.1"), 9, "localhost");
    Serve(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3] + "|" + fields[4]);
  }
  std::string runningProgram;  // the program's own file, when the case has one
  void TearDown() override {
    chmod(runDir.path().c_str(), 0755);
    ForcedUpdateTest::TearDown();
  }
};

// Whatever the server does, a forced update that fails leaves the program running, installs
// nothing, says why once, and is not forced again (only offered), whatever number or URL the
// version file gives it next.
TEST_P(HostileForcedUpdate, KeepsTheProgramRunningAndSaysWhy) {
  Arrange();
  for (int check = 0; check < 2; ++check) {
    if (check == 1) ServeRenumbered();
    test::MessageBoxAnswerer boxes;
    bool opened = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (VisibleWindowTitled("自动更新模块") != nullptr) opened = true;
    });
    watcher.start(1);
    CheckAndCloseOnFailure(boxes);
    watcher.stop();
    test::Flush();
    EXPECT_EQ(opened, GetParam().windowOpens && check == 0) << check;
    EXPECT_EQ(ended, -1) << check;
  }
  EXPECT_EQ(Count(GetParam().why), GetParam().windowOpens ? 1u : 2u)
      << testing::PrintToString(LogMessagesSince(logStart));
  EXPECT_FALSE(Started());
  // Nothing installed; only a ".temp" part may stay, for the next download to continue.
  for (const auto& entry : std::filesystem::directory_iterator(runDir.path())) {
    const std::string file = entry.path().string();
    if (file == runningProgram) continue;
    EXPECT_TRUE(entry.path().filename().string().rfind("Tessaly", 0) != 0 || file.ends_with(".temp"))
        << file << " was installed";
  }
  if (!runningProgram.empty()) {
    EXPECT_EQ(test::ReadWholeFile(runningProgram), "the running program");
  }
  EXPECT_EQ(MarkerShown(), GetParam().windowOpens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileForcedUpdate,
    ::testing::Values(
        HostileCase{"older build under a higher number", "版本1.0.1不比当前版本1.0.2新，已拒绝更新", false},
        HostileCase{"file answers 404", "强制更新失败：下载服务器返回错误，程序继续运行", true},
        HostileCase{"read-only program directory", "强制更新失败：无法写入程序目录，程序继续运行", true},
        HostileCase{"dripping file without a length",
                    "强制更新失败：下载速度过慢，已停止，下次将继续下载，程序继续运行", true},
        HostileCase{"compressing server",
                    "强制更新失败：更新文件签名无效，已删除下载的文件，程序继续运行", true},
        HostileCase{"tampered file", "强制更新失败：更新文件签名无效，已删除下载的文件，程序继续运行", true},
        // The program's file stays in place, whole, until a complete and verified file takes it.
        HostileCase{"under the program's own name, cut off",
                    "强制更新失败：下载未完成，下次将继续下载，程序继续运行", true}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ' || ch == '-' || ch == '\'' || ch == ',') ch = '_';
      return name;
    });

struct UnverifiableCase {
  const char* what;
  const char* why;  // the log line that says why
};

void PrintTo(const UnverifiableCase& c, std::ostream* os) { *os << c.what; }

class UnverifiableForcedUpdate : public ForcedUpdateTest,
                                 public ::testing::WithParamInterface<UnverifiableCase> {
 protected:
  std::string VersionName() const override {
    const std::string what = GetParam().what;
    return "9." + what.substr(0, what.find(' '));
  }
};

// Without a way to verify it, a forced update would end every run of the program: it is said
// once, the program keeps running and the update is only offered from then on.
TEST_P(UnverifiableForcedUpdate, KeepsTheProgramRunningAndIsNotForcedAgain) {
  const std::string what = GetParam().what;
  if (what == "no key") env.Unset("TSLY_UPDATE_PUBLIC_KEY");
  if (what == "no signature") server.Remove("/tsly/Tessaly" + name + ".minisig");
  if (what == "replayed build") {
    server.Put("/tsly/Tessaly" + name + ".minisig", key.Sign(program, As::Named("Tessaly1.0.1")));
  }
  for (int check = 0; check < 2; ++check) {
    CheckOnAWorker();
    test::Flush();
    EXPECT_EQ(VisibleWindowTitled("自动更新模块"), nullptr) << check;
    EXPECT_TRUE(MarkerShown());
    EXPECT_EQ(ended, -1);
  }
  EXPECT_EQ(Count(GetParam().why), 1u);
  EXPECT_EQ(LogMessagesSince(logStart).size(), 2 * 3 + 1u);  // the found lines of both checks, one why
  EXPECT_TRUE(server.RangesAsked("/tsly/Tessaly" + name).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnverifiableForcedUpdate,
    ::testing::Values(
        UnverifiableCase{"no key", "强制更新失败：未设置更新公钥(TSLY_UPDATE_PUBLIC_KEY)，无法验证更新文件，程序继续运行"},
        UnverifiableCase{"no signature", "强制更新失败：无法获取更新文件的签名，程序继续运行"},
        UnverifiableCase{"replayed build", "强制更新失败：更新文件的签名属于其他文件，不是Tessaly9.replayed，已拒绝更新，程序继续运行"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace tsly
