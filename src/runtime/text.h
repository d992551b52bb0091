#pragma once
// Text in this program is code page 936 (GBK) bytes; every length and 1-based position counts bytes.
#include <cstdint>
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
// Last occurrence lying wholly before `start` (absent: the whole text), or -1.
long FindTextReverse(const Text& text, const Text& sought, std::optional<long> start = std::nullopt,
                     bool ignoreCase = false);
// Replaces every occurrence (from `start`, at most `count` when given).
Text ReplaceSubtext(const Text& text, const Text& sought, const Text& replacement, long start = 1,
                    std::optional<long> count = std::nullopt, bool caseSensitive = true);
Text ToLowerCase(const Text& text);  // ASCII letters only
Text ToUpperCase(const Text& text);
// Blanks are the space and the full-width space A1 A1.
Text TrimBothEnds(const Text& text);
Text RemoveAllSpaces(const Text& text);
// Inner empty pieces kept, no empty last piece, no piece at all for "".
TextArray SplitText(const Text& text, const Text& separator = ",");
int CompareText(const Text& a, const Text& b, bool caseSensitive = true);  // 0 when equal

long long ToInt(const Text& text);  // leading decimal integer, full-width digits count; 0 when none
Text ToText(long long value);
inline Text ToText(int value) { return ToText(static_cast<long long>(value)); }
inline Text ToText(long value) { return ToText(static_cast<long long>(value)); }
Text ToText(double value);          // "%.13g"
Text BytesToText(const Bytes& bytes);  // up to the first zero byte
double RoundNumber(double x, int digits = 0);  // half away from zero
long long FloorToInt(double x);

inline Bytes ToBytes(const Text& text) { return text; }

}  // namespace tsly
