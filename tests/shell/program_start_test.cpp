// The program's own start, run as a process: the web engine stays unloaded until a web view needs
// it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fake_maker_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tsly {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` with `extra` added to this process's environment (an added name replaces the
// inherited one); gives its exit status.
int RunProgram(const std::string& program, const std::vector<std::string>& extra) {
  std::vector<std::string> env = extra;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : extra) replaced = replaced || added.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  // A guard against a program that never ends (a message box nobody answers), not a measure.
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 20) {
    if (waited > 120000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
