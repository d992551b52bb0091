#pragma once
// Response decoding and plain-search cutting of texts. No routine here reports an error: a miss
// gives the empty text.
#include <optional>

#include "runtime/text.h"

namespace tsly {

// "%XY" escapes to bytes (no validity check: the digits' table positions are used as they
// come); "+" stays "+". With decodeUtf8 the result is then converted from UTF-8 to 936.
Text UrlDecode(const Text& text, bool decodeUtf8 = false);
Text Utf8ToGbk(const Text& text);
// UTF-16LE bytes ended by a zero unit, sized by the text's ANSI (936) count; codePage absent is
// 65001, 0 is the ANSI code page.
Bytes MultiByteToUtf16(const Text& text, std::optional<int> codePage = std::nullopt);
// The UTF-16LE text up to its first zero unit in that code page (absent or 0: ANSI, 936);
// characters the code page cannot show become "?". "" for another code page, or when a UTF-8
// result does not fit the buffer sized by the ANSI count.
Text Utf16ToMultiByte(const Bytes& utf16, std::optional<int> codePage = std::nullopt);
// The text between the first left marker at or after `start` and the next right marker.
// "#引号" in a marker stands for a double quote.
Text FindTextBetween(const Text& text, const Text& leftMarker, const Text& rightMarker,
                     long start = 0, bool ignoreCase = false);
// The text in front of the first marker at or after `start`.
Text TextLeftOf(const Text& text, const Text& marker, long start = 1, bool ignoreCase = false);

}  // namespace tsly
