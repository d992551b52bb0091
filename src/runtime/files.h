#pragma once
// Files and the program's own location. Paths are code page 936 texts; they reach the OS as UTF-8.
#include <string>
#include <vector>

#include "runtime/text.h"

namespace tsly {

// Where the program keeps its files and what it is called: the directory and the file name the
// program was started from (taken once, as it starts), unless a subclass has installed itself in
// their place, so that a caller can keep them in a directory of its own.
class RunDirectory {
 public:
  virtual ~RunDirectory() = default;
  // As the OS spells it (UTF-8), without a trailing "/" ("/" alone for the root).
  virtual std::string OsPath() const;
  // The program's file name as the OS spells it: still the name it started under once a new
  // version has been renamed over it.
  virtual std::string ExecutableName() const;

 protected:
  // `directory` answers GetRunDirectory and ToOsPath from now on, on every thread, until another
  // is installed; nullptr gives the executable's directory back. It must outlive its use.
  static void Install(const RunDirectory* directory);
};

// The run directory, without a trailing "/".
Text GetRunDirectory();
// The running executable's file name, as it was started.
Text GetExecutableName();

// The path as the OS spells it (UTF-8). A path under the run directory reaches the real
// directory even when its name holds characters that code page 936 cannot show; so does
// GetRunDirectory() + "/" + GetExecutableName() reach the executable.
std::string ToOsPath(const Text& path);

bool FileExists(const Text& path);           // a regular file or a directory
long long FileGetSize(const Text& path);     // -1 when absent
// Creates or empties the file and writes `bytes`. `ownerOnly` creates it (and keeps it) 0600.
bool FileWriteAll(const Text& path, const Bytes& bytes, bool ownerOnly = false);
// Writes a temporary file beside `path`, then renames it over `path`: a reader sees the old or
// the new content, never a part. The result is 0600 when `ownerOnly`, else a new file is 0644
// and an old file's mode is kept.
bool FileReplaceAtomically(const Text& path, const Bytes& bytes, bool ownerOnly);
bool FileDelete(const Text& path);
// The names of the regular files in `directory`; none when it cannot be read.
std::vector<Text> FileNamesIn(const Text& directory);
bool FileRename(const Text& from, const Text& to);  // replaces `to`
// The attribute value 0 clears read-only: the owner may write the file again.
bool FileSetAttributes(const Text& path, int attributes);
bool FileSetExecutable(const Text& path);  // adds the run bits where the read bits are

// An open file for writing in pieces (the resumable download).
enum class FileMode { kCreateOrEmpty = 4, kKeepContent = 5 };
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  bool SeekToEnd();
  bool WriteBytes(const Bytes& bytes);
  void Close();

 private:
  friend FileHandle FileOpen(const Text& path, FileMode mode);
  int fd_ = -1;
};
// Opens for writing; kKeepContent creates a missing file too. Check IsOpen().
FileHandle FileOpen(const Text& path, FileMode mode);
inline bool FileSeekToEnd(FileHandle& file) { return file.SeekToEnd(); }
inline bool FileWriteBytes(FileHandle& file, const Bytes& bytes) { return file.WriteBytes(bytes); }

}  // namespace tsly
