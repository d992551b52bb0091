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
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string ConfigHome() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    return std::string(pw->pw_dir) + "/.config";
  }
  return {};
}

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool MakeDirectories(const std::string& path) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string DesktopExecValue(const std::string& path) {
  // Quoted whole; inside the quotes ", `, $ and \ take a backslash. "%" would start a field code.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes come on top of the quoting, so one "\" in the path is written as four.
  return EscapeString(quoted);
}

std::string AutorunEntryPath(const std::string& name) {
  if (!ValidName(name)) return {};
  const std::string home = ConfigHome();
  if (home.empty()) return {};
  return home + "/autostart/" + name + ".desktop";
}

bool SetAutorun(const std::string& name, const std::string& path, int method) {
  (void)method;
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string entry = AutorunEntryPath(name);
  if (entry.empty()) return false;
  const std::string folder = entry.substr(0, entry.rfind('/'));
  if (!MakeDirectories(folder)) return false;

  const std::string content = "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) +
                              "\nExec=" + DesktopExecValue(path) + "\nTerminal=false\n";
  // A temporary file beside the entry, renamed over it: never a half-written entry.
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), entry.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool CancelAutorun(const std::string& name) {
  const std::string entry = AutorunEntryPath(name);
  if (entry.empty()) return false;
  return unlink(entry.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tsly
