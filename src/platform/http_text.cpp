/*
 * Byte-level helpers for header text used by both the WinHTTP and WinINet layers: comparing and
 * trimming names, checking header lines, hosts and targets before they reach the wire, and reading
 * values back out of a received header block. ParseHeaderLines guards what callers add to a
 * request, while HeaderValues and HeaderValue read the raw block a transfer returns. Both cut
 * lines at CRLF, and no function keeps state.
 */
#include "platform/http_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace tsly::http_text {

// Each byte goes through unsigned char before tolower, so bytes above 0x7F never reach it as
// negative values; a length mismatch fails at once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  return std::string(Trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon)));
}

bool IsTokenChar(unsigned char c) {
  // Visible ASCII only (0x21 to 0x7E) minus the separators; strchr would also match the zero
  // terminator, but the range check has already excluded a zero byte.
  return c > 0x20 && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool ParseHeaderLines(const std::string& text, std::vector<std::string>& lines) {
  // Lines collect here first, so one bad line leaves `lines` untouched: all or nothing.
  std::vector<std::string> out;
  size_t start = 0;
  // <= so a last line with no trailing CRLF is still read: for "A: 1\r\nB: 2" the second pass
  // takes "B: 2" with end at text.size(), and start then moves past the end.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    // The CRLF split has already removed proper line ends, so a CR, LF or zero byte left here
    // would break the line on the wire and start another header.
    for (char c : line)
      if (c == '\r' || c == '\n' || c == '\0') return false;
    size_t colon = line.find(':');
    // colon == 0 rejects an empty name such as ": x".
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i)
      if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return false;
    out.emplace_back(line);
  }
  lines.insert(lines.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
  return true;
}

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string EscapeTarget(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    // A blank (0x20) becomes %20 and byte 0xC3 becomes %C3; '%' passes as given, so an already
    // escaped target is not escaped twice.
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || std::strchr("/?#@\\", c)) return false;
  return true;
}

std::vector<std::string> HeaderValues(const std::string& block, const std::string& name) {
  std::vector<std::string> values;
  size_t start = 0;
  // This never fails: lines without a colon are passed over, and names and values are trimmed of
  // blanks and tabs before comparing and storing.
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    std::string_view line(block.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoreCase(Trim(line.substr(0, colon)), name))
      values.emplace_back(Trim(line.substr(colon + 1)));
    start = end + 2;
  }
  return values;
}

std::string HeaderValue(const std::string& block, const std::string& name) {
  std::vector<std::string> values = HeaderValues(block, name);
  // The first of several same-named lines wins; a present but empty value also gives "", so
  // callers cannot tell it from an absent one.
  return values.empty() ? "" : values.front();
}

}  // namespace tsly::http_text
