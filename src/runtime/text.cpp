#include "runtime/text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace tsly {
namespace {

inline unsigned char Byte(const Text& t, size_t i) { return static_cast<unsigned char>(t[i]); }
inline bool IsLead(unsigned char b) { return b >= 0x80; }
inline unsigned char FoldAscii(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// Whether `sought` stands at byte index `at` of `text` (the caller keeps it inside the text).
// Case folding applies to single-byte characters of `sought` only, never to a trail byte.
bool MatchesAt(const Text& text, size_t at, const Text& sought, bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(text.data() + at, sought.data(), sought.size()) == 0;
  for (size_t j = 0; j < sought.size(); ++j) {
    const unsigned char s = Byte(sought, j), t = Byte(text, at + j);
    if (IsLead(s)) {
      if (s != t) return false;
      if (j + 1 < sought.size()) {
        ++j;
        if (Byte(sought, j) != Byte(text, at + j)) return false;
      }
    } else if (FoldAscii(s) != FoldAscii(t)) {
      return false;
    }
  }
  return true;
}

struct FoldedHash {
  size_t operator()(char c) const { return FoldAscii(static_cast<unsigned char>(c)); }
};
struct FoldedEqual {
  bool operator()(char a, char b) const {
    return FoldAscii(static_cast<unsigned char>(a)) == FoldAscii(static_cast<unsigned char>(b));
  }
};

// Left-to-right search for occurrences of `sought` that begin a character. Character starts are
// walked from the text's beginning once per search object, so a run of searches over one text
// stays linear however many matches it finds.
class CharSearch {
 public:
  CharSearch(const Text& text, const Text& sought, bool ignoreCase)
      : text_(text), sought_(sought), ignoreCase_(ignoreCase) {
    // The skip table pays off on long texts only.
    if (ignoreCase_ && text_.size() >= kSkipTableFrom) folded_.emplace(sought_.begin(), sought_.end());
  }

  // Index of the first occurrence at or after `from` that begins a character, or npos.
  size_t Next(size_t from) {
    while (from + sought_.size() <= text_.size()) {
      const size_t at = Candidate(from);
      if (at == Text::npos) return Text::npos;
      while (boundary_ < at) boundary_ += IsLead(Byte(text_, boundary_)) ? 2 : 1;
      if (boundary_ == at && (!ignoreCase_ || MatchesAt(text_, at, sought_, true))) return at;
      from = at + 1;
    }
    return Text::npos;
  }

  // After a match the caller consumed, characters begin again right behind it.
  void RestartAt(size_t index) { boundary_ = index; }

 private:
  size_t Candidate(size_t from) const {
    if (!ignoreCase_) return text_.find(sought_, from);
    // Folding every byte finds each place MatchesAt accepts (and a few that it rejects, where
    // `sought` has an upper-case trail byte).
    const auto begin = text_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto it = folded_ ? std::search(begin, text_.end(), *folded_)
                            : std::search(begin, text_.end(), sought_.begin(), sought_.end(),
                                          FoldedEqual());
    return it == text_.end() ? Text::npos : static_cast<size_t>(it - text_.begin());
  }

  static constexpr size_t kSkipTableFrom = 256;
  const Text& text_;
  const Text& sought_;
  bool ignoreCase_;
  size_t boundary_ = 0;  // the start of a character, at or behind every candidate looked at
  std::optional<std::boyer_moore_horspool_searcher<Text::const_iterator, FoldedHash, FoldedEqual>>
      folded_;
};

Text ChangeCase(const Text& text, bool upper) {
  Text out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char b = Byte(out, i);
    if (IsLead(b)) {
      ++i;  // leave the trail byte alone
    } else if (upper && b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 32);
    } else if (!upper && b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + 32);
    }
  }
  return out;
}

// Byte length of the character at index i (a lone lead byte at the end counts as one).
inline size_t CharAt(const Text& t, size_t i) {
  return (IsLead(Byte(t, i)) && i + 1 < t.size()) ? 2 : 1;
}
inline bool IsBlankAt(const Text& t, size_t i, size_t len) {
  return (len == 1 && t[i] == ' ') ||
         (len == 2 && Byte(t, i) == 0xA1 && Byte(t, i + 1) == 0xA1);
}

std::atomic<const Clock*> installedClock{nullptr};  // nullptr: the system's

}  // namespace

Text TextLeft(const Text& text, long count) {
  if (count < 1) return {};
  return text.substr(0, static_cast<size_t>(count));
}

Text TextRight(const Text& text, long count) {
  if (count < 1) return {};
  const size_t n = static_cast<size_t>(count);
  return n >= text.size() ? text : text.substr(text.size() - n);
}

Text TextMid(const Text& text, long start, long count) {
  if (count < 1 || start < 1 || static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

long FindText(const Text& text, const Text& sought, long start, bool ignoreCase) {
  if (start < 1) start = 1;
  if (sought.empty()) return 1;
  const size_t at = CharSearch(text, sought, ignoreCase).Next(static_cast<size_t>(start - 1));
  return at == Text::npos ? -1 : static_cast<long>(at) + 1;
}

long FindTextReverse(const Text& text, const Text& sought, std::optional<long> start,
                     bool ignoreCase) {
  if (sought.empty() || sought.size() > text.size()) return -1;
  long end = start.value_or(TextLength(text) + 1);  // the match must end before this position
  if (end > TextLength(text) + 1) end = TextLength(text) + 1;
  long found = -1;
  CharSearch search(text, sought, ignoreCase);
  for (size_t at = search.Next(0); at != Text::npos; at = search.Next(at + 1)) {
    if (static_cast<long>(at + sought.size()) + 1 > end) break;
    found = static_cast<long>(at) + 1;
  }
  return found;
}

Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement, long start,
                    std::optional<long> count, bool caseSensitive) {
  if (sought.empty()) return text;
  if (start < 1) start = 1;
  long left = count.value_or(std::numeric_limits<long>::max());
  Text out;
  size_t copied = 0;
  CharSearch search(text, sought, !caseSensitive);
  for (size_t at = search.Next(static_cast<size_t>(start - 1)); left > 0 && at != Text::npos;
       at = search.Next(copied)) {
    out.append(text, copied, at - copied);
    out += replacement;
    copied = at + sought.size();
    search.RestartAt(copied);
    --left;
  }
  if (copied < text.size()) out.append(text, copied, Text::npos);
  return out;
}

Text ToLowerCase(const Text& text) { return ChangeCase(text, false); }
Text ToUpperCase(const Text& text) { return ChangeCase(text, true); }

Text TrimBothEnds(const Text& text) {
  size_t begin = 0, end = 0;  // [begin, end) after trimming
  bool seenNonBlank = false;
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharAt(text, i);
    if (!IsBlankAt(text, i, len)) {
      if (!seenNonBlank) begin = i;
      seenNonBlank = true;
      end = i + len;
    }
    i += len;
  }
  return seenNonBlank ? text.substr(begin, end - begin) : Text();
}

Text RemoveAllSpaces(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharAt(text, i);
    if (!IsBlankAt(text, i, len)) out.append(text, i, len);
    i += len;
  }
  return out;
}

TextArray SplitText(const Text& text, const Text& separator) {
  TextArray pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) return {text};
  // A separator is only taken where a character begins.
  CharSearch search(text, separator, false);
  size_t from = 0;
  for (size_t at = search.Next(0); at != Text::npos; at = search.Next(from)) {
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
    search.RestartAt(from);
  }
  if (from < text.size()) pieces.push_back(text.substr(from));
  return pieces;
}

int CompareText(const Text& a, const Text& b, bool caseSensitive) {
  const size_t n = std::min(a.size(), b.size());
  bool trail = false;  // the byte at i is the trail byte of a two-byte character (of both)
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Byte(a, i), y = Byte(b, i);
    if (!caseSensitive && !trail) {
      x = FoldAscii(x);
      y = FoldAscii(y);
    }
    if (x != y) return x < y ? -1 : 1;
    trail = !trail && IsLead(x);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

long long ToInt(const Text& text) {
  size_t i = 0;
  auto fullWidth = [&](unsigned char second) {
    return i + 1 < text.size() && Byte(text, i) == 0xA3 && Byte(text, i + 1) == second;
  };
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
    } else if (i + 1 < text.size() && Byte(text, i) == 0xA1 && Byte(text, i + 1) == 0xA1) {
      i += 2;
    } else {
      break;
    }
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  } else if (fullWidth(0xAD) || fullWidth(0xAB)) {  // － ＋
    negative = Byte(text, i + 1) == 0xAD;
    i += 2;
  }
  // Accumulate as a negative number, whose range is one larger.
  const long long min = std::numeric_limits<long long>::min();
  long long value = 0;
  bool clamped = false;
  while (i < text.size()) {
    int digit;
    if (text[i] >= '0' && text[i] <= '9') {
      digit = text[i] - '0';
      ++i;
    } else if (i + 1 < text.size() && Byte(text, i) == 0xA3 && Byte(text, i + 1) >= 0xB0 &&
               Byte(text, i + 1) <= 0xB9) {
      digit = Byte(text, i + 1) - 0xB0;
      i += 2;
    } else {
      break;
    }
    if (clamped) continue;
    if (value < (min + digit) / 10) {
      value = min;
      clamped = true;
    } else {
      value = value * 10 - digit;
    }
  }
  if (negative) return value;
  return value == min ? std::numeric_limits<long long>::max() : -value;
}

Text ToText(long long value) { return std::to_string(value); }
Text ToText(unsigned long long value) { return std::to_string(value); }

Text ToText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return Text(buffer, result.ptr);
}

Text BytesToText(const Bytes& bytes) { return bytes.substr(0, bytes.find('\0')); }

double RoundNumber(double x, int digits) {
  if (!std::isfinite(x)) return x;
  if (digits > 15) digits = 15;
  if (digits < -15) digits = -15;
  const double scale = std::pow(10.0, digits);
  double y = x * scale;
  // Read the scaled value back as the 15-digit decimal it stands for, so that 2.675 rounds up
  // at two digits although its binary value lies just below.
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, y, std::chars_format::general, 15);
  std::from_chars(buffer, written.ptr, y);
  return std::round(y) / scale;
}

long long FloorToInt(double x) {
  if (std::isnan(x)) return 0;
  const double f = std::floor(x);
  if (f <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
  if (f >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  return static_cast<long long>(f);
}
Bytes BytesLeft(const Bytes& bytes, long count) { return TextLeft(bytes, count); }
Bytes BytesMid(const Bytes& bytes, long start, long count) { return TextMid(bytes, start, count); }
Bytes BlankBytes(long count) { return count < 1 ? Bytes() : Bytes(static_cast<size_t>(count), '\0'); }

Bytes PointerToBytes(const void* data, long count) {
  if (data == nullptr || count < 1) return {};
  return Bytes(static_cast<const char*>(data), static_cast<size_t>(count));
}

DateTime Clock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec};
}

void Clock::Install(const Clock* clock) { installedClock = clock; }

DateTime GetCurrentDateTime() {
  const Clock* installed = installedClock.load();
  return installed ? installed->Now() : Clock().Now();
}

Text ToText(const DateTime& t) {
  Text out = ToText(t.year) + "年" + ToText(t.month) + "月" + ToText(t.day) + "日";
  if (t.second != 0) {
    out += ToText(t.hour) + "时" + ToText(t.minute) + "分" + ToText(t.second) + "秒";
  } else if (t.minute != 0) {
    out += ToText(t.hour) + "时" + ToText(t.minute) + "分";
  } else if (t.hour != 0) {
    out += ToText(t.hour) + "时";
  }
  return out;
}

}  // namespace tsly
