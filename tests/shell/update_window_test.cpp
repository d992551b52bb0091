// The update window's download and self-replacement against a maker's server on 127.0.0.1, and
// the small routines around it.
#include <gtest/gtest.h>

#include <QLabel>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/codepage.h"
#include "runtime/files.h"
#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/update_install.h"
#include "shell/update_window.h"
#include "support/fake_maker_server.h"
#include "support/kit_observe.h"
#include "support/log_watch.h"
#include "support/program_end_double.h"
#include "support/qt_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_run_directory.h"
#include "support/test_app.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;
using test::FakeMakerServer;
using As = test::MinisignKey::SignOptions;

TEST(FormatByteSizeTest, PicksTheFirstUnitWithAFloorFrom1To1023) {
  const std::pair<double, const char*> cases[] = {
      {0, ""},
      {1023, ""},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024 KB"},  // floor 1023, rounded 1024
      {1048576, "1 MB"},
      {5000000, "4.77 MB"},
      {600000, "585.94 KB"},
      {1073741824.0 * 3.5, "3.5 GB"},
      {1099511627776.0, "1 TB"},
      {1099511627776.0 * 1024, ""},
      {-2048, ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

TEST(VersionNameTest, RefusesWhatCouldLeaveTheProgramDirectory) {
  for (const char* good : {"1.0.3", "2024.1", "v1.0.3-beta", "版本三", ""}) {
    EXPECT_TRUE(IsSafeVersionName(good)) << good;
  }
  for (const char* bad : {"../1.0.3", "a/b", "/etc/x", "..", "1..3", "1.0\"3", "1.0'3", "1.0\n",
                          "1.0\r", "1\t0", "1.0\x7f"}) {
    EXPECT_FALSE(IsSafeVersionName(bad)) << bad;
  }
}

// A new program that proves it ran: it writes its own path into "started" beside it.
std::string NewProgram() {
  std::string program = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n# ";
  program.append(300000, 'x');  // many read blocks
  return program + "\n";
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureTestApp();
    test::SetRunDirectory(runDir.path());
    oldExe = runDir.path() + "/" + Cp936ToUtf8(GetExecutableName());
    test::WriteWholeFile(oldExe, "the running program");
    env.Set("TSLY_MAKER_SERVER", server.Base());
    env.Set("TSLY_UPDATE_PUBLIC_KEY", key.KeyLine());
    program = NewProgram();
    Publish("1.0.3", program);
  }
  void TearDown() override {
    if (window) DestroyUnitWindow(*window);
    test::Flush();
    test::SetRunDirectory(std::nullopt);
  }

  // The way the maker publishes a version: the file and its signature made for that file name.
  void Publish(const std::string& name, const std::string& bytes) {
    Publish(name, bytes, key.Sign(bytes, As::Named("Tessaly" + name)));
  }
  void Publish(const std::string& name, const std::string& bytes, const std::string& signature) {
    const std::string url = server.Url("/tsly/Tessaly" + name);
    server.Put("/tsly/version1.txt", name + "|10003|" + url + Cp936ToUtf8("|修复若干问题|0"));
    server.Put("/tsly/Tessaly" + name, bytes);
    server.Put("/tsly/Tessaly" + name + ".minisig", signature);
  }

  struct Outcome {
    int ended = -1;
    std::string message;  // UTF-8
    std::string owner;    // the title of the box's window
  };

  // Loads the window and waits until the download thread ends the program or shows a message.
  Outcome RunUpdate() {
    ended = -1;
    test::MessageBoxAnswerer boxes;
    window = std::make_shared<UpdateWindow>(app.state);
    LoadWindow(window);
    test::ProcessEventsUntil([&] { return ended != -1 || !boxes.seen().empty(); });
    test::Flush();
    return Outcome{ended, boxes.LastText(), boxes.seen().empty() ? "" : boxes.seen().back().owner};
  }

  std::string Target(const std::string& name = "1.0.3") const { return runDir.path() + "/Tessaly" + name; }
  std::string Temp(const std::string& name = "1.0.3") const { return Target(name) + ".temp"; }
  bool Exists(const std::string& path) const { return fs::exists(path); }
  bool WaitStarted() const {
    return test::ProcessEventsUntil([&] { return fs::exists(runDir.path() + "/started"); });
  }

  Updater& updater() { return app.state.updater; }

  tsly::test::TempDir runDir;
  test::TestApp& app = test::NewTestApp();
  FakeMakerServer server;
  test::MinisignKey key;
  std::string oldExe;
  std::string program;
  test::RecordedProgramEnd programEnd;
  std::atomic<int>& ended = programEnd.lastCode;
  std::shared_ptr<UpdateWindow> window;
  test::ScopedEnv env;
};

TEST_F(UpdateWindowTest, AVerifiedDownloadReplacesTheProgramAndStartsIt) {
  // Parts of other versions will never be continued; other files are not the update's.
  for (const char* name : {"Tessaly1.0.1.temp", "Tessaly1.0.4.temp", "Tessaly1.0.1", "notes.temp"}) {
    test::WriteWholeFile(runDir.path() + "/" + name, name);
  }
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.ended, 0);
  ASSERT_TRUE(WaitStarted());
  EXPECT_EQ(test::ReadWholeFile(runDir.path() + "/started"), Target() + "\n");
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  struct stat st {};
  ASSERT_EQ(stat(Target().c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(Exists(Temp()));
  EXPECT_FALSE(Exists(Temp("1.0.1")));
  EXPECT_FALSE(Exists(Temp("1.0.4")));
  EXPECT_EQ(test::ReadWholeFile(Target("1.0.1")), "Tessaly1.0.1");
  EXPECT_EQ(test::ReadWholeFile(runDir.path() + "/notes.temp"), "notes.temp");
  EXPECT_FALSE(Exists(oldExe)) << "the old executable stays";
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3"), std::vector<std::string>{"bytes=0-"});
  // The signature is fetched and checked before the file itself.
  EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/tsly/version1.txt", "/tsly/Tessaly1.0.3.minisig",
                                                       "/tsly/Tessaly1.0.3"}));
  EXPECT_EQ(window->versionInfoLabel.GetText(), "版本信息：1.0.3");
  EXPECT_EQ(window->descriptionLabel.GetText(), "版本信息：修复若干问题");
  // The file is written as it comes: an encoding asked for would arrive undecoded.
  for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("Accept-Encoding"), "");
}

TEST_F(UpdateWindowTest, AServerThatCompressesWhenAskedSendsTheFileAsItIs) {
  server.Compress("/tsly/Tessaly1.0.3", FakeMakerServer::Compression::kWhenAsked);
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_TRUE(WaitStarted());
}

// After a failure the bar shows how much of the file came, no more: not the 99 of its last tick.
TEST_F(UpdateWindowTest, AFailedWindowShowsHowFarTheFileCame) {
  server.CutAfter("/tsly/Tessaly1.0.3", 123456);
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, -1);
  EXPECT_EQ(outcome.owner, Cp936ToUtf8("自动更新模块"));
  EXPECT_EQ(window->downloadProgressBar.GetPosition(), static_cast<int>(123456 * 100 / program.size()));
  EXPECT_TRUE(test::RunningTimers(*window).empty());
  EXPECT_EQ(window->updateHeadingLabel.GetText(), "更新失败，继续使用当前版本");
  DestroyUnitWindow(*window);

  // The next window fails before its download: its bar has nothing of the last one's.
  server.Remove("/tsly/version1.txt");
  window = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(window);
  const Text said = "更新失败：更新服务器返回 404";
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->updateStatusLabel.GetText() == said; }));
  test::Flush();
  EXPECT_EQ(window->downloadProgressBar.GetPosition(), 0);
}

// A download that hangs on a dripping server ends in time, and the next window starts a download
// of its own instead of following the stuck one.
TEST_F(UpdateWindowTest, AStuckDownloadEndsAndTheNextWindowStartsAfresh) {
  updater().limits.slowWindowMs = 300;
  updater().limits.slowMinBytes = 4096;
  server.Drip("/tsly/Tessaly1.0.3", 2, 20, /*withLength=*/false);
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = RunUpdate();
    EXPECT_NE(outcome.message.find(Cp936ToUtf8("下载速度过慢")), std::string::npos) << outcome.message;
    ASSERT_TRUE(test::ProcessEventsUntil([this] { return !updater().downloadRunning; }));
    EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3").size(), static_cast<size_t>(run));
    DestroyUnitWindow(*window);
  }
  EXPECT_EQ(ended, -1);
}

TEST_F(UpdateWindowTest, APartialFileIsContinuedFromItsEnd) {
  test::WriteWholeFile(Temp(), program.substr(0, 100000));
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3"), std::vector<std::string>{"bytes=100000-"});
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_TRUE(WaitStarted());
}

// An answer that announced more than it had leaves the whole file as a part; the next run finds
// nothing beyond it (416, the file as long as the part) and checks and installs it.
TEST_F(UpdateWindowTest, APartThatHoldsTheWholeFileIsCheckedAndInstalled) {
  server.AnnounceMore("/tsly/Tessaly1.0.3", 1000);
  Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, -1);
  EXPECT_NE(outcome.message.find(Cp936ToUtf8("下载未完成")), std::string::npos) << outcome.message;
  EXPECT_EQ(test::ReadWholeFile(Temp()), program);
  EXPECT_FALSE(Exists(Target()));
  DestroyUnitWindow(*window);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !updater().downloadRunning.load(); }));

  server.ClearCuts();
  outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3").back(), "bytes=" + std::to_string(program.size()) + "-");
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_FALSE(Exists(Temp()));
  EXPECT_TRUE(WaitStarted());
}

// The update under the name the program was started from: the rename puts it in the program's
// place, and nothing deletes it afterwards.
TEST_F(UpdateWindowTest, ANewVersionUnderTheProgramsOwnNameTakesItsPlace) {
  test::SetRunDirectory(runDir.path(), "Tessaly1.0.3");
  test::WriteWholeFile(Target(), "the running program");
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  ASSERT_TRUE(WaitStarted());
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_FALSE(Exists(Temp()));
}

TEST_F(UpdateWindowTest, AServerIgnoringTheRangeRestartsTheFileFromZero) {
  test::WriteWholeFile(Temp(), program.substr(0, 100000));
  server.SetRangeMode(FakeMakerServer::RangeMode::kIgnore);
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(test::ReadWholeFile(Target()), program);  // not the first 100000 bytes twice
  EXPECT_TRUE(WaitStarted());
}

TEST_F(UpdateWindowTest, ACutDownloadKeepsItsPartAndTheNextRunFinishesIt) {
  server.CutAfter("/tsly/Tessaly1.0.3", 123456);
  Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, -1);
  EXPECT_NE(outcome.message.find(Cp936ToUtf8("下载未完成")), std::string::npos) << outcome.message;
  EXPECT_FALSE(Exists(Target()));
  EXPECT_TRUE(Exists(oldExe));
  const std::string part = test::ReadWholeFile(Temp());
  EXPECT_EQ(part, program.substr(0, part.size()));
  EXPECT_GT(part.size(), 0u);

  server.ClearCuts();
  DestroyUnitWindow(*window);
  // The cut download's thread ends once its message box is answered; a window opened before that
  // would follow it instead of starting the next run.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !updater().downloadRunning.load(); }));
  outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3").back(), "bytes=" + std::to_string(part.size()) + "-");
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
}

TEST_F(UpdateWindowTest, ManyMegabytesArriveWhole) {
  std::string big = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\nexit 0\n";
  big.reserve(12u << 20);
  for (unsigned i = 0; big.size() < (12u << 20); ++i) big.push_back(static_cast<char>((i * 2654435761u) >> 24));
  Publish("1.0.3", big);
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_TRUE(test::ReadWholeFile(Target()) == big);
  EXPECT_TRUE(WaitStarted());
}

TEST_F(UpdateWindowTest, ADownloadEndingAfterTheWindowClosedStillFinishesWithoutTheWindow) {
  server.Hold("/tsly/Tessaly1.0.3");
  const test::LogWatch log;
  window = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(window);
  test::Flush();
  DestroyUnitWindow(*window);
  test::Flush();
  ASSERT_FALSE(window->IsAlive());
  EXPECT_TRUE(log.Has("更新窗口已关闭，下载在后台继续"));
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != -1; }));
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_TRUE(WaitStarted());
}

TEST_F(UpdateWindowTest, TheProgressBarMovesWhileTheFileArrives) {
  server.PauseAfter("/tsly/Tessaly1.0.3", program.size() / 2);
  window = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(window);
  // Half the file is in, the rest is held back: the window shows a share between 0 and 100.
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->downloadProgressBar.GetPosition() > 0; }));
  const int midway = window->downloadProgressBar.GetPosition();
  EXPECT_LT(midway, 100);
  EXPECT_EQ(window->fileSizeLabel.GetText(), "文件大小：" + FormatByteSize(static_cast<double>(program.size())));
  EXPECT_EQ(test::RunningTimers(*window), std::vector<int>{100});
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != -1; }));
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
}

TEST_F(UpdateWindowTest, ATempFileLongerThanTheDownloadIsDroppedAndTheNextRunStartsAfresh) {
  test::WriteWholeFile(Temp(), program + "left over from another build");
  Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, -1);
  EXPECT_NE(outcome.message.find(Cp936ToUtf8("已删除")), std::string::npos) << outcome.message;
  EXPECT_FALSE(Exists(Temp()));
  EXPECT_FALSE(Exists(Target()));
  DestroyUnitWindow(*window);
  outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
}

// A part larger than any update can be is the beginning of none: the download starts afresh.
TEST_F(UpdateWindowTest, APartLargerThanAnyUpdateIsDroppedBeforeTheDownload) {
  updater().limits.maxBytes = 1 << 20;
  test::WriteWholeFile(Temp(), std::string((1 << 20) + 1, 'x'));
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3"), std::vector<std::string>{"bytes=0-"});
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
}

// What a failed update leaves of the partial ".temp" file it found.
enum class TempAfter { kKept, kGone, kRestarted };

struct RefusalCase {
  const char* what;
  const char* message;  // part of the message shown
  bool downloads;       // whether an executable itself is asked for
  TempAfter temp = TempAfter::kKept;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class UpdateRefusal : public UpdateWindowTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void Arrange() {
    const std::string what = GetParam().what;
    if (what == "404") {
      server.Remove("/tsly/Tessaly1.0.3");
    } else if (what == "wrong signature") {
      test::MinisignKey other;
      server.Put("/tsly/Tessaly1.0.3.minisig", other.Sign(program));
    } else if (what == "garbage signature") {
      server.Put("/tsly/Tessaly1.0.3.minisig", "<html><body>Not here</body></html>");
    } else if (what == "replayed older build") {
      // An older build and its genuine signature, served under the new version's name.
      const std::string older = "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n";
      server.Put("/tsly/Tessaly1.0.3", older);
      server.Put("/tsly/Tessaly1.0.3.minisig", key.Sign(older, As::Named("Tessaly1.0.1")));
    } else if (what == "older build under its own name") {
      // The same build published honestly as what it is, with a higher number.
      Publish("1.0.1", "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n");
    } else if (what == "the running version again") {
      Publish("1.0.2", program);
    } else if (what == "a name that is no number") {
      Publish("v1.0.3", program);
    } else if (what == "signature of another file") {
      server.Put("/tsly/Tessaly1.0.3.minisig", key.Sign(program + "tampered"));
    } else if (what == "no signature") {
      server.Remove("/tsly/Tessaly1.0.3.minisig");
    } else if (what == "no public key") {
      env.Unset("TSLY_UPDATE_PUBLIC_KEY");
    } else if (what == "bad public key") {
      env.Set("TSLY_UPDATE_PUBLIC_KEY", "RWQ-not-a-key");
    } else if (what == "unwritable program directory") {
      test::SetRunDirectory(runDir.path() + "/missing/dir");
    } else if (what == "dripping file") {
      updater().limits.slowWindowMs = 300;
      updater().limits.slowMinBytes = 4096;
      server.Drip("/tsly/Tessaly1.0.3", 2, 20, /*withLength=*/false);
    } else if (what == "compressing server") {
      server.Compress("/tsly/Tessaly1.0.3", FakeMakerServer::Compression::kAlways);
    } else if (what == "dripping head") {
      updater().limits.slowWindowMs = 300;
      updater().limits.slowMinBytes = 4096;
      server.DripHead("/tsly/Tessaly1.0.3", 20);
    } else if (what == "part answer from another offset") {
      server.SetRangeMode(FakeMakerServer::RangeMode::kPartFromZero);
    }
  }
};

TEST_P(UpdateRefusal, LeavesTheProgramAsItWasAndSaysWhy) {
  const std::string partial = program.substr(0, 5000);
  test::WriteWholeFile(Temp(), partial);
  Arrange();
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, -1);
  EXPECT_NE(outcome.message.find(Cp936ToUtf8(GetParam().message)), std::string::npos) << outcome.message;
  EXPECT_FALSE(Exists(Target()));
  EXPECT_FALSE(Exists(runDir.path() + "/started"));
  EXPECT_EQ(test::ReadWholeFile(oldExe), "the running program");
  switch (GetParam().temp) {
    case TempAfter::kKept:
      EXPECT_EQ(test::ReadWholeFile(Temp()), partial);  // an incomplete file stays for later
      break;
    case TempAfter::kGone:
      EXPECT_FALSE(Exists(Temp())) << "a complete file that failed its check is kept";
      break;
    case TempAfter::kRestarted:
      EXPECT_NE(test::ReadWholeFile(Temp()).rfind("dd", 0), std::string::npos);
      break;
  }
  size_t executables = 0;
  for (const std::string& path : server.Paths()) {
    if (path != "/tsly/version1.txt" && !path.ends_with(".minisig")) ++executables;
  }
  EXPECT_EQ(executables != 0, GetParam().downloads);
  // The log and the window say it too: the heading that it failed, the status line the whole
  // text (on one line, its tooltip whole), over the window the box that belongs to it.
  const Text said = Utf8ToCp936(outcome.message);
  EXPECT_NE(LogText().find("]  " + said + "\r\n"), Text::npos) << outcome.message;
  EXPECT_EQ(window->updateStatusLabel.GetText(), said);
  const auto* status = qobject_cast<QLabel*>(test::WidgetOf(window->updateStatusLabel));
  ASSERT_NE(status, nullptr);
  // Shown whole, or cut with the whole text as its tooltip.
  EXPECT_TRUE(status->text().toStdString() == outcome.message || status->toolTip().toStdString() == outcome.message)
      << status->text().toStdString();
  EXPECT_FALSE(status->wordWrap());
  EXPECT_EQ(window->updateHeadingLabel.GetText(), "更新失败，继续使用当前版本");
  EXPECT_TRUE(test::RunningTimers(*window).empty());
  EXPECT_EQ(outcome.owner, Cp936ToUtf8("自动更新模块"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusal,
    ::testing::Values(RefusalCase{"404", "服务器返回错误", true},
                      RefusalCase{"wrong signature", "签名无效", false},
                      RefusalCase{"garbage signature", "签名格式无效", false},
                      RefusalCase{"replayed older build", "签名属于其他文件，不是Tessaly1.0.3", false},
                      RefusalCase{"older build under its own name", "版本1.0.1不比当前版本1.0.2新", false},
                      RefusalCase{"the running version again", "版本1.0.2不比当前版本1.0.2新", false},
                      RefusalCase{"a name that is no number", "不是以数字开头的版本号", false},
                      RefusalCase{"signature of another file", "签名无效", true, TempAfter::kGone},
                      RefusalCase{"no signature", "无法获取更新文件的签名", false},
                      RefusalCase{"no public key", "未设置更新公钥", false},
                      RefusalCase{"bad public key", "更新公钥(TSLY_UPDATE_PUBLIC_KEY)无效", false},
                      RefusalCase{"unwritable program directory", "无法写入", true},
                      // A server that drips, without a length, is given up on in time.
                      RefusalCase{"dripping file", "下载速度过慢", true, TempAfter::kRestarted},
                      // A head that never ends holds the download no longer than a dripping body.
                      RefusalCase{"dripping head", "下载速度过慢", true},
                      // Appended to the part, it would make a file that is neither.
                      RefusalCase{"part answer from another offset", "服务器返回错误", true},
                      // The download asks for no encoding: a compressed body is no signed file.
                      RefusalCase{"compressing server", "签名无效", true, TempAfter::kGone}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST_F(UpdateWindowTest, AnUnsafeVersionNameWritesNothingAnywhere) {
  for (const char* name : {"../escape", "sub/dir", "1.0\"3"}) {
    Publish(name, program, key.Sign(program));
    const Outcome outcome = RunUpdate();
    EXPECT_EQ(outcome.ended, -1) << name;
    EXPECT_NE(outcome.message.find(Cp936ToUtf8("版本名称无效")), std::string::npos) << outcome.message;
    DestroyUnitWindow(*window);
  }
  EXPECT_FALSE(Exists(runDir.path() + "/../escape"));
  EXPECT_FALSE(Exists(runDir.path() + "/../Tessaly../escape"));
  EXPECT_EQ(fs::directory_iterator(runDir.path())->path().filename().string(),
            fs::path(oldExe).filename().string());
  for (const std::string& path : server.Paths()) EXPECT_EQ(path, "/tsly/version1.txt");
}

TEST_F(UpdateWindowTest, ASignatureWhoseTrustedCommentIsNotAsciiVerifies) {
  server.Put("/tsly/Tessaly1.0.3.minisig",
             key.Sign(program, As::Commented("Tessaly助手 1.0.3\tfile:Tessaly1.0.3")));
  const Outcome outcome = RunUpdate();
  EXPECT_EQ(outcome.ended, 0) << outcome.message;
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_TRUE(WaitStarted());
}

TEST_F(UpdateWindowTest, AWindowOpenedDuringADownloadFollowsItInsteadOfStartingAnother) {
  test::MessageBoxAnswerer boxes;  // two downloads into one file would fail with a box each
  server.PauseAfter("/tsly/Tessaly1.0.3", program.size() / 2);
  window = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(window);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->downloadProgressBar.GetPosition() > 0; }));
  auto second = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(second);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return second->downloadProgressBar.GetPosition() > 0; }));
  EXPECT_EQ(test::RunningTimers(*second), std::vector<int>{100});
  EXPECT_EQ(second->versionInfoLabel.GetText(), "版本信息：1.0.3");
  EXPECT_TRUE(updater().downloadRunning);
  server.Release();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return ended != -1; }));
  EXPECT_EQ(test::ReadWholeFile(Target()), program);
  EXPECT_EQ(server.RangesAsked("/tsly/Tessaly1.0.3").size(), 1u);
  const std::vector<std::string> paths = server.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/tsly/version1.txt"), 1);
  EXPECT_TRUE(boxes.seen().empty()) << boxes.LastText();
  DestroyUnitWindow(*second);
  ASSERT_TRUE(test::ProcessEventsUntil([this] { return !updater().downloadRunning; }));
}

// The file is written as it comes, and never more of it than an update can be: an answer without
// a length stops there, one that announces more is refused before anything is written.
TEST_F(UpdateWindowTest, ADownloadStopsAtTheLargestUpdate) {
  for (const bool endless : {false, true}) {
    if (endless) {
      server.Endless("/tsly/Tessaly1.0.3");
    } else {
      Publish("1.0.3", program + std::string(2 << 20, 'x'));
    }
    updater().limits.maxBytes = 1 << 20;
    const Outcome outcome = RunUpdate();
    EXPECT_EQ(outcome.ended, -1) << endless;
    EXPECT_NE(outcome.message.find(Cp936ToUtf8("超出应有的大小")), std::string::npos) << outcome.message;
    EXPECT_FALSE(Exists(Temp())) << endless;
    EXPECT_FALSE(Exists(Target())) << endless;
    DestroyUnitWindow(*window);
    ASSERT_TRUE(test::ProcessEventsUntil([this] { return !updater().downloadRunning; }));
  }
}

// Nothing to download: the window and the log say why instead of a bar that stays at 0.
TEST_F(UpdateWindowTest, AVersionFileItCannotUseIsSaidInTheWindowAndTheLog) {
  const std::pair<const char*, const char*> cases[] = {
      {"no URL", "更新失败：版本信息中没有下载地址"},
      {"unreadable", "更新失败：更新服务器返回 404"},
      {"too large", "更新失败：版本信息过大"},
      {"cut off", "更新失败：无法连接更新服务器"},
  };
  for (const auto& [what, said] : cases) {
    const std::string which = what;
    if (which == "no URL") server.Put("/tsly/version1.txt", "1.0.3|10003||d|0");
    if (which == "unreadable") server.Remove("/tsly/version1.txt");
    if (which == "too large") server.Put("/tsly/version1.txt", "1.0.3|10003|u|" + std::string(100000, 'd') + "|0");
    if (which == "cut off") {
      server.Put("/tsly/version1.txt", "1.0.3|10003|u|d|0");
      server.CutAfter("/tsly/version1.txt", 8);
    }
    window = std::make_shared<UpdateWindow>(app.state);
    LoadWindow(window);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->updateStatusLabel.GetText() == said; }))
        << what << ": " << Cp936ToUtf8(window->updateStatusLabel.GetText());
    ASSERT_TRUE(test::ProcessEventsUntil([this] { return !updater().downloadRunning; }));
    test::Flush();
    EXPECT_TRUE(test::RunningTimers(*window).empty()) << what;
    EXPECT_NE(LogText().find(Text("]  ") + said + "\r\n"), Text::npos) << what;
    DestroyUnitWindow(*window);
    test::Flush();
  }
  EXPECT_TRUE(server.RangesAsked("/tsly/Tessaly1.0.3").empty());
}

TEST_F(UpdateWindowTest, ProgressShowsTheSizeAndTheShareWritten) {
  env.Unset("TSLY_MAKER_SERVER");  // no server: nothing to download, the window only shows
  window = std::make_shared<UpdateWindow>(app.state);
  LoadWindow(window);
  test::Flush();
  struct Case {
    std::int32_t offset, length;
    std::int64_t written;
    int position;
    const char* size;
  };
  const Case cases[] = {
      {400000, 600000, 700000, 70, "文件大小：585.94 KB"},
      {0, 0, 5000, 0, "文件大小："},                       // no Content-Length, nothing resumed
      {0, 2048, 2048, 100, "文件大小：2 KB"},
  };
  for (const Case& c : cases) {
    updater().downloadProgress.resumeOffset = c.offset;
    updater().downloadProgress.contentLength = c.length;
    updater().downloadProgress.written = c.written;
    window->updateProgressTimer.SetPeriod(100);
    OnUpdateProgressTimer(*window);
    test::Flush();
    EXPECT_EQ(window->downloadProgressBar.GetPosition(), c.position);
    EXPECT_EQ(window->fileSizeLabel.GetText(), c.size);
    EXPECT_EQ(test::RunningTimers(*window), c.position >= 100 ? std::vector<int>{} : std::vector<int>{100});
  }
  updater().downloadProgress.resumeOffset = 0;
  updater().downloadProgress.contentLength = 0;
  updater().downloadProgress.written = 0;
}

}  // namespace
}  // namespace tsly
