#include "web/cookie_merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "platform/http_text.h"

namespace tsly {
namespace {

// Whether an item can travel in a Cookie line: no control byte, and every byte of 0x80 and above
// the lead of a whole two-byte character. A lone lead byte would take the separator after it for
// its second half, so a line break could slip into the session's cookie text.
bool CleanItem(std::string_view item) {
  if (http_text::HoldsControlByte(item)) return false;
  for (size_t i = 0; i < item.size(); ++i) {
    if (static_cast<unsigned char>(item[i]) < 0x80) continue;
    if (++i == item.size()) return false;
    const auto trail = static_cast<unsigned char>(item[i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}

bool HoldsLineBreakOrZero(std::string_view item) {
  return item.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

Text CollectSetCookies(const Text& headerBlock) {
  Text received;
  // Header names ignore case (the site sends "set-cookie:"), the blank after the colon is
  // optional, and lines are cut at the bytes CR LF themselves: a value ending in a lead byte
  // must not swallow the line break after it.
  for (const std::string& header : http_text::HeaderValues(headerBlock, "Set-Cookie")) {
    const std::string_view pair = std::string_view(header).substr(0, header.find(';'));
    // A tab around the value is header white space too, as is a full-width blank.
    const Text value = TrimBothEnds(Text(http_text::Trim(pair)));
    if (!CleanItem(value)) continue;
    received += value + "; ";
  }
  if (!received.empty()) received.resize(received.size() - 2);
  return received;
}

Text GetCookieName(const Text& item) {
  long p = FindText(item, "=");
  if (p == -1) return TrimBothEnds(item);
  return TrimBothEnds(TextLeft(item, p - 1));
}

bool CookieListHasName(const TextArray& items, const Text& name) {
  for (const Text& item : items)
    if (GetCookieName(item) == name) return true;
  return false;
}

long FindInTextArray(const TextArray& items, const Text& text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<long>(i) + 1;
  return -1;
}

long SplitIntoCharacters(const Text& text, TextArray& items, int) {
  items.clear();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t width = 1;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (i + 1 < n && (b >= 0x81 || (b == '\r' && text[i + 1] == '\n'))) width = 2;
    items.push_back(text.substr(i, width));
    i += width;
  }
  return static_cast<long>(items.size());
}

Text JoinUnique(const Text& text, const Text& separator, bool bySeparator) {
  TextArray pieces;
  if (bySeparator)
    pieces = SplitText(text, separator);
  else
    SplitIntoCharacters(text, pieces);
  // A set gives the same first occurrences as a search of the seen list, in linear time, so
  // cookie texts of thousands of items merge quickly.
  std::unordered_set<Text> seen;
  Text result;
  for (const Text& piece : pieces) {
    if (seen.insert(piece).second) result += piece + separator;
  }
  if (!result.empty()) result.resize(result.size() - std::min(result.size(), separator.size()));
  return result;
}

Text MergeCookies(Text& cookies, Text& received) {
  cookies = RemoveAllSpaces(cookies);
  received = RemoveAllSpaces(received);
  TextArray old = SplitText(cookies, ";");
  TextArray list = SplitText(received, ";");
  std::unordered_set<Text> names;  // the names in `list`, as it grows
  for (const Text& item : list) names.insert(GetCookieName(item));
  for (const Text& item : old) {
    Text name = GetCookieName(item);
    if (names.insert(name).second) list.push_back(item);
  }
  cookies.clear();
  for (const Text& item : list) {
    // A line break or zero byte would break every later request's header lines.
    if (TextRight(item, 8) != "=deleted" && !HoldsLineBreakOrZero(item)) cookies += item + "; ";
  }
  if (!cookies.empty()) cookies = TextLeft(cookies, TextLength(cookies) - 2);
  cookies = JoinUnique(cookies, "; ", true);
  return cookies;
}

}  // namespace tsly
