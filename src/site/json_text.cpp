#include "site/json_text.h"

#include <string>

#include "platform/codepage.h"

namespace tsly {

namespace {

// Deeper nesting than this is no answer of the site; refusing it keeps a hostile answer from
// making the scans keep a frame per brace.
constexpr size_t kMaxDepth = 512;

bool IsLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesAt(const Text& text, size_t at, const Text& marker) {
  if (marker.empty() || text.size() - at < marker.size()) return false;
  for (size_t k = 0; k < marker.size(); ++k) {
    if (FoldAscii(text[at + k]) != FoldAscii(marker[k])) return false;
  }
  return true;
}

// The first occurrence of `marker` that begins a character at or after `from` (itself the start
// of a character), or npos.
size_t FindMarker(const Text& text, const Text& marker, size_t from) {
  for (size_t i = from; i < text.size(); i += IsLead(text[i]) ? 2 : 1) {
    if (MatchesAt(text, i, marker)) return i;
  }
  return Text::npos;
}

// The closing quote of a string value that starts at `at`, or npos.
size_t ValueEnd(const Text& text, size_t at) {
  size_t i = at;
  while (i < text.size()) {
    const char c = text[i];
    if (IsLead(c)) {
      i += 2;
    } else if (c == '\\') {
      ++i;
      // The escaped character; a two-byte one is walked as a whole next time round.
      if (i < text.size() && !IsLead(text[i])) ++i;
    } else if (c == '"') {
      return i;
    } else {
      ++i;
    }
  }
  return Text::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `at`, or -1 when the four digits are not there.
long UnitAt(const Text& text, size_t at) {
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int d = HexDigit(text[at + k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

}  // namespace

Text DecodeJsonEscapes(const Text& value) {
  Text out;
  out.reserve(value.size());
  // A run of \u escapes is converted as one, so a surrogate pair becomes its one character.
  std::u16string units;
  auto flush = [&] {
    if (units.empty()) return;
    out += Utf16ToCp936(units);
    units.clear();
  };
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (IsLead(c)) {
      flush();
      out.append(value, i, 2);
      i += 2;
      continue;
    }
    if (c != '\\' || i + 1 >= value.size()) {
      flush();
      out += c;
      ++i;
      continue;
    }
    const long unit = UnitAt(value, i);
    if (unit >= 0) {
      if (unit != 0) units.push_back(static_cast<char16_t>(unit));
      i += 6;
      continue;
    }
    flush();
    char decoded = 0;
    switch (value[i + 1]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      default: break;
    }
    if (decoded == 0) {
      out += c;  // not an escape: the backslash stays, and what follows is read as it comes
      ++i;
    } else {
      out += decoded;
      i += 2;
    }
  }
  flush();
  return out;
}

Text StringField(const Text& text, const Text& left) {
  const size_t at = FindMarker(text, left, 0);
  if (at == Text::npos) return Text();
  const size_t start = at + left.size();
  const size_t end = ValueEnd(text, start);
  if (end == Text::npos) return Text();
  return DecodeJsonEscapes(text.substr(start, end - start));
}

void AllStringFields(const Text& text, const Text& left, TextArray& out) {
  size_t from = 0;
  for (;;) {
    const size_t at = FindMarker(text, left, from);
    if (at == Text::npos) return;
    const size_t start = at + left.size();
    const size_t end = ValueEnd(text, start);
    if (end == Text::npos) return;
    out.push_back(DecodeJsonEscapes(text.substr(start, end - start)));
    from = end + 1;
  }
}

bool IsWholeJsonObject(const Text& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size() || text[i] != '{') return false;
  size_t depth = 0;
  bool inString = false;
  while (i < text.size()) {
    const char c = text[i];
    if (IsLead(c)) {
      i += 2;
      continue;
    }
    ++i;
    if (inString) {
      if (c == '\\') {
        if (i < text.size() && !IsLead(text[i])) ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    }
  }
  if (depth != 0 || inString) return false;
  while (i < text.size() && blank(text[i])) ++i;
  return i == text.size();
}

Text MemberValue(const Text& text, const Text& name) {
  const Text key = "\"" + name + "\"";
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t at = text.find(key); at != Text::npos; at = text.find(key, at + 1)) {
    size_t i = at + key.size();
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') continue;  // a string value that reads like the name
    ++i;
    while (i < text.size() && blank(text[i])) ++i;
    if (i < text.size() && text[i] == '"') {
      const size_t end = ValueEnd(text, i + 1);
      return end == Text::npos ? Text() : DecodeJsonEscapes(text.substr(i + 1, end - i - 1));
    }
    const size_t end = text.find_first_of(",}] \t\r\n", i);
    return text.substr(i, end == Text::npos ? Text::npos : end - i);
  }
  return Text();
}

std::vector<std::string_view> ObjectsHolding(const Text& text, const Text& marker) {
  struct Open {
    size_t begin;
    size_t holder = Text::npos;  // its place in `holders` once it holds the marker
  };
  struct Holder {
    size_t begin;
    size_t end = Text::npos;
  };
  std::vector<Open> open;       // innermost last
  std::vector<Holder> holders;  // in the order found
  bool outsideHolds = false;    // the marker outside every object (not JSON)
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    if (MatchesAt(text, i, marker)) {
      if (open.empty()) {
        outsideHolds = true;
      } else if (open.back().holder == Text::npos) {
        open.back().holder = holders.size();
        holders.push_back(Holder{open.back().begin});
      }
    }
    const char c = text[i];
    if (IsLead(c)) {
      i += 2;
      continue;
    }
    ++i;
    if (inString) {
      if (c == '\\') {
        if (i < text.size() && !IsLead(text[i])) ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      if (open.size() >= kMaxDepth) return {};
      open.push_back(Open{i - 1});
    } else if (c == '}' && !open.empty()) {
      if (open.back().holder != Text::npos) holders[open.back().holder].end = i - 1;
      open.pop_back();
    }
  }
  const std::string_view all(text);
  std::vector<std::string_view> found;
  if (outsideHolds && holders.empty()) {
    found.push_back(all);
    return found;
  }
  found.reserve(holders.size());
  for (const Holder& h : holders) {
    found.push_back(h.end == Text::npos ? all.substr(h.begin) : all.substr(h.begin, h.end - h.begin + 1));
  }
  return found;
}

}  // namespace tsly
