#include "web/cookie_merge.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tsly {
Text CollectSetCookies(const Text& headerBlock) {
  // A line that counts holds these bytes (in any case); most answers set no cookie at all.
  static const std::string_view kName = "set-cookie: ";
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (std::search(headerBlock.begin(), headerBlock.end(), kName.begin(), kName.end(),
                  [&](char a, char b) { return fold(a) == b; }) == headerBlock.end())
    return Text();
  Text received;
  for (const Text& line : SplitText(headerBlock, "\r\n")) {
    // The name in front of the first ": " is "Set-Cookie" exactly when the line begins with
    // "Set-Cookie: ". Header names ignore case: the site sends "set-cookie:" in lower case.
    if (CompareText(TextLeft(line, 12), "Set-Cookie: ", false) != 0) continue;
    Text rest = TextMid(line, FindText(line, ":") + 1, TextLength(line));
    long semicolon = FindText(rest, ";");
    Text value = TrimBothEnds(semicolon > 0 ? TextLeft(rest, semicolon - 1) : rest);
    received += value + "; ";
  }
  if (!received.empty()) received = TextLeft(received, TextLength(received) - 2);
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
    if (TextRight(item, 8) != "=deleted") cookies += item + "; ";
  }
  if (!cookies.empty()) cookies = TextLeft(cookies, TextLength(cookies) - 2);
  cookies = JoinUnique(cookies, "; ", true);
  return cookies;
}

}  // namespace tsly
