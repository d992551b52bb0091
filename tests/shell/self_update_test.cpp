// The self-replacement of the whole program, run as a process against a maker's server on
// 127.0.0.1.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fake_maker_server.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SelfUpdateTest, AForcedUpdateUnderTheProgramsOwnNameReplacesItInPlace) {
  // The running program is already called what the new version will be called: the verified file
  // takes its place by the rename alone, starts, and the old program ends with 0.
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  ASSERT_TRUE(fs::exists(build / "tessaly")) << build;
  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path run = dir.path();
  const fs::path self = run / "Tessaly1.0.3";
  fs::copy_file(build / "tessaly", self);

  test::FakeMakerServer server;
  test::MinisignKey key;
  std::string program = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n# ";
  program.append(100000, 'x');
  program += "\n";
  server.Put("/tsly/version1.txt", "1.0.3|10003|" + server.Url("/tsly/Tessaly1.0.3") + "|fixes|1");
  server.Put("/tsly/Tessaly1.0.3", program);
  server.Put("/tsly/Tessaly1.0.3.minisig", key.Sign(program));

  const std::string closed = "http://127.0.0.1:9";
  const int status = test::RunProgramWithEnvironment(
      self.string(), {"TSLY_MAIN_API_BASE=" + closed, "TSLY_LIVE_API_BASE=" + closed,
                      "TSLY_LOGIN_PAGE_URL=" + closed + "/login", "TSLY_USER_SPACE_URL=" + closed,
                      "TSLY_MAKER_SERVER=" + server.Base(), "TSLY_UPDATE_PUBLIC_KEY=" + key.KeyLine(),
                      "QT_QPA_PLATFORM=offscreen", "TSLY_WEBENGINE_MODULE="});
  EXPECT_EQ(status, 0);

  // The new program runs on after the old one ended.
  for (int i = 0; i < 500 && !fs::exists(run / "started"); ++i) usleep(20000);
  EXPECT_EQ(ReadFile(run / "started"), self.string() + "\n");
  EXPECT_EQ(ReadFile(self), program);
  EXPECT_FALSE(fs::exists(run / "Tessaly1.0.3.temp"));
  EXPECT_NE(fs::status(self).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace tsly
