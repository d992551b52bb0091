#include "site/json_text.h"

#include <algorithm>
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Steps through a JSON text a character at a time and tells the bytes of its structure from the
// contents of its strings; a two-byte character is one step, so its trail byte is never taken
// for a backslash or a quote.
class JsonWalk {
 public:
  JsonWalk(const Text& text, size_t from, bool inString = false)
      : text_(text), at_(from), inString_(inString) {}
  bool Done() const { return at_ >= text_.size(); }
  size_t Position() const { return at_; }
  bool InString() const { return inString_; }
  // Moves past the current character (an escape as a whole); gives it when it is structure
  // outside every string other than a quote, else 0.
  char Step() {
    const char c = text_[at_];
    if (IsLead(c)) {
      at_ += 2;
      return 0;
    }
    ++at_;
    if (inString_) {
      if (c == '\\') {
        if (at_ < text_.size() && !IsLead(text_[at_])) ++at_;
      } else if (c == '"') {
        inString_ = false;
      }
      return 0;
    }
    if (c == '"') {
      inString_ = true;
      return 0;
    }
    return c;
  }

 private:
  const Text& text_;
  size_t at_;
  bool inString_;
};

// The closing quote of a string value that starts at `at`, or npos.
size_t ValueEnd(const Text& text, size_t at) {
  JsonWalk walk(text, at, true);
  while (!walk.Done()) {
    const size_t position = walk.Position();
    walk.Step();
    if (!walk.InString()) return position;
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

size_t SkipBlanks(const Text& text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Where the object or list that opens at `at` ends (the first byte after its closing bracket), or
// npos when it is cut off or nested too deep.
size_t BracketsEnd(const Text& text, size_t at) {
  size_t depth = 0;
  JsonWalk walk(text, at);
  while (!walk.Done()) {
    const char c = walk.Step();
    if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return Text::npos;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return walk.Position();
    }
  }
  return Text::npos;
}

// Where the value that starts at `at` ends (the first byte after it), or npos when there is no
// value there or it is cut off: a string after its closing quote, an object or a list after its
// closing bracket, any other literal before the first blank or structure character that follows
// it (one that runs to the end of the text may be cut short, so it is not taken).
size_t ValueAfter(const Text& text, size_t at) {
  if (at >= text.size()) return Text::npos;
  const char first = text[at];
  if (first == '"') {
    const size_t end = ValueEnd(text, at + 1);
    return end == Text::npos ? Text::npos : end + 1;
  }
  if (first == '{' || first == '[') return BracketsEnd(text, at);
  static const Text kAfterLiteral = ",}]:\"{[";
  size_t i = at;
  while (i < text.size() && !IsBlank(text[i]) && kAfterLiteral.find(text[i]) == Text::npos) {
    i += IsLead(text[i]) ? 2 : 1;
  }
  if (i == at || i >= text.size()) return Text::npos;
  return i;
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
  const size_t i = SkipBlanks(text, 0);
  if (i >= text.size() || text[i] != '{') return false;
  const size_t end = BracketsEnd(text, i);
  return end != Text::npos && SkipBlanks(text, end) == text.size();
}

Text TopLevelValue(const Text& text, const Text& name) {
  size_t i = SkipBlanks(text, 0);
  if (i >= text.size() || text[i] != '{') return Text();
  i = SkipBlanks(text, i + 1);
  if (i < text.size() && text[i] == '}') return Text();
  for (;;) {
    if (i >= text.size() || text[i] != '"') return Text();
    const size_t keyEnd = ValueEnd(text, i + 1);
    if (keyEnd == Text::npos) return Text();
    const Text key = text.substr(i + 1, keyEnd - i - 1);
    // A name may be written with escapes ("\u0063ode" is "code").
    const bool named = key == name || (key.find('\\') != Text::npos && DecodeJsonEscapes(key) == name);
    i = SkipBlanks(text, keyEnd + 1);
    if (i >= text.size() || text[i] != ':') return Text();
    i = SkipBlanks(text, i + 1);
    const size_t end = ValueAfter(text, i);
    if (end == Text::npos) return Text();
    // The next member or the object's end; anything else is no JSON, and nothing further is
    // taken for a member of the object.
    const size_t next = SkipBlanks(text, end);
    if (next >= text.size() || (text[next] != ',' && text[next] != '}')) return Text();
    if (named) return text.substr(i, end - i);
    if (text[next] == '}') return Text();
    i = SkipBlanks(text, next + 1);
  }
}

Text StringValue(const Text& value) {
  if (value.size() < 2 || value.front() != '"' || ValueEnd(value, 1) != value.size() - 1) return Text();
  return DecodeJsonEscapes(value.substr(1, value.size() - 2));
}

std::vector<std::string_view> ObjectsHolding(const Text& text, const std::vector<Text>& markers) {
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
  JsonWalk walk(text, 0);
  while (!walk.Done()) {
    const size_t i = walk.Position();
    const bool holds = std::any_of(markers.begin(), markers.end(),
                                   [&](const Text& marker) { return MatchesAt(text, i, marker); });
    if (holds) {
      if (open.empty()) {
        outsideHolds = true;
      } else if (open.back().holder == Text::npos) {
        open.back().holder = holders.size();
        holders.push_back(Holder{open.back().begin});
      }
    }
    const char c = walk.Step();
    if (c == '{') {
      if (open.size() >= kMaxDepth) return {};
      open.push_back(Open{i});
    } else if (c == '}' && !open.empty()) {
      if (open.back().holder != Text::npos) holders[open.back().holder].end = i;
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
