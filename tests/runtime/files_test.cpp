/*
 * Tests runtime/files.h, whose functions take Text paths in code page 936 and store them on disk
 * under UTF-8 names. The helpers here use stat, fstream, chmod and directory_iterator directly, so
 * results are checked against the raw file system without going through the module. The tests
 * cover whole-file reads and writes, owner-only 0600 modes, atomic replacement, open modes for
 * resumed downloads, rename, delete and attributes, and the run directory and executable name. Two
 * tests spawn a copy of this test binary with a gtest filter, so the filtered test runs in a
 * process whose path 936 cannot spell, or whose file is renamed over.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "support/test_run_directory.h"
#include "support/text_printing.h"

// The process environment, handed to posix_spawn so spawned copies of this binary inherit it.
extern char** environ;

namespace tsly {
namespace {

namespace fs = std::filesystem;

// Keeps the permission and special bits (07777). A failed stat yields 0, which matches no mode the
// tests expect.
mode_t ModeOf(const std::string& osPath) {
  struct stat st {};
  return stat(osPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Returns the raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadOs(const std::string& osPath) {
  std::ifstream in(osPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// chmod after writing sets the exact mode regardless of the process umask.
void WriteOs(const std::string& osPath, const std::string& content, mode_t mode) {
  std::ofstream(osPath, std::ios::binary) << content;
  chmod(osPath.c_str(), mode);
}

// directory_iterator skips "." and "..", so the count is the number of real entries.
int EntriesIn(const std::string& dir) {
  return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class FilesTest : public ::testing::Test {
 protected:
  // Clears any run-directory override a test set, so it cannot leak into the following tests.
  void TearDown() override { test::SetRunDirectory(std::nullopt); }
  // A fresh temporary directory for each test; its path is in OS (UTF-8) form.
  test::TempDir dir_;
};

TEST_F(FilesTest, NamesIn936ReachTheDiskAsUtf8) {
  const Text path = dir_.path() + "/2019年7月28日9时5分3秒tsly.txt";
  ASSERT_TRUE(FileWriteAll(path, "log"));
  // The u8 literal gives the UTF-8 bytes of the same name; reading the file through it proves the
  // 936 path was converted on the way to disk.
  const std::string osName =
      reinterpret_cast<const char*>(u8"2019年7月28日9时5分3秒tsly.txt");
  EXPECT_EQ(ReadOs(dir_.path() + "/" + osName), "log");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(FileGetSize(path), 3);
}

TEST_F(FilesTest, ReadsAndWritesWholeContentWithZeroBytes) {
  const Text path = dir_.path() + "/a.bin";
  // The explicit length 4 keeps the embedded zero byte and 0xFF that a C-string constructor would
  // cut off.
  const Bytes content("a\0b\xFF", 4);
  ASSERT_TRUE(FileWriteAll(path, content));
  EXPECT_EQ(ReadOs(path), content);
  ASSERT_TRUE(FileWriteAll(path, "x"));  // replaces, never appends
  EXPECT_EQ(ReadOs(path), "x");
  EXPECT_FALSE(FileExists(dir_.path() + "/absent"));
  // A missing file reports size -1 rather than 0, so "absent" and "empty" stay distinct.
  EXPECT_EQ(FileGetSize(dir_.path() + "/absent"), -1);
  // Missing parent directories are not created, so the write fails.
  EXPECT_FALSE(FileWriteAll(dir_.path() + "/no/such/dir/file", "x"));
}

TEST_F(FilesTest, OwnerOnlyFilesAreCreatedAndKept0600) {
  const std::string fresh = dir_.path() + "/fresh.txt";
  // The third argument asks for owner-only content; a new file gets 0600.
  ASSERT_TRUE(FileWriteAll(fresh, "cookie", true));
  EXPECT_EQ(ModeOf(fresh), 0600u);
  // An existing world-readable file is narrowed when private content goes in.
  const std::string old = dir_.path() + "/old.txt";
  // 0644 is set first, so the following write has to narrow an existing file's mode, not just
  // create one.
  WriteOs(old, "x", 0644);
  ASSERT_TRUE(FileWriteAll(old, "cookie", true));
  EXPECT_EQ(ModeOf(old), 0600u);
  EXPECT_EQ(ReadOs(old), "cookie");
}

TEST_F(FilesTest, AtomicReplaceLeavesOnlyTheNewFile) {
  const std::string target = dir_.path() + "/tslyconfig.ini";
  // Without an existing target, the private flag gives the new file 0600.
  ASSERT_TRUE(FileReplaceAtomically(target, "new", true));
  EXPECT_EQ(ReadOs(target), "new");
  EXPECT_EQ(ModeOf(target), 0600u);

  const std::string shared = dir_.path() + "/shared.txt";
  WriteOs(shared, "old", 0640);
  // With false, the replaced file keeps its previous mode, 0640.
  ASSERT_TRUE(FileReplaceAtomically(shared, "newer", false));
  EXPECT_EQ(ReadOs(shared), "newer");
  EXPECT_EQ(ModeOf(shared), 0640u);
  // The two entries are tslyconfig.ini and shared.txt.
  EXPECT_EQ(EntriesIn(dir_.path()), 2);  // no temporary file left behind

  // The replace fails in a missing directory, and the entry count stays at 2, so a failed replace
  // leaves no temporary file either.
  EXPECT_FALSE(FileReplaceAtomically(dir_.path() + "/missing/x.ini", "x", true));
  EXPECT_EQ(EntriesIn(dir_.path()), 2);
}

TEST_F(FilesTest, OpenModesCreateEmptyOrKeepForAResumedDownload) {
  const Text path = dir_.path() + "/Tessaly1.0.3.temp";
  {
    FileHandle file = FileOpen(path, FileMode::kKeepContent);  // creates a missing file
    ASSERT_TRUE(file.IsOpen());
    // Seeking to the end before writing makes the second open append after "part1" instead of
    // overwriting it.
    ASSERT_TRUE(FileSeekToEnd(file));
    ASSERT_TRUE(FileWriteBytes(file, "part1"));
  }
  {
    FileHandle file = FileOpen(path, FileMode::kKeepContent);
    ASSERT_TRUE(FileSeekToEnd(file));
    ASSERT_TRUE(FileWriteBytes(file, "part2"));
    // After Close the handle reports not open and further writes fail.
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(FileWriteBytes(file, "late"));
  }
  EXPECT_EQ(ReadOs(path), "part1part2");
  {
    // kCreateOrEmpty truncates the existing "part1part2" before writing.
    FileHandle file = FileOpen(path, FileMode::kCreateOrEmpty);
    ASSERT_TRUE(FileWriteBytes(file, "x"));
  }
  EXPECT_EQ(ReadOs(path), "x");
  EXPECT_FALSE(FileOpen(dir_.path() + "/no/dir/f", FileMode::kCreateOrEmpty).IsOpen());
}

TEST_F(FilesTest, RenameDeleteAndAttributes) {
  const Text from = dir_.path() + "/a.temp";
  const Text to = dir_.path() + "/a";
  ASSERT_TRUE(FileWriteAll(from, "new"));
  ASSERT_TRUE(FileWriteAll(to, "old"));
  // The rename replaces an existing target file.
  ASSERT_TRUE(FileRename(from, to));
  EXPECT_EQ(ReadOs(to), "new");
  EXPECT_FALSE(FileExists(from));

  // 0444 makes the file read-only before the attributes are reset.
  chmod(to.c_str(), 0444);
  // Attributes 0 yield 0644, giving the owner write permission back.
  ASSERT_TRUE(FileSetAttributes(to, 0));
  EXPECT_EQ(ModeOf(to), 0644u);
  ASSERT_TRUE(FileSetExecutable(to));
  EXPECT_EQ(ModeOf(to), 0755u);

  EXPECT_TRUE(FileDelete(to));
  // The second delete fails because the file is already gone; the rename fails because its source
  // no longer exists.
  EXPECT_FALSE(FileDelete(to));
  EXPECT_FALSE(FileRename(from, to));
}

TEST_F(FilesTest, RunDirectoryIsTheExecutablesDirectory) {
  char buffer[PATH_MAX];
  // readlink does not add a terminating zero, so only n bytes of the buffer are used.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const fs::path exe(std::string(buffer, static_cast<size_t>(n)));
  // The run directory is the 936 form of the executable's parent directory.
  EXPECT_TEXT_EQ(GetRunDirectory(), Utf8ToCp936(exe.parent_path().string()));
  // No trailing slash, so callers join with "/" + name as the checks below do.
  EXPECT_NE(GetRunDirectory().back(), '/');
  EXPECT_TEXT_EQ(GetExecutableName(), Utf8ToCp936(exe.filename().string()));
  // Converting the joined 936 text back must give the exact OS path of the executable.
  EXPECT_EQ(ToOsPath(GetRunDirectory() + "/" + GetExecutableName()), exe.string());
}

TEST_F(FilesTest, RunDirectoryWithChineseName) {
  const std::string osDir = dir_.path() + reinterpret_cast<const char*>(u8"/程序");
  fs::create_directory(osDir);
  // The override takes the OS (UTF-8) path, while GetRunDirectory returns it as 936 text.
  test::SetRunDirectory(osDir);
  EXPECT_TEXT_EQ(GetRunDirectory(), dir_.path() + "/程序");
  ASSERT_TRUE(FileWriteAll(GetRunDirectory() + "/tslyconfig.ini", "x"));
  EXPECT_EQ(ReadOs(osDir + "/tslyconfig.ini"), "x");
}

TEST_F(FilesTest, RunDirectoryThat936CannotShowStillReachesTheRealDirectory) {
  // U+2022 has no code page 936 form: the text shows "?", the files land in the real directory.
  const std::string osDir = dir_.path() + "/run\xE2\x80\xA2" "dir";
  fs::create_directory(osDir);
  test::SetRunDirectory(osDir);
  // The character with no 936 form shows as "?" in the returned text.
  EXPECT_TEXT_EQ(GetRunDirectory(), dir_.path() + "/run?dir");
  const Text config = GetRunDirectory() + "/tslyconfig.ini";
  EXPECT_FALSE(FileExists(config));
  // The text path contains "?", yet the file must land in the real directory. ToOsPath therefore
  // has to map the run-directory part back to its OS name rather than convert the "?" text.
  ASSERT_TRUE(FileReplaceAtomically(config, "[General]", true));
  EXPECT_TRUE(FileExists(config));
  EXPECT_EQ(ReadOs(osDir + "/tslyconfig.ini"), "[General]");
  // No directory with a literal "?" in its name was created.
  EXPECT_FALSE(fs::exists(dir_.path() + "/run?dir"));
}

// Holds wherever this program runs; the next test runs it from names that 936 cannot show.
TEST(RunLocation, TheProgramFindsItselfUnderItsRunDirectory) {
  // In the spawned copy, this path is made from names that 936 cannot spell, yet it must still
  // lead to the running file.
  const Text self = GetRunDirectory() + "/" + GetExecutableName();
  EXPECT_TRUE(FileExists(self)) << test::Describe(self);
  EXPECT_GT(FileGetSize(self), 0);
}

TEST_F(FilesTest, AProgramWithNames936CannotShowFindsItself) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const std::string osDir = dir_.path() + "/run\xE2\x80\xA2";
  const std::string osExe = osDir + "/tests\xE2\x80\xA2";
  fs::create_directory(osDir);
  // Both the directory and the copied executable carry a character with no 936 form.
  fs::copy_file(std::string(buffer, static_cast<size_t>(n)), osExe);
  // Started by its OS name: that name has no 936 spelling to hand to RunProgram.
  std::string filter = "--gtest_filter=RunLocation.*";
  char* argv[] = {const_cast<char*>(osExe.c_str()), filter.data(), nullptr};
  pid_t pid = 0;
  // The copy is started by its OS path and inherits this process's environment unchanged.
  ASSERT_EQ(posix_spawn(&pid, osExe.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Exit status 0 means the filtered RunLocation tests passed in the child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs in a copy of this program (below), as a new version renamed over it would: once the
// rename is done, /proc/self/exe names the old file "… (deleted)", yet the program is still
// called what it was started as, and that name reaches the new file.
TEST(ReplacedProgram, KeepsTheNameItStartedUnder) {
  // Only the parent test below sets this variable, so running the suite normally never renames a
  // file over the test binary.
  if (std::getenv("TSLY_TEST_REPLACE_SELF") == nullptr) GTEST_SKIP() << "renames a file over the program";
  const Text name = GetExecutableName();
  const Text self = GetRunDirectory() + "/" + name;
  ASSERT_TRUE(FileWriteAll(self + ".new", "the new version"));
  // Renames a new file over the running executable, as an update would.
  ASSERT_TRUE(FileRename(self + ".new", self));
  EXPECT_TEXT_EQ(GetExecutableName(), name);
  // Reading through the name shows the path now reaches the new file.
  EXPECT_EQ(ReadOs(ToOsPath(GetRunDirectory() + "/" + GetExecutableName())), "the new version");
}

TEST_F(FilesTest, AProgramReplacedUnderItsOwnNameKeepsThatName) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  // A copy with its own name in the temporary directory, so the replacement cannot touch the real
  // test binary.
  const std::string osExe = dir_.path() + "/Tessaly1.0.3";
  fs::copy_file(std::string(buffer, static_cast<size_t>(n)), osExe);
  std::string filter = "--gtest_filter=ReplacedProgram.*";
  char* argv[] = {const_cast<char*>(osExe.c_str()), filter.data(), nullptr};
  // The environment is copied as pointers, the replace variable is added, and a null pointer ends
  // the array, as posix_spawn requires.
  std::vector<char*> env;
  for (char** variable = environ; *variable != nullptr; ++variable) env.push_back(*variable);
  std::string replace = "TSLY_TEST_REPLACE_SELF=1";
  env.push_back(replace.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, osExe.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent sees the copy's file replaced by the content the child wrote.
  EXPECT_EQ(ReadOs(osExe), "the new version");
}

}  // namespace
}  // namespace tsly
