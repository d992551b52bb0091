#pragma once
// Text in this program is code page 936 (GBK) bytes; every length and 1-based position counts bytes.
// A byte of 0x80 or above is the lead byte of a two-byte character: the next byte is its trail.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tsly {

using Text = std::string;        // code page 936 bytes, never holds a zero byte in practice
using Bytes = std::string;       // a byte set: any bytes, zeros included
using TextArray = std::vector<Text>;  // the one-based arrays of the system: element i is [i - 1]

// Clipping substring operations; a count below 1 or a start outside the text gives "".
Text TextLeft(const Text& text, long count);
Text TextRight(const Text& text, long count);
Text TextMid(const Text& text, long start, long count);
inline long TextLength(const Text& text) { return static_cast<long>(text.size()); }

// First occurrence at or after `start` (1-based; absent or below 1 = 1), or -1. A match never
// begins on the trail byte of a two-byte character. An empty `sought` gives 1.
long FindText(const Text& text, const Text& sought, long start = 1, bool ignoreCase = false);
// Last occurrence lying wholly before `start` (absent: the whole text), or -1. Like FindText, a
// match never begins on a trail byte. An empty `sought` gives -1.
long FindTextReverse(const Text& text, const Text& sought, std::optional<long> start = std::nullopt,
                     bool ignoreCase = false);
// Replaces every occurrence (from `start`, at most `count` when given).
Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement, long start = 1,
                    std::optional<long> count = std::nullopt, bool caseSensitive = true);
// ASCII letters only; the trail byte of a two-byte character is never changed.
Text ToLowerCase(const Text& text);
Text ToUpperCase(const Text& text);
// Blanks are the space and the full-width space A1 A1.
Text TrimBothEnds(const Text& text);
Text RemoveAllSpaces(const Text& text);
// Inner empty pieces kept, no empty last piece, no piece at all for "". An empty separator
// gives the whole text as its one piece.
TextArray SplitText(const Text& text, const Text& separator = ",");
// 0 when equal, else below or above 0 as the first differing byte (unsigned) is.
int CompareText(const Text& a, const Text& b, bool caseSensitive = true);

// Leading decimal integer after any blanks, with an optional sign; full-width digits and signs
// count; 0 when none. Values beyond the range of long long are clamped to it.
long long ToInt(const Text& text);
Text ToText(long long value);
inline Text ToText(int value) { return ToText(static_cast<long long>(value)); }
inline Text ToText(long value) { return ToText(static_cast<long long>(value)); }
Text ToText(unsigned long long value);
inline Text ToText(unsigned value) { return ToText(static_cast<unsigned long long>(value)); }
inline Text ToText(unsigned long value) { return ToText(static_cast<unsigned long long>(value)); }
Text ToText(double value);          // "%.13g", whatever the locale
Text BytesToText(const Bytes& bytes);  // up to the first zero byte
double RoundNumber(double x, int digits = 0);  // half away from zero, as the decimal reads
long long FloorToInt(double x);  // clamped to long long; NaN gives 0

// Byte sets.
inline Bytes ToBytes(const Text& text) { return text; }
inline long BytesLength(const Bytes& bytes) { return static_cast<long>(bytes.size()); }
Bytes BytesLeft(const Bytes& bytes, long count);
Bytes BytesMid(const Bytes& bytes, long start, long count);  // start is 1-based
Bytes BlankBytes(long count);  // `count` zero bytes; none for a count below 1
Bytes PointerToBytes(const void* data, long count);

// Local date-time.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};
// Where GetCurrentDateTime reads the time: the system's local clock, unless a subclass has
// installed itself in its place, so that a caller can set the hour the program sees.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const;  // the system's local date-time

 protected:
  // `clock` answers GetCurrentDateTime from now on, on every thread, until another is installed;
  // nullptr gives the system's clock back. An installed clock must outlive its use.
  static void Install(const Clock* clock);
};
DateTime GetCurrentDateTime();
inline int GetMonth(const DateTime& t) { return t.month; }
inline int GetDay(const DateTime& t) { return t.day; }
inline int GetHour(const DateTime& t) { return t.hour; }
inline int GetMinute(const DateTime& t) { return t.minute; }
inline int GetSecond(const DateTime& t) { return t.second; }
// "2019年7月28日9时5分3秒"; the time part shortens when its trailing fields are 0
// ("14时30分", "14时", nothing at midnight).
Text ToText(const DateTime& t);

}  // namespace tsly
