/*
 * Checks the autostart-entry helpers: the .desktop path built from XDG_CONFIG_HOME or HOME, the
 * exact bytes and mode SetAutorun writes, removal by CancelAutorun, and how ReadAutorunEntry and
 * RestoreAutorunEntry put back whatever stood at the entry's path. The AutorunTest fixture points
 * XDG_CONFIG_HOME into a fresh folder under /tmp, which TearDown deletes, and places a program
 * file there. DesktopExecTest checks DesktopExecValue's quoting alone, and the last case checks
 * that SetAutorun writes that same quoted value.
 */
#include "platform/autorun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/scoped_env.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so the bytes compare exactly; a file that cannot be opened yields an empty
// string, since nothing is copied from its buffer.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary XDG_CONFIG_HOME and a program file to register; both restored afterwards.
class AutorunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the array must be writable; root_ copies the result
    // before the array goes out of scope.
    char pattern[] = "/tmp/tsly-autorun-XXXXXX";
    root_ = mkdtemp(pattern);
    // HOME goes to env_ before any case changes it, since RelativeConfigHomeIsIgnoredForHome sets
    // it through env_.
    env_.Keep("HOME");
    env_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
    // The blank in the folder name makes a path that must be quoted to stay one Exec argument, as
    // the first case's expected entry shows.
    program_ = root_ / "bin dir" / "tessaly";
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "#!/bin/sh\n";
  }
  void TearDown() override {
    fs::remove_all(root_);
  }
  fs::path Entry(const std::string& name = "tessaly") const {
    return root_ / "config" / "autostart" / (name + ".desktop");
  }

  fs::path root_;
  fs::path program_;
  test::ScopedEnv env_;
};

TEST_F(AutorunTest, SetWritesEntryAndCancelRemovesIt) {
  ASSERT_EQ(AutorunEntryPath("tessaly"), Entry().string());
  ASSERT_TRUE(SetAutorun("tessaly", program_.string(), 0));
  const std::string entry = ReadFile(Entry());
  EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=tessaly\nExec=\"" +
                       program_.string() + "\"\nTerminal=false\n");
  // Masking with perms::all drops any special bits, leaving owner read-write and group and others
  // read-only.
  EXPECT_EQ(fs::status(Entry()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // Setting it again replaces the entry and leaves no temporary file behind.
  ASSERT_TRUE(SetAutorun("tessaly", program_.string(), 0));
  EXPECT_EQ(std::distance(fs::directory_iterator(Entry().parent_path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(CancelAutorun("tessaly"));
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_TRUE(CancelAutorun("tessaly"));  // nothing left to remove is not a failure
}

TEST_F(AutorunTest, NoEntryForAMissingProgramOrABadName) {
  // A missing file, a folder and an empty path are each refused, and none of them leaves an entry
  // behind.
  EXPECT_FALSE(SetAutorun("tessaly", (root_ / "no-such-program").string(), 0));
  EXPECT_FALSE(SetAutorun("tessaly", program_.parent_path().string(), 0));  // a folder
  EXPECT_FALSE(SetAutorun("tessaly", "", 0));
  EXPECT_FALSE(fs::exists(Entry()));
  // Empty, dot and slash-holding names could place the entry outside the autostart folder, so each
  // gives an empty path and SetAutorun refuses it.
  for (const std::string name : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_EQ(AutorunEntryPath(name), "") << name;
    EXPECT_FALSE(SetAutorun(name, program_.string(), 0)) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "config" / "escape.desktop"));
}

TEST_F(AutorunTest, UnwritableAutostartFolderFailsCleanly) {
  // A plain file where the folder should be: even root cannot create the entry under it.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "not a folder";
  EXPECT_FALSE(SetAutorun("tessaly", program_.string(), 0));
  EXPECT_EQ(ReadFile(root_ / "config" / "autostart"), "not a folder");
}

// What a switch reads before it changes the entry puts the entry back exactly, whatever it was
// and whichever change was made in between.
TEST_F(AutorunTest, ReadEntryIsPutBackAsItWas) {
  enum class Kind { kAbsent, kFile, kLink };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"no entry", Kind::kAbsent}, {"an owner-only file", Kind::kFile}, {"a link", Kind::kLink}};
  const std::string oldBytes = "[Desktop Entry]\nExec=/somewhere/else\n";
  const fs::path linked = root_ / "elsewhere.desktop";
  std::ofstream(linked) << oldBytes;
  for (const Case& c : cases) {
    // Each of the three starting states is followed once by a set and once by a cancel, giving six
    // runs.
    for (const bool set : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (set ? ", then set" : ", then cancelled"));
      fs::remove_all(root_ / "config");
      fs::create_directories(Entry().parent_path());
      if (c.kind == Kind::kFile) {
        std::ofstream(Entry()) << oldBytes;
        // An owner-only mode differs from the mode SetAutorun writes, so restoring must put the
        // mode back too, not just the bytes.
        fs::permissions(Entry(), fs::perms::owner_read | fs::perms::owner_write);
      } else if (c.kind == Kind::kLink) {
        // The link points outside the autostart folder; restoring must recreate the link itself
        // rather than a copy of what it points to.
        fs::create_symlink(linked, Entry());
      }
      const std::optional<AutorunEntry> before = ReadAutorunEntry("tessaly");
      ASSERT_TRUE(before.has_value());
      ASSERT_TRUE(set ? SetAutorun("tessaly", program_.string(), 0) : CancelAutorun("tessaly"));
      ASSERT_TRUE(RestoreAutorunEntry("tessaly", *before));
      switch (c.kind) {
        case Kind::kAbsent:
          EXPECT_FALSE(fs::exists(fs::symlink_status(Entry())));
          break;
        case Kind::kFile:
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Entry())));
          EXPECT_EQ(ReadFile(Entry()), oldBytes);
          EXPECT_EQ(fs::status(Entry()).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_write);
          break;
        case Kind::kLink:
          ASSERT_TRUE(fs::is_symlink(Entry()));
          EXPECT_EQ(fs::read_symlink(Entry()), linked);
          break;
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(Entry().parent_path()), fs::directory_iterator()),
                c.kind == Kind::kAbsent ? 0 : 1);  // no temporary file left
    }
  }
  // After all six runs the link's target still holds its bytes, so neither set nor cancel wrote
  // through the link.
  EXPECT_EQ(ReadFile(linked), oldBytes);
}

// An entry that is a folder can neither be read nor removed; an autostart "folder" that is a
// file holds no entry, so there is nothing to remove.
TEST_F(AutorunTest, EntryThatIsAFolderOrUnderAFile) {
  // A folder with content stands at the entry path, so it can be neither read as an entry nor
  // removed as a file.
  fs::create_directories(Entry() / "inside");
  EXPECT_FALSE(ReadAutorunEntry("tessaly").has_value());
  EXPECT_FALSE(CancelAutorun("tessaly"));
  EXPECT_TRUE(fs::is_directory(Entry() / "inside"));

  fs::remove_all(root_ / "config");
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "not a folder";
  const std::optional<AutorunEntry> entry = ReadAutorunEntry("tessaly");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->kind, AutorunEntry::Kind::kAbsent);
  EXPECT_TRUE(CancelAutorun("tessaly"));
  EXPECT_TRUE(RestoreAutorunEntry("tessaly", *entry));
  EXPECT_EQ(ReadFile(root_ / "config" / "autostart"), "not a folder");
}

TEST_F(AutorunTest, RelativeConfigHomeIsIgnoredForHome) {
  // A relative XDG_CONFIG_HOME is treated like an unset one: both fall back to HOME's .config
  // folder.
  env_.Set("XDG_CONFIG_HOME", "relative/config");
  env_.Set("HOME", root_.string());
  EXPECT_EQ(AutorunEntryPath("tessaly"), (root_ / ".config/autostart/tessaly.desktop").string());
  env_.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(AutorunEntryPath("tessaly"), (root_ / ".config/autostart/tessaly.desktop").string());
}

struct ExecCase {
  std::string path;
  std::string exec;
};

class DesktopExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecTest, QuotesAsTheDesktopEntryRulesRequire) {
  EXPECT_EQ(DesktopExecValue(GetParam().path), GetParam().exec);
}

// The expected values are C++ literals, so each backslash in the written value appears doubled
// here; a newline in the path is written as a backslash and n, keeping the entry on one line.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExecTest,
    ::testing::Values(ExecCase{"/opt/tsly/tessaly", "\"/opt/tsly/tessaly\""},
                      ExecCase{"/home/u/my apps/tessaly", "\"/home/u/my apps/tessaly\""},
                      ExecCase{"/a\"b/t", "\"/a\\\\\"b/t\""},        // " -> \" -> \\"
                      ExecCase{"/a$HOME/t", "\"/a\\\\$HOME/t\""},     // no expansion
                      ExecCase{"/a`id`/t", "\"/a\\\\`id\\\\`/t\""},   // no command
                      ExecCase{"/a\\b/t", "\"/a\\\\\\\\b/t\""},      // one \ written as four
                      ExecCase{"/a%f/t", "\"/a%%f/t\""},              // not a field code
                      ExecCase{"/a;b|c&d/t", "\"/a;b|c&d/t\""},
                      ExecCase{"/a\nb/t", "\"/a\\nb/t\""},
                      ExecCase{"/汉字/t", "\"/汉字/t\""}));

TEST_F(AutorunTest, ProgramPathWithReservedCharactersIsWrittenQuoted) {
  // The folder name holds an apostrophe, a dollar sign and double quotes and the file name a
  // percent sign, so the Exec line only matches if SetAutorun applies DesktopExecValue's quoting.
  const fs::path odd = root_ / "it's $odd \"dir\"" / "tes%taly";
  fs::create_directories(odd.parent_path());
  std::ofstream(odd) << "x";
  ASSERT_TRUE(SetAutorun("tessaly", odd.string(), 0));
  EXPECT_NE(ReadFile(Entry()).find("\nExec=" + DesktopExecValue(odd.string()) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tsly
