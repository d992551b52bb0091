// The program's own start and end, run as a process: the web engine stays unloaded until a web
// view needs it, and the program ends when its main window closes, whatever else is open or under
// way.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bounded_wait.h"
#include "support/fake_maker_server.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` with `extra` added to this process's environment (an added name replaces the
// inherited one); gives its exit status, -1 when it died or ran past a limit (a guard against a
// program that never ends, a message box nobody answers, not a measure).
int RunProgram(const std::string& program, const std::vector<std::string>& extra) {
  return test::WaitForExit(test::SpawnProcess({program}, extra), std::chrono::seconds(120)).value_or(-1);
}

// The closed port every site address points at, so a run never reaches the internet.
std::vector<std::string> ClosedSite() {
  const std::string closed = "http://127.0.0.1:9";
  return {"TSLY_MAIN_API_BASE=" + closed, "TSLY_LIVE_API_BASE=" + closed,
          "TSLY_LOGIN_PAGE_URL=" + closed + "/login", "TSLY_USER_SPACE_URL=" + closed};
}

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

// Runs the program as installed (its web engine module beside it) with `config` as its
// configuration, until its main window has shown; gives the dynamic loader's trace of every
// library it mapped. No update server is set.
std::string StartTrace(const std::string& config) {
  const fs::path build = BuildDir();
  EXPECT_TRUE(fs::exists(build / "tessaly")) << build;
  EXPECT_TRUE(fs::exists(build / "libtessaly_webengine.so")) << build;
  test::TempDir dir;
  if (dir.path().empty()) return {};
  const fs::path run = dir.path();
  fs::copy_file(build / "tessaly", run / "tessaly");
  fs::copy_file(build / "libtessaly_webengine.so", run / "libtessaly_webengine.so");
  std::ofstream(run / "tslyconfig.ini") << config;
  fs::create_directory(run / "trace");
  std::vector<std::string> env = ClosedSite();
  env.insert(env.end(), {"TSLY_EXIT_AFTER_SHOWN=1", "LD_DEBUG=files",
                         "LD_DEBUG_OUTPUT=" + (run / "trace" / "ld").string(), "TSLY_MAKER_SERVER=",
                         "TSLY_WEBENGINE_MODULE="});
  EXPECT_EQ(RunProgram((run / "tessaly").string(), env), 0);
  std::string trace;
  for (const auto& entry : fs::directory_iterator(run / "trace")) trace += ReadFile(entry.path());
  EXPECT_NE(trace.find("libQt6Widgets.so"), std::string::npos) << "no loader trace";
  return trace;
}

const char* const kSession = "[cookie]\ncookie=SESSDATA=s; bili_jct=t\nkey=t\n";

TEST(ProgramStartTest, StartWithoutAWebViewLoadsNoWebEngine) {
  const std::string trace = StartTrace(std::string("[General]\nautologin=0\nautorun=0\n") + kSession);
  EXPECT_EQ(trace.find("libtessaly_webengine"), std::string::npos);
  EXPECT_EQ(trace.find("libQt6WebEngine"), std::string::npos);
}

// An auto-login start asks for the user's details at once, but opens no web view.
TEST(ProgramStartTest, AutoLoginStartLoadsNoWebEngine) {
  const std::string trace = StartTrace(std::string("[General]\nautologin=1\nautorun=0\n") + kSession);
  EXPECT_EQ(trace.find("libtessaly_webengine"), std::string::npos);
  EXPECT_EQ(trace.find("libQt6WebEngine"), std::string::npos);
}

// A copy of the program in a run directory of its own, signed in by its configuration, against
// `site`.
struct ProgramCopy {
  explicit ProgramCopy(const test::FakeSite& site) {
    fs::copy_file(BuildDir() / "tessaly", fs::path(dir.path()) / "tessaly");
    std::ofstream(fs::path(dir.path()) / "tslyconfig.ini")
        << "[General]\nautologin=1\n[cookie]\ncookie=SESSDATA=s; bili_jct=t; DedeUserID=1\nkey=t\n";
    env = {"TSLY_MAIN_API_BASE=" + site.MainBase(), "TSLY_LIVE_API_BASE=" + site.LiveBase(),
           "TSLY_USER_SPACE_URL=" + site.SpaceUrl(), "TSLY_LOGIN_PAGE_URL=http://127.0.0.1:9/login",
           "TSLY_MAKER_SERVER=", "TSLY_WEBENGINE_MODULE="};
  }
  std::string Path() const { return (fs::path(dir.path()) / "tessaly").string(); }
  test::TempDir dir;
  std::vector<std::string> env;
};

// The message loop ends (as it does for start-up measurements) while the user-information fetch
// is still asking the site: the program ends with 0, without tearing down what the fetch uses.
TEST(ProgramEndTest, TheLoopEndingWithAFetchUnderWayEndsTheProgramCleanly) {
  ASSERT_TRUE(fs::exists(BuildDir() / "tessaly"));
  test::FakeSite site;
  ProgramCopy program(site);
  program.env.insert(program.env.end(), {"TSLY_EXIT_AFTER_SHOWN=1", "QT_QPA_PLATFORM=offscreen"});
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(RunProgram(program.Path(), program.env), 0) << "run " << run;
  }
  EXPECT_GT(site.RequestCount(), 0u) << "no fetch was under way";
}

// On a desktop with a window manager: the gift bag open and its fetch waiting for the site, the
// main window closed by the window manager (a taskbar's close, `wmctrl -c`). The program ends
// at once with 0; it does not live on without a window of its own.
TEST(ProgramEndTest, ClosingTheMainWindowByTheWindowManagerEndsTheProgramWithAFetchWaiting) {
  ASSERT_TRUE(fs::exists(BuildDir() / "tessaly"));
  test::XSession desktop;
  ASSERT_FALSE(desktop.display().empty()) << "no Xvfb to run an X server with";
  ASSERT_TRUE(desktop.StartWindowManager()) << "openbox did not start";
  test::FakeSite site;
  test::FakeAnswer waiting = site.Answer("live", "/xlive/web-room/v1/gift/bag_list");
  waiting.delayMs = 60000;
  site.SetAnswer("live", "/xlive/web-room/v1/gift/bag_list", waiting);
  ProgramCopy program(site);
  std::vector<std::string> env = program.env;
  for (const std::string& entry : desktop.ChildEnv()) env.push_back(entry);
  const pid_t pid = test::SpawnProcess({program.Path()}, env);
  ASSERT_GT(pid, 0);

  test::XClient x(desktop.display());
  test::XWindow main = 0;
  ASSERT_TRUE(test::WaitUntil([&] { return (main = x.FindManaged(test::U8(u8"Tessaly助手"))) != 0; }));
  // Signed in by its configuration, it shows the console page: its gift bag button, clicked.
  // A click that comes while the window still plays its opening or shows another page is lost:
  // the user clicks again (a second click only brings the open gift bag to the front).
  bool opened = false;
  for (int click = 0; click < 10 && !opened; ++click) {
    const test::XRect at = x.Geometry(main);
    x.MoveMouse(at.x + 936 + 52, at.y + 48 + 23 + 16);
    x.LeftButton(true);
    x.LeftButton(false);
    for (int i = 0; i < 200 && !opened; ++i) {
      opened = x.FindManaged(test::U8(u8"直播间礼物背包")) != 0;
      if (!opened) usleep(10000);
    }
  }
  ASSERT_TRUE(opened);
  ASSERT_TRUE(test::WaitUntil([&] { return !site.RequestsTo("live", "/xlive/web-room/v1/gift/bag_list").empty(); }));

  x.CloseByWindowManager(main);
  EXPECT_EQ(test::WaitForExit(pid, std::chrono::seconds(10)), std::optional<int>(0));
}

TEST(ProgramStartTest, AForcedUpdateUnderTheProgramsOwnNameReplacesItInPlace) {
  // The running program is already called what the new version will be called: the verified file
  // takes its place by the rename alone, starts, and the old program ends with 0.
  ASSERT_TRUE(fs::exists(BuildDir() / "tessaly"));
  test::TempDir dir;
  const fs::path run = dir.path();
  const fs::path self = run / "Tessaly1.0.3";
  fs::copy_file(BuildDir() / "tessaly", self);

  test::FakeMakerServer server;
  test::MinisignKey key;
  std::string program = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n# ";
  program.append(100000, 'x');
  program += "\n";
  const std::string url = server.Url("/tsly/Tessaly1.0.3");
  server.Put("/tsly/version1.txt", "1.0.3|10003|" + url + "|fixes|1");
  server.Put("/tsly/Tessaly1.0.3", program);
  server.Put("/tsly/Tessaly1.0.3.minisig", key.Sign(program));

  std::vector<std::string> env = ClosedSite();
  env.insert(env.end(), {"TSLY_MAKER_SERVER=" + server.Base(), "TSLY_UPDATE_PUBLIC_KEY=" + key.KeyLine(),
                         "QT_QPA_PLATFORM=offscreen", "TSLY_WEBENGINE_MODULE="});
  EXPECT_EQ(RunProgram(self.string(), env), 0);

  for (int i = 0; i < 500 && !fs::exists(run / "started"); ++i) usleep(20000);
  EXPECT_EQ(ReadFile(run / "started"), self.string() + "\n");
  EXPECT_EQ(ReadFile(self), program);
  EXPECT_FALSE(fs::exists(run / "Tessaly1.0.3.temp"));
  EXPECT_NE(fs::status(self).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace tsly
