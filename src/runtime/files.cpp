/*
 * Maps code page 936 paths onto the UTF-8 paths the OS takes and runs file operations on them
 * through POSIX calls. Every path-taking operation goes through ToOsPath. ToOsPath asks the
 * installed RunDirectory, or when none is installed a default one built on the executable path
 * read once from /proc/self/exe. FileHandle owns one descriptor, moves it on transfer and closes
 * it when destroyed.
 */
#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/codepage.h"

namespace tsly {
namespace {

std::atomic<const RunDirectory*> installedRunDirectory{nullptr};  // nullptr: the executable's

// The path the program was started from. Read once: after an update renames its new file over
// the program, /proc/self/exe names the old file "… (deleted)".
const std::string& ExecutablePath() {
  static const std::string path = [] {
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    // readlink adds no terminating NUL, so n bounds the string; a failure leaves it empty.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

// Taken as the program starts, before anything can rename it.
[[maybe_unused]] const std::string& startPath = ExecutablePath();

const RunDirectory& InstalledRunDirectory() {
  // Never deleted, so a thread still running during static destruction finds it alive.
  static const RunDirectory* const executables = new RunDirectory();  // for a late worker too
  const RunDirectory* installed = installedRunDirectory.load();
  return installed ? *installed : *executables;
}

bool WriteWhole(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked; the loop resumes after them and retries on EINTR.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Text GetRunDirectory() {
  const std::string os = InstalledRunDirectory().OsPath();
  // "/" alone would end in the separator; the root is then the empty text, so that
  // GetRunDirectory() + "/" + name still names the file.
  return os == "/" ? Text() : Utf8ToCp936(os);
}

Text GetExecutableName() { return Utf8ToCp936(InstalledRunDirectory().ExecutableName()); }

std::string RunDirectory::ExecutableName() const {
  const std::string& path = ExecutablePath();
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name; "/opt/app/run" gives
  // "run".
  return path.substr(path.rfind('/') + 1);
}

std::string RunDirectory::OsPath() const {
  std::string path = ExecutablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  path.resize(slash);
  // "/run" cut at slash 0 leaves "", which is reported as "/"; "/opt/app/run" gives "/opt/app".
  return path.empty() ? std::string("/") : path;
}

void RunDirectory::Install(const RunDirectory* directory) { installedRunDirectory = directory; }

std::string ToOsPath(const Text& path) {
  const RunDirectory& runDirectory = InstalledRunDirectory();
  const std::string osDir = runDirectory.OsPath();
  const Text dir = osDir == "/" ? Text() : Utf8ToCp936(osDir);
  // The prefix must end at a '/' or at the path's end, so "/opt/app2/x" is not under "/opt/app".
  // With the root, dir is empty and every path matches.
  if (path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/')) {
    const Text rest = path.substr(dir.size());
    // The executable's own name, which may be as lossy in 936 as the directory's.
    const std::string exeName = runDirectory.ExecutableName();
    // Only the executable's exact name is respelled from the OS. The directory part always comes
    // from osDir, which keeps characters 936 cannot hold.
    const std::string osRest = rest == "/" + Utf8ToCp936(exeName) ? "/" + exeName : Cp936ToUtf8(rest);
    return (osDir == "/" ? std::string() : osDir) + osRest;
  }
  return Cp936ToUtf8(path);
}

bool FileExists(const Text& path) {
  struct stat st {};
  return stat(ToOsPath(path).c_str(), &st) == 0;
}

long long FileGetSize(const Text& path) {
  struct stat st {};
  if (stat(ToOsPath(path).c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool FileWriteAll(const Text& path, const Bytes& bytes, bool ownerOnly) {
  const int fd = open(ToOsPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      ownerOnly ? 0600 : 0666);
  if (fd < 0) return false;
  // An existing file keeps its mode on open; one that must be private is narrowed here.
  bool ok = !ownerOnly || fchmod(fd, 0600) == 0;
  // close runs whatever failed, so the descriptor is never kept.
  ok = WriteWhole(fd, bytes) && ok;
  return close(fd) == 0 && ok;
}

bool FileReplaceAtomically(const Text& path, const Bytes& bytes, bool ownerOnly) {
  const std::string target = ToOsPath(path);
  mode_t mode = 0644;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (ownerOnly) mode = 0600;
  std::string temp = target + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  // fsync before the rename puts the new content on disk before it takes the target's name.
  bool ok = WriteWhole(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), target.c_str()) == 0) return true;
  // On any failure the temporary is removed and the target stays as it was.
  unlink(temp.c_str());
  return false;
}

bool FileDelete(const Text& path) { return unlink(ToOsPath(path).c_str()) == 0; }

std::vector<Text> FileNamesIn(const Text& directory) {
  std::vector<Text> names;
  DIR* dir = opendir(ToOsPath(directory).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    // fstatat follows links, so a link to a regular file is listed; "." and ".." are dropped as
    // directories.
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(Utf8ToCp936(entry->d_name));
    }
  }
  closedir(dir);
  return names;
}

bool FileRename(const Text& from, const Text& to) {
  return rename(ToOsPath(from).c_str(), ToOsPath(to).c_str()) == 0;
}

bool FileSetAttributes(const Text& path, int attributes) {
  if (attributes != 0) return false;  // only "normal" is needed
  struct stat st {};
  const std::string os = ToOsPath(path);
  return stat(os.c_str(), &st) == 0 && chmod(os.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool FileSetExecutable(const Text& path) {
  struct stat st {};
  const std::string os = ToOsPath(path);
  if (stat(os.c_str(), &st) != 0) return false;
  const mode_t mode = st.st_mode & 07777;
  // Read bits shifted right by two become the execute bits: 0644 gives 0755, and 0640 gives 0750.
  return chmod(os.c_str(), mode | ((mode & 0444) >> 2)) == 0;
}

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The other handle is left at -1, so its destructor closes nothing.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool FileHandle::SeekToEnd() { return fd_ >= 0 && lseek(fd_, 0, SEEK_END) >= 0; }

bool FileHandle::WriteBytes(const Bytes& bytes) { return fd_ >= 0 && WriteWhole(fd_, bytes); }

void FileHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

FileHandle FileOpen(const Text& path, FileMode mode) {
  FileHandle file;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  // Without O_APPEND the descriptor starts at offset 0, so appending to kept content needs
  // SeekToEnd first.
  if (mode == FileMode::kCreateOrEmpty) flags |= O_TRUNC;
  file.fd_ = open(ToOsPath(path).c_str(), flags, 0666);
  return file;
}

}  // namespace tsly
