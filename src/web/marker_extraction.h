#pragma once
// Fields out of a decoded response: the text between two fixed markers, found by a regular
// expression built from them (Perl syntax, over bytes).
#include "runtime/text.h"

namespace tsly {

// all = 1: appends group 1 of every match to `outArray` (never clears it) and returns the number
// of matches as text. Otherwise: group 1 of the first match, or "". An empty text or marker gives
// "" at once. Matching ignores case unless `caseSensitive`.
Text ExtractBetween(const Text& text, const Text& leftMarker, const Text& rightMarker, int all,
                    TextArray& outArray, bool caseSensitive = false);
// The first-match form with a throw-away out array.
Text ExtractBetween(const Text& text, const Text& leftMarker, const Text& rightMarker);

// The marker lower-cased and escaped so that it matches literally.
Text EscapeRegexMarker(const Text& marker);

// The text after the last occurrence of `marker` that lies wholly before `start` (absent: the
// whole text), up to the end of the text; "" when there is none.
Text TextRightOfLast(const Text& text, const Text& marker, std::optional<long> start = std::nullopt,
                     bool ignoreCase = false);

}  // namespace tsly
