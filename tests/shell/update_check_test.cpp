// The update check against a maker's server on 127.0.0.1: its log lines, the title-bar marker,
// the update button and the forced update.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/codepage.h"
#include "runtime/files.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/update_check.h"
#include "shell/update_window.h"
#include "support/fake_maker_server.h"
#include "support/log_watch.h"
#include "support/program_end_double.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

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
    SetRunDirectoryForTests(runDir.path());
    env.Unset("TSLY_UPDATE_PUBLIC_KEY");
    appVersionNumber = kAppVersionNumber;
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
    SetRunDirectoryForTests(std::nullopt);
  }
  void Serve(const std::string& utf8) { server.Put("/tsly/version1.txt", utf8); }
  bool MarkerShown() { return main->updateAvailableLabel.IsVisible(); }

  tsly::test::TempDir runDir;
  test::TestApp& app = test::NewTestApp();
  FakeMakerServer server;
  std::shared_ptr<MainWindow> main;
  test::RecordedProgramEnd programEnd;
  std::atomic<int>& ended = programEnd.lastCode;
  size_t logStart = 0;
  test::ScopedEnv env;
};

struct CheckCase {
  const char* what;
  std::string versionText;  // UTF-8, as the server holds it
  std::vector<std::string> lines;
  bool marker;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class VersionTexts : public UpdateCheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(VersionTexts, LogAndMarker) {
  const CheckCase& c = GetParam();
  if (c.what == std::string("404")) {
    server.Remove("/tsly/version1.txt");
  } else {
    Serve(c.versionText);
  }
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

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTexts,
    ::testing::Values(
        CheckCase{"same number", "1.0.2|10002|http://h/x|d|0", kUpToDate, false},
        CheckCase{"newer", "1.0.3|10003|http://h/x|fixes|0", Found("1.0.3", "http://h/x", "fixes"), true},
        CheckCase{"number then letters", "1.0.3|10003abc|u|d|0", Found("1.0.3", "u", "d"), true},
        CheckCase{"not a number", "1.0.3|abc|u|d|0", kUpToDate, false},
        CheckCase{"negative", "1.0.3|-10003|u|d|0", kUpToDate, false},
        CheckCase{"blank number", "1.0.3| |u|d|0", kUpToDate, false},
        CheckCase{"empty name", "|10003|u|d|0", Found("", "u", "d"), true},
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
        CheckCase{"404", "", Utf8Lines({"检查更新失败：更新服务器返回 404"}), false}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(UpdateCheckTest, LongFieldsAndHugeNumbersDoNotStopTheProgram) {
  const std::string huge(15000, 'z');
  Serve(huge + "|10003|" + huge + "|" + huge + "|0");
  CheckForUpdate(app.state);
  auto lines = LogMessagesSince(logStart);
  ASSERT_EQ(lines.size(), 3u);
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
  OnMainUpdateButtonClick(*main);
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新"}));
}

TEST_F(UpdateCheckTest, TheButtonOpensTheUpdateWindowOnlyAfterAFind) {
  OnMainUpdateButtonClick(*main);
  EXPECT_EQ(LogMessagesSince(logStart), Utf8Lines({"无可用更新"}));

  Serve("1.0.3|10003||d|0");  // a blank download URL: the window opens and downloads nothing
  CheckForUpdate(app.state);
  ASSERT_TRUE(MarkerShown());
  bool opened = false;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        test::ProcessEventsUntil([&] { return VisibleWindowTitled("自动更新模块") != nullptr; });
        if (QWidget* w = VisibleWindowTitled("自动更新模块")) {
          opened = true;
          w->close();
        }
      },
      Qt::QueuedConnection);
  test::Click(main->updateButton);  // modal: returns once the window has closed
  EXPECT_TRUE(opened) << TopLevelTitles();
  EXPECT_EQ(ended, -1);
}

// A forced update the program can install: a key, and a file signed for its name.
class ForcedUpdateTest : public UpdateCheckTest {
 protected:
  // Each test its own version: a refused one stays refused while the program runs.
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
    test::ProcessEventsUntil([] { return !UpdateDownloadRunning(); });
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
  size_t Count(const char* line) {
    const auto lines = LogMessagesSince(logStart);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), Cp936ToUtf8(line)));
  }

  std::string name;
  test::MinisignKey key;
  std::string program;
};

TEST_F(ForcedUpdateTest, OpensTheWindowFromTheCheckAndThenEndsTheProgram) {
  server.Hold("/tsly/Tessaly1.0.3");  // the download waits: the user closes the window first
  CheckOnAWorker([&] {
    ASSERT_TRUE(test::ProcessEventsUntil([] { return VisibleWindowTitled("自动更新模块") != nullptr; }));
    EXPECT_EQ(ended, -1) << "ended before the window closed";
    VisibleWindowTitled("自动更新模块")->close();
  });
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(MarkerShown());
}

TEST_F(ForcedUpdateTest, AFileThatFailsItsSignatureDoesNotEndTheProgram) {
  server.Put("/tsly/Tessaly1.0.3.minisig", key.Sign(program + "tampered", As::Named("Tessaly1.0.3")));
  // Not this test's version number alone: the refusal is kept by name, number and URL.
  Serve(name + "|10004|" + server.Url("/tsly/Tessaly" + name) + "|must have|1");
  // The window runs a loop of its own: a timer closes it once the box has been answered.
  test::MessageBoxAnswerer boxes;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&boxes] {
    QWidget* window = VisibleWindowTitled("自动更新模块");
    if (window != nullptr && !boxes.seen().empty()) window->close();
  });
  closer.start(5);
  CheckOnAWorker();
  closer.stop();
  const std::string message = boxes.LastText();
  EXPECT_NE(message.find(Cp936ToUtf8("签名无效")), std::string::npos) << message;
  EXPECT_EQ(ended, -1);
  EXPECT_EQ(Count("强制更新未通过验证，程序继续运行"), 1u);
  EXPECT_TRUE(MarkerShown());
  CheckOnAWorker();  // not forced again
  EXPECT_EQ(VisibleWindowTitled("自动更新模块"), nullptr);
  EXPECT_EQ(ended, -1);
}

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
        UnverifiableCase{"no key", "无法强制更新：未设置更新公钥(TSLY_UPDATE_PUBLIC_KEY)，无法验证更新文件，程序继续运行"},
        UnverifiableCase{"no signature", "无法强制更新：无法获取更新文件的签名，程序继续运行"},
        UnverifiableCase{"replayed build", "无法强制更新：更新文件的签名属于其他文件，不是Tessaly9.replayed，已拒绝更新，程序继续运行"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
}  // namespace tsly
