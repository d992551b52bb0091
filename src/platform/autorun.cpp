/*
 * Manages a program's XDG autostart entry: a `<name>.desktop` file in the autostart folder under
 * the user's config directory. SetAutorun writes an entry that runs a given executable, and
 * CancelAutorun removes it. ReadAutorunEntry records what is at that path now (nothing, a symbolic
 * link, or a regular file with its bytes and mode), and RestoreAutorunEntry puts that state back.
 * Every write goes to a temporary file in the same folder that is then renamed over the entry.
 */
#include "platform/autorun.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tsly {

namespace {

// The escapes of a desktop entry's string values.
std::string EscapeString(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  // Only a leading space takes "\s", so " a" becomes "\sa" while "a b" stays as it is.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string ConfigHome() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Tried in order: XDG_CONFIG_HOME, then HOME/.config, then the passwd home/.config; only
  // absolute paths count, and empty means none was found.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    return std::string(pw->pw_dir) + "/.config";
  }
  return {};
}

bool ValidName(const std::string& name) {
  // The two-byte string_view also matches NUL; together these checks keep the entry a single file
  // name inside the autostart folder.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool MakeDirectories(const std::string& path) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    // Starts at at + 1, so the root slash is skipped; "/home/u/.config/autostart" makes "/home",
    // "/home/u", "/home/u/.config", and then the whole path once find returns npos.
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (partial.empty()) continue;
    // Folders that already exist are accepted; new ones get 0700.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  // EEXIST is also returned for an existing non-folder, so the final stat checks that the path
  // really is a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// `write` fills a temporary name beside `target`, which is then renamed over it: never a
// half-written entry.
template <class Write>
bool ReplaceAtomically(const std::string& target, Write write) {
  const size_t slash = target.rfind('/');
  // Example: ".../autostart/app.desktop" gives ".../autostart/.app.desktop.XXXXXX", a hidden name
  // in the same folder, so the rename stays within one file system.
  std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = write(fd, temp);
  // The close result is checked too, and any failure removes the temporary file and leaves the
  // target as it was.
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReplaceFile(const std::string& target, const std::string& content, unsigned mode) {
  return ReplaceAtomically(target, [&](int fd, const std::string&) {
    // mkstemp creates the file as 0600, so the mode is set explicitly; fsync puts the bytes on
    // disk before the rename makes them visible.
    return fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  });
}

bool ReplaceWithLink(const std::string& target, const std::string& linkTarget) {
  return ReplaceAtomically(target, [&](int, const std::string& temp) {
    // mkstemp made a file to claim the name; the link takes its place.
    return unlink(temp.c_str()) == 0 && symlink(linkTarget.c_str(), temp.c_str()) == 0;
  });
}

// An entry is a few hundred bytes; anything far larger is not one to keep in memory.
constexpr off_t kMaxEntryBytes = 1 << 20;

// A missing file, or a path part that is not a folder, both mean there is no entry.
bool Gone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::string DesktopExecValue(const std::string& path) {
  // Quoted whole; inside the quotes ", `, $ and \ take a backslash. "%" would start a field code.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // "%" is doubled to "%%" so that it stays a literal character.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes come on top of the quoting, so one "\" in the path is written as four.
  return EscapeString(quoted);
}

std::string AutorunEntryPath(const std::string& name) {
  // An empty result means an invalid name or no config directory, and every caller treats it as a
  // failure.
  if (!ValidName(name)) return {};
  const std::string home = ConfigHome();
  if (home.empty()) return {};
  return home + "/autostart/" + name + ".desktop";
}

bool SetAutorun(const std::string& name, const std::string& path, int method) {
  (void)method;
  struct stat info {};
  // stat follows links, so the path must lead to an existing regular file.
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string entry = AutorunEntryPath(name);
  if (entry.empty()) return false;
  const std::string folder = entry.substr(0, entry.rfind('/'));
  if (!MakeDirectories(folder)) return false;

  const std::string content = "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) +
                              "\nExec=" + DesktopExecValue(path) + "\nTerminal=false\n";
  // The entry is written with mode 0644 and replaces any existing entry in one rename.
  return ReplaceFile(entry, content, 0644);
}

bool CancelAutorun(const std::string& name) {
  const std::string entry = AutorunEntryPath(name);
  if (entry.empty()) return false;
  // A folder on the way that is no folder holds no entry either.
  return unlink(entry.c_str()) == 0 || Gone(errno);
}

std::optional<AutorunEntry> ReadAutorunEntry(const std::string& name) {
  const std::string path = AutorunEntryPath(name);
  if (path.empty()) return std::nullopt;
  AutorunEntry entry;
  struct stat info {};
  // lstat is used so that a symbolic link is recorded as the link itself, not as the file it
  // points to.
  if (lstat(path.c_str(), &info) != 0) {
    // A missing entry is a successful read that returns the entry as default-made.
    if (Gone(errno)) return entry;
    return std::nullopt;
  }
  if (S_ISLNK(info.st_mode)) {
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    // The buffer is one byte longer than the size lstat reported, so filling it means the link
    // changed in between; that case fails rather than keeping a cut-off target.
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    entry.kind = AutorunEntry::Kind::kLink;
    entry.bytes = std::move(target);
    return entry;
  }
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxEntryBytes) return std::nullopt;
  // O_NOFOLLOW refuses the open if a link has taken the file's place since the lstat.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // On a read error or going past 1 MiB, the loop leaves with n nonzero; n is 0 only at end of
    // file.
    if (n < 0 || static_cast<off_t>(entry.bytes.size()) + n > kMaxEntryBytes) break;
    entry.bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (n != 0) return std::nullopt;
  entry.kind = AutorunEntry::Kind::kFile;
  // Only the permission bits are kept, so ReplaceFile can set them again on restore.
  entry.mode = info.st_mode & 07777;
  return entry;
}

bool RestoreAutorunEntry(const std::string& name, const AutorunEntry& entry) {
  const std::string path = AutorunEntryPath(name);
  if (path.empty()) return false;
  switch (entry.kind) {
    case AutorunEntry::Kind::kAbsent:
      // Restoring an absent entry removes whatever is there now, and a path that is already gone
      // counts as success.
      return unlink(path.c_str()) == 0 || Gone(errno);
    case AutorunEntry::Kind::kFile:
      return ReplaceFile(path, entry.bytes, entry.mode);
    case AutorunEntry::Kind::kLink:
      return ReplaceWithLink(path, entry.bytes);
  }
  // Reached only for a kind outside the three handled above.
  return false;
}

}  // namespace tsly
