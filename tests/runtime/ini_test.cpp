#include "runtime/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "runtime/files.h"
#include "support/temp_dir.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

class IniTest : public ::testing::Test {
 protected:
  Text Path() const { return dir_.path() + "/tslyconfig.ini"; }
  void WriteRaw(const std::string& content) { std::ofstream(Path(), std::ios::binary) << content; }
  std::string Raw() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test::TempDir dir_;
};

TEST_F(IniTest, MissingFileOrKeyReadsEmpty) {
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
  WriteRaw("[General]\nautorun=1\n");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "autorun"), "");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autorun"), "1");
}

TEST_F(IniTest, WritesCreateAPrivateFileAndKeepOtherKeys) {
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autologin", "1"));
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const Text cookie = "SESSDATA=a%2Cb; bili_jct=0123abcd; DedeUserID=5";
  ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", cookie));
  ASSERT_TRUE(WriteIniValue(Path(), "cookie", "key", "0123abcd"));
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autorun", "0"));
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autologin", "0"));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "0");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autorun"), "0");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), cookie);
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "key"), "0123abcd");
  // Plain "key=value" lines, no quoting.
  EXPECT_NE(Raw().find("autologin=0"), std::string::npos) << Raw();
}

TEST_F(IniTest, ValuesKeepTheirBytesAndNamesIgnoreCase) {
  const std::vector<Text> values = {"签到\xA1\xA1成功", "\"quoted\"", "a=b=c", "x;y #z"};
  for (const Text& value : values) {
    ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", value));
    EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), value);
  }
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "COOKIE", "Cookie"), values.back());
}

TEST_F(IniTest, ALineBreakInAValueCannotAddKeys) {
  ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", "a=1\r\n[General]\r\nautologin=1"));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), "a=1");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
}

TEST_F(IniTest, AMessyFileIsReadAndNothingInItIsLostOnWrite) {
  WriteRaw(
      "stray=before any section\r\n"
      "garbage line without equals\r\n"
      "\xFF\xFE\x81 bytes outside 936\r\n"
      "[General]\r\n"
      "autologin = 1 \r\n"
      "autologin=2\r\n"
      "; a comment\r\n"
      "[cookie]\r\n"
      "cookie=SESSDATA=x; bili_jct=t\r\n"
      "key=t\xFF\r\n");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");  // the first of two
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "key"), "t\xFF");
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autorun", "1"));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autorun"), "1");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), "SESSDATA=x; bili_jct=t");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "key"), "t\xFF");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "", "stray"), "before any section");
  EXPECT_NE(Raw().find("; a comment"), std::string::npos) << Raw();
}

TEST_F(IniTest, AFileThatCannotBeReadIsNotOverwritten) {
  std::filesystem::create_directory(Path());  // a directory where the file should be
  EXPECT_FALSE(WriteIniValue(Path(), "General", "autologin", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
}

TEST_F(IniTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        WriteIniValue(Path(), "s" + ToText(t), "k" + ToText(i), ToText(t * 100 + i));
      }
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_TEXT_EQ(ReadIniValue(Path(), "s" + ToText(t), "k" + ToText(i)), ToText(t * 100 + i));
    }
  }
}

}  // namespace
}  // namespace tsly
