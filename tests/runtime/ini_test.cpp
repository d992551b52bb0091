/*
 * Tests ReadIniValue, WriteIniValue and IniFile::Load from runtime/ini.h on tslyconfig.ini in a
 * fresh temporary directory, checking results against the raw bytes through fstreams. Reads return
 * empty text for a missing file, section or key. Writes must change only their own line, keep
 * every other byte (comments, odd lines, CRLF, byte-order mark), and create the file with mode
 * 0600. The limit tests show that a file over kMaxIniFileBytes is neither read nor rewritten and
 * that a write which would pass the limit is refused. Other tests show that line breaks in values
 * cannot add keys and that concurrent writers lose no key.
 */
#include "runtime/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "runtime/files.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"
#include "support/text_printing.h"

namespace tsly {
namespace {

class IniTest : public ::testing::Test {
 protected:
  Text Path() const { return dir_.path() + "/tslyconfig.ini"; }
  // Writes bytes exactly as given, bypassing the module, to set up files it did not produce.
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
  // The key exists, but only in another section, so the read is empty.
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "autorun"), "");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autorun"), "1");
}

TEST_F(IniTest, WritesCreateAPrivateFileAndKeepOtherKeys) {
  // The file does not exist yet; the first write creates it.
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autologin", "1"));
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A value containing '=', ';', '%' and blanks must come back unchanged.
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
  // The values hold bytes above 0x7F, quotes, '=', ';' and '#'; each must be stored and read back
  // byte for byte.
  const std::vector<Text> values = {"签到\xA1\xA1成功", "\"quoted\"", "a=b=c", "x;y #z"};
  for (const Text& value : values) {
    ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", value));
    EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), value);
  }
  // Section and key names match regardless of case; the value is the last one written in the loop.
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "COOKIE", "Cookie"), values.back());
}

TEST_F(IniTest, ALineBreakInAValueCannotAddKeys) {
  // The value contains CRLF followed by text shaped like a section header and a key.
  ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", "a=1\r\n[General]\r\nautologin=1"));
  // Only "a=1" comes back: the value is cut at its first line break, and no [General] autologin
  // key appears.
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
  // A byte outside 936 in a value survives as it is.
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "key"), "t\xFF");
  ASSERT_TRUE(WriteIniValue(Path(), "General", "autorun", "1"));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autorun"), "1");
  // The blanks around "= 1 " are trimmed on reading, and the earlier line still wins after the
  // write.
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "cookie"), "SESSDATA=x; bili_jct=t");
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "cookie", "key"), "t\xFF");
  // An empty section name addresses the keys before the first header.
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "", "stray"), "before any section");
  EXPECT_NE(Raw().find("; a comment"), std::string::npos) << Raw();
}

// A write changes its key's line, or adds one line (and a section header when there is none);
// every other byte of the file stays, line endings included.
TEST_F(IniTest, AWriteChangesOnlyItsOwnLine) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  };
  // New lines follow the file's line endings, CRLF or LF, and use LF when there is no break to
  // copy. A new key goes right after its section's last key, before any blank lines. A rewritten
  // line takes the writer's spelling, so "  Key = a" becomes "key=b", while the "[COOKIE]" header
  // stays.
  const Case cases[] = {
      {"comment at the end, CRLF", "[General]\r\nautologin=0\r\n; note\r\n", "General", "autologin",
       "1", "[General]\r\nautologin=1\r\n; note\r\n"},
      {"line without equals, blanks in values",
       "[General]\r\nautologin = 1 \r\nno equals\r\n[cookie]\r\ncookie= a b \r\n", "cookie", "key", "k",
       "[General]\r\nautologin = 1 \r\nno equals\r\n[cookie]\r\ncookie= a b \r\nkey=k\r\n"},
      {"zero byte", "[General]\nautologin=0\n\0junk\xFF\n[cookie]\nkey=t\n"s, "General", "autologin",
       "1", "[General]\nautologin=1\n\0junk\xFF\n[cookie]\nkey=t\n"s},
      {"new section after a last line without a break", "[General]\r\nautologin=1", "cookie", "key",
       "t", "[General]\r\nautologin=1\r\n[cookie]\r\nkey=t\r\n"},
      {"new key under a header that ends the file", "[cookie]", "cookie", "key", "t",
       "[cookie]\nkey=t\n"},
      {"new key before the blank lines", "[General]\r\nautologin=1\r\n\r\n[cookie]\r\nkey=t\r\n",
       "General", "autorun", "1", "[General]\r\nautologin=1\r\nautorun=1\r\n\r\n[cookie]\r\nkey=t\r\n"},
      {"the first of two equal keys", "[cookie]\nkey=a\nkey=b\n", "cookie", "key", "c",
       "[cookie]\nkey=c\nkey=b\n"},
      {"names in another case", "[COOKIE]\n  Key = a\n", "cookie", "key", "b", "[COOKIE]\nkey=b\n"},
      {"section written twice", "[General]\nautologin=1\n[cookie]\nkey=t\n[General]\nautorun=0\n",
       "General", "autorun", "1", "[General]\nautologin=1\n[cookie]\nkey=t\n[General]\nautorun=1\n"},
      {"byte-order mark", "\xEF\xBB\xBF[General]\r\nautologin=0\r\n", "General", "autologin", "1",
       "\xEF\xBB\xBF[General]\r\nautologin=1\r\n"},
      {"key before any section", "stray=1\n[General]\n", "", "stray", "2", "stray=2\n[General]\n"},
      {"new key before any section", "\xEF\xBB\xBF[General]\n", "", "stray", "1",
       "\xEF\xBB\xBFstray=1\n[General]\n"},
      {"a value with blanks of its own", "[cookie]\r\nkey=a\r\n", "cookie", "cookie", "x; y",
       "[cookie]\r\nkey=a\r\ncookie=x; y\r\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own file content, overwriting the previous case's.
    WriteRaw(c.before);
    ASSERT_TRUE(WriteIniValue(Path(), c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(Raw(), c.after) << c.what;
    // Each written value must also read back through the module.
    EXPECT_TEXT_EQ(ReadIniValue(Path(), c.section, c.key), c.value) << c.what;
  }
}

TEST_F(IniTest, AnOversizedFileIsNeitherReadNorRewritten) {
  // The file is 22 bytes of keys, ";" and "\n" around kMaxIniFileBytes x's, so it is 24 bytes over
  // the limit.
  const std::string huge = "[General]\nautologin=1\n;" + std::string(kMaxIniFileBytes, 'x') + "\n";
  WriteRaw(huge);
  // Load reports the oversize state instead of reading, so the read below is empty and the write
  // is refused.
  EXPECT_EQ(IniFile::Load(Path()).state(), IniFile::State::kTooLarge);
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
  EXPECT_FALSE(WriteIniValue(Path(), "General", "autologin", "0"));
  EXPECT_TRUE(Raw() == huge);
  // Up to the limit it is an ordinary file.
  WriteRaw("[General]\nautologin=1\n;" + std::string(kMaxIniFileBytes - 24, 'x') + "\n");
  EXPECT_EQ(IniFile::Load(Path()).state(), IniFile::State::kRead);
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");
}

// A write is refused when the file would become too large to be read back, and the file stays as
// it was; a write that fills it to the limit exactly is kept and reads back.
TEST_F(IniTest, AWriteThatWouldMakeTheFileUnreadableIsRefused) {
  WriteRaw("[General]\nautologin=1\n");
  const std::string before = Raw();
  // "[cookie]\n" and "cookie=" + value + "\n" after the 22 bytes already there.
  const long long room = kMaxIniFileBytes - 22 - 9 - 7 - 1;
  // One byte more than the room would leave the file unreadable, so the write is refused and the
  // file is unchanged.
  EXPECT_FALSE(WriteIniValue(Path(), "cookie", "cookie", std::string(room + 1, 'x')));
  EXPECT_TRUE(Raw() == before);
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");
  EXPECT_FALSE(WriteIniValue(Path(), "cookie", "cookie", std::string(1100 * 1000, 'x')));
  EXPECT_TRUE(Raw() == before);

  ASSERT_TRUE(WriteIniValue(Path(), "cookie", "cookie", std::string(room, 'x')));
  EXPECT_EQ(static_cast<long long>(Raw().size()), kMaxIniFileBytes);
  EXPECT_EQ(ReadIniValue(Path(), "cookie", "cookie").size(), static_cast<size_t>(room));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "1");
  // Full: a key more is refused, a shorter value for a key there is not.
  EXPECT_FALSE(WriteIniValue(Path(), "General", "autorun", "1"));
  // Shrinking the existing value to "a=1" frees room, and the key refused just before now fits.
  EXPECT_TRUE(WriteIniValue(Path(), "cookie", "cookie", "a=1"));
  EXPECT_TRUE(WriteIniValue(Path(), "General", "autorun", "1"));
}

TEST_F(IniTest, AFileThatCannotBeReadIsNotOverwritten) {
  // A directory at the file's path cannot be loaded, so the write must fail without replacing it.
  std::filesystem::create_directory(Path());  // a directory where the file should be
  EXPECT_FALSE(WriteIniValue(Path(), "General", "autologin", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_TEXT_EQ(ReadIniValue(Path(), "General", "autologin"), "");
}

TEST_F(IniTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::thread> writers;
  // 8 threads each write 10 keys into their own section s0..s7, with value t*100+i; for example
  // t=3, i=4 stores "304".
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        // The return value is ignored. Lost writes show in the final check, for example if two
        // writers loaded the same old file and the later save dropped the earlier one's key.
        WriteIniValue(Path(), "s" + ToText(t), "k" + ToText(i), ToText(t * 100 + i));
      }
    });
  }
  // Bounded join, so a writer that hangs fails the test instead of stalling it.
  for (auto& w : writers) test::JoinWithin(w, "a writer");
  for (int t = 0; t < 8; ++t) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_TEXT_EQ(ReadIniValue(Path(), "s" + ToText(t), "k" + ToText(i)), ToText(t * 100 + i));
    }
  }
}

}  // namespace
}  // namespace tsly
