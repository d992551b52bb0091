#include "runtime/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "runtime/files.h"

namespace tsly {
namespace {

// Writers read, change and replace the whole file: one at a time, so none loses another's key.
std::mutex writeMutex;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// [begin, end) with the blanks at both ends left out.
void Trim(const Bytes& c, std::size_t& begin, std::size_t& end) {
  while (begin < end && IsBlank(c[begin])) ++begin;
  while (end > begin && IsBlank(c[end - 1])) --end;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NamesEqual(const Bytes& c, std::size_t begin, std::size_t end, const Text& name) {
  if (end - begin != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiLower(c[begin + i]) != AsciiLower(name[i])) return false;
  }
  return true;
}

// Where a key is in the file, and where a new key of its section would go. Readers and the writer
// share it, so a write always changes the line that a read takes.
struct Spot {
  bool keyFound = false;
  std::size_t keyLineBegin = 0, keyLineEnd = 0;  // the key's line, without its line break
  std::size_t valueBegin = 0, valueEnd = 0;
  bool sectionFound = false;
  // Where a new key of the section goes: after the last line of its first appearance that is
  // not blank, which may be the file's last line, without a line break of its own.
  std::size_t tail = 0;
  bool tailNeedsBreak = false;
};

Spot Locate(const Bytes& c, const Text& section, const Text& key) {
  Spot spot;
  // Keys before any section header belong to the section without a name.
  bool inSection = section.empty();
  bool inFirstAppearance = inSection;
  spot.sectionFound = inSection;
  std::size_t lineBegin = 0;
  // A UTF-8 byte-order mark from an editor is no part of the first line.
  if (c.compare(0, 3, "\xEF\xBB\xBF") == 0) lineBegin = 3;
  spot.tail = lineBegin;
  while (lineBegin < c.size()) {
    std::size_t next = c.find('\n', lineBegin);
    next = next == Bytes::npos ? c.size() : next + 1;
    std::size_t lineEnd = next;
    if (lineEnd > lineBegin && c[lineEnd - 1] == '\n') --lineEnd;
    if (lineEnd > lineBegin && c[lineEnd - 1] == '\r') --lineEnd;
    const std::size_t lineStart = lineBegin;
    std::size_t begin = lineBegin, end = lineEnd;
    lineBegin = next;
    Trim(c, begin, end);
    if (begin == end) continue;

    if (c[begin] == '[') {
      const std::size_t close = c.find(']', begin);
      if (close != Bytes::npos && close < end) {
        std::size_t nameBegin = begin + 1, nameEnd = close;
        Trim(c, nameBegin, nameEnd);
        inSection = NamesEqual(c, nameBegin, nameEnd, section);
        inFirstAppearance = inSection && !spot.sectionFound;
        if (inFirstAppearance) spot.sectionFound = true;
        if (inFirstAppearance) spot.tail = next, spot.tailNeedsBreak = next == lineEnd;
        continue;
      }
    }
    if (inFirstAppearance) spot.tail = next, spot.tailNeedsBreak = next == lineEnd;
    if (!inSection || spot.keyFound || c[begin] == ';' || c[begin] == '#') continue;
    const std::size_t equals = c.find('=', begin);
    if (equals == Bytes::npos || equals >= end) continue;
    std::size_t nameBegin = begin, nameEnd = equals;
    Trim(c, nameBegin, nameEnd);
    if (!NamesEqual(c, nameBegin, nameEnd, key)) continue;
    spot.keyFound = true;
    spot.keyLineBegin = lineStart;
    spot.keyLineEnd = lineEnd;
    spot.valueBegin = equals + 1;
    spot.valueEnd = end;
    Trim(c, spot.valueBegin, spot.valueEnd);
  }
  return spot;
}

// The file's own line break, for the lines a write adds.
Text LineBreakOf(const Bytes& c) {
  const std::size_t first = c.find('\n');
  if (first != Bytes::npos && first > 0 && c[first - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace

IniFile IniFile::Load(const Text& file) {
  IniFile ini;
  // Not blocking: a pipe or device put under the name must not hold the caller.
  const int fd = open(ToOsPath(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ini.state_ = errno == ENOENT || errno == ENOTDIR ? State::kAbsent : State::kUnreadable;
    return ini;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    ini.state_ = State::kUnreadable;
    return ini;
  }
  if (info.st_size > kMaxIniFileBytes) {
    close(fd);
    ini.state_ = State::kTooLarge;
    return ini;
  }
  Bytes content;
  char buffer[65536];
  ini.state_ = State::kRead;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ini.state_ = State::kUnreadable;
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<long long>(content.size()) > kMaxIniFileBytes) {  // it grew while read
      ini.state_ = State::kTooLarge;
      break;
    }
  }
  close(fd);
  if (ini.state_ == State::kRead) ini.content_ = std::move(content);
  return ini;
}

Text IniFile::Value(const Text& section, const Text& key) const {
  if (state_ != State::kRead) return {};
  const Spot spot = Locate(content_, section, key);
  if (!spot.keyFound) return {};
  return content_.substr(spot.valueBegin, spot.valueEnd - spot.valueBegin);
}

Text ReadIniValue(const Text& file, const Text& section, const Text& key) {
  return IniFile::Load(file).Value(section, key);
}

bool WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value) {
  std::lock_guard<std::mutex> lock(writeMutex);
  const IniFile ini = IniFile::Load(file);
  if (ini.state() != IniFile::State::kRead && ini.state() != IniFile::State::kAbsent) return false;
  const Bytes& c = ini.content_;
  const Text entry = key + "=" + value.substr(0, value.find_first_of("\r\n"));
  const Text lineBreak = LineBreakOf(c);
  const Spot spot = Locate(c, section, key);
  Bytes out;
  if (spot.keyFound) {
    out = c.substr(0, spot.keyLineBegin) + entry + c.substr(spot.keyLineEnd);
  } else if (spot.sectionFound) {
    out = c.substr(0, spot.tail) + (spot.tailNeedsBreak ? lineBreak : Text()) + entry + lineBreak +
          c.substr(spot.tail);
  } else {
    out = c;
    if (!out.empty() && out.back() != '\n') out += lineBreak;
    out += "[" + section + "]" + lineBreak + entry + lineBreak;
  }
  // A file that could not be read back would lose every key in it at the next start.
  if (static_cast<long long>(out.size()) > kMaxIniFileBytes) return false;
  return FileReplaceAtomically(file, out, true);
}

}  // namespace tsly
