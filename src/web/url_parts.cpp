/*
 * Splits a URL by plain text search. GetUrlHost cuts the host out of the lower-cased URL,
 * GetUrlPort and GetUrlPath build on that host, and SameOrigin compares scheme, host and port.
 */
#include "web/url_parts.h"

#include <algorithm>
#include <climits>

#include "web/text_helpers.h"

namespace tsly {

Text GetUrlHost(const Text& url, bool rootDomain, bool keepPort, std::optional<int> labelCount) {
  Text h = ToLowerCase(url);
  if (!labelCount) {
    if (TextRight(h, 1) != "/") h += "/";
    if (TextLeft(h, 8) == "https://") {
      h = FindTextBetween(h, "https://", "/");
    } else {
      // A URL without a scheme is treated as http.
      if (FindText(h, "http://") == -1) h = "http://" + h;
      h = FindTextBetween(h, "http://", "/");
    }
    if (rootDomain) {
      TextArray pieces = SplitText(h, ".");
      if (pieces.size() > 1) h = pieces[pieces.size() - 2] + "." + pieces.back();
    }
  } else {
    h = ReplaceSubtext(h, "http://", "");
    h = ReplaceSubtext(h, "https://", "");
    long slash = FindText(h, "/");
    if (slash != -1) h = TextLeft(h, slash - 1);
    long p = TextLength(h);
    for (int i = 0; i < *labelCount && p != -1; ++i) p = FindTextReverse(h, ".", p);
    long q = p == -1 ? -1 : FindTextReverse(h, ".", p);
    if (rootDomain) {
      if (q != -1) h = TextMid(h, q + 1, TextLength(h));
    } else if (q != -1) {
      long r = FindTextReverse(h, ".", q);
      if (r != -1) h = TextMid(h, r + 1, TextLength(h));
    }
  }
  if (keepPort) return h;
  long colon = FindText(h, ":");
  return colon == -1 ? h : TextLeft(h, colon - 1);
}

int GetUrlPort(const Text& url) {
  Text h = GetUrlHost(url, false, true);
  long c = FindTextReverse(h, ":");
  if (c != -1) {
    // The port is the text after the last colon of the host with its port kept.
    long long port = ToInt(TextMid(h, c + 1, TextLength(h)));
    // Kept whole (clamped to int): the connection refuses a port outside 0 to 65535 rather
    // than wrapping it onto another port.
    return static_cast<int>(std::clamp<long long>(port, INT_MIN, INT_MAX));
  }
  // Without a port, a URL starting with "https" gives 443 and any other gives 80.
  return TextLeft(ToLowerCase(url), 5) == "https" ? 443 : 80;
}

Text GetUrlPath(const Text& url) {
  Text h = GetUrlHost(url);
  // The path begins at the first slash after the host, which is found ignoring case. Without such
  // a slash the path is "/".
  long a = FindText(url, h, 1, true);
  long b = FindText(url, "/", a);
  if (b < 1) return "/";
  return TextMid(url, b, TextLength(url));
}

bool SameOrigin(const Text& a, const Text& b) {
  auto secure = [](const Text& url) { return ToLowerCase(TextLeft(url, 8)) == "https://"; };
  return GetUrlHost(a) == GetUrlHost(b) && GetUrlPort(a) == GetUrlPort(b) && secure(a) == secure(b);
}

}  // namespace tsly
