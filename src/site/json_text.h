#pragma once
// Values as the site's JSON writes them, read from a code page 936 text: string values with their
// escapes decoded, and the object each entry of a list stands in. Every scan walks whole
// characters, so the trail byte of a two-byte character (which can be "\") is never taken for a
// backslash.
#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace tsly {

// A JSON string's escapes decoded: \" \\ \/ \b \f \n \r \t and \uXXXX (surrogate pairs joined);
// a character code page 936 cannot show becomes "?", \u0000 is dropped, and a malformed escape
// stays as it is written. "%" is not an escape: it stays.
Text DecodeJsonEscapes(const Text& value);

// The first string value after `left` (found case-insensitively; the marker ends with the opening
// quote), up to its closing quote, which an escaped quote is not, with its escapes decoded; ""
// when there is none.
Text StringField(const Text& text, const Text& left);
// Every such value, in order, appended to `out`.
void AllStringFields(const Text& text, const Text& left, TextArray& out);

// The text is one whole JSON object (blanks around it allowed): its braces and brackets close, its
// strings end, and nothing follows it. A cut answer is not, nor one nested over 512 levels deep.
bool IsWholeJsonObject(const Text& text);

// The value of the member named `name` (case-sensitive; the first of that name) of the object the
// text is, never one of an object inside it, in whatever order the members stand and with blanks
// anywhere between them: the value as written, so a number or other literal as it stands, a
// string with its quotes and escapes, an object or list whole. "" when the object has no such
// member or the text is no object; a text cut short gives the members before the cut.
Text TopLevelValue(const Text& text, const Text& name);
// A value as TopLevelValue gives it, when it is a string: its text with the escapes decoded; ""
// for any other value.
Text StringValue(const Text& value);

// For each JSON object that directly holds one of `markers` (found case-insensitively), in order,
// the object's text from "{" to its "}" (to the end of the text when it is cut off); one per
// object. The views point into `text`. A text nested over 512 objects deep gives none.
std::vector<std::string_view> ObjectsHolding(const Text& text, const std::vector<Text>& markers);
inline std::vector<std::string_view> ObjectsHolding(const Text& text, const Text& marker) {
  return ObjectsHolding(text, std::vector<Text>{marker});
}

}  // namespace tsly
