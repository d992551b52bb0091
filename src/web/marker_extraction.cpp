#include "web/marker_extraction.h"

#include <boost/regex.hpp>

#include <locale>

namespace tsly {
namespace {

// Byte for byte: the expression works on bytes, so a metacharacter byte must be escaped even
// where it is the trail byte of a two-byte character.
Text EscapeBytes(const Text& text, char c) {
  Text out;
  out.reserve(text.size() * 2);
  for (char b : text) {
    if (b == c) out += '\\';
    out += b;
  }
  return out;
}

}  // namespace

Text EscapeRegexMarker(const Text& marker) {
  Text escaped = EscapeBytes(ToLowerCase(marker), '\\');
  for (char c : Text("|(/)[]?.^$*+}{-")) escaped = EscapeBytes(escaped, c);
  return escaped;
}

Text ExtractBetween(const Text& text, const Text& leftMarker, const Text& rightMarker, int all,
                    TextArray& outArray, bool caseSensitive) {
  if (text.empty() || leftMarker.empty() || rightMarker.empty()) return {};
  const Text pattern =
      EscapeRegexMarker(leftMarker) + "([\\s\\S]*?)" + EscapeRegexMarker(rightMarker);
  try {
    boost::regex expression;
    // Case folding of ASCII letters only, whatever locale the process runs in.
    expression.imbue(std::locale::classic());
    boost::regex::flag_type flags = boost::regex::perl;
    if (!caseSensitive) flags |= boost::regex::icase;
    expression.assign(pattern, flags);
    if (all == 1) {
      long count = 0;
      for (boost::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
        outArray.push_back((*it)[1].str());
        ++count;
      }
      return ToText(count);
    }
    boost::smatch match;
    if (boost::regex_search(text, match, expression)) return match[1].str();
    return {};
  } catch (const std::exception&) {
    // The engine gives up on pathological input (its complexity limit): no match, no error.
    return all == 1 ? Text("0") : Text();
  }
}

Text ExtractBetween(const Text& text, const Text& leftMarker, const Text& rightMarker) {
  TextArray unused;
  return ExtractBetween(text, leftMarker, rightMarker, 0, unused);
}

Text TextRightOfLast(const Text& text, const Text& marker, std::optional<long> start,
                     bool ignoreCase) {
  const long p = FindTextReverse(text, marker, start.value_or(TextLength(text) + 1), ignoreCase);
  if (p == -1) return {};
  return TextRight(text, TextLength(text) - TextLength(marker) - p + 1);
}

}  // namespace tsly
