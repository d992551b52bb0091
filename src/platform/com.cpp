/*
 * Emulates two COM automation objects in-process, a VBScript-style regular expression and an
 * ADODB-style byte stream, both created by name through ComObjectCreate and driven by string-named
 * property and method calls. For anything unknown, each object's SetProperty, GetProperty and Call
 * return false, and the exported Com* wrappers turn a null object or that false into failure or an
 * empty ComVariant. Creation works only between CoInitialize and CoUninitialize on the same
 * thread, because the counter is thread_local. Text crosses the boundary as UTF-16, while the
 * regex engine works on wchar_t and its positions are converted back to UTF-16 units.
 */
#include "platform/com.h"

#include <iconv.h>

#include <boost/regex.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"

namespace tsly {
namespace {

// Per-thread count of CoInitialize calls not yet balanced; ComObjectCreate builds nothing while it
// is zero.
thread_local int comCount = 0;

// Names compare without regard to ASCII case, so "count" finds Count.
bool NameIs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Boost.Regex matches wchar_t (UTF-32 here); VBScript counts positions in UTF-16 units.
std::wstring ToWide(const std::u16string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A valid surrogate pair becomes one wchar_t; a lone surrogate passes through as its own
    // value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

std::u16string ToU16(std::wstring_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (wchar_t w : s) {
    char32_t c = static_cast<char32_t>(w);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The inverse of ToWide's merging: how many UTF-16 units a stretch of wide text came from.
size_t Utf16Units(std::wstring_view s) {
  size_t n = 0;
  for (wchar_t w : s) n += static_cast<char32_t>(w) >= 0x10000 ? 2 : 1;
  return n;
}

// A collection: "Count" and "Item"(index).
class Collection : public ComObject {
 public:
  std::vector<ComVariant> items;
  bool SetProperty(std::string_view, const ComVariant&) override { return false; }
  bool GetProperty(std::string_view name, ComVariant& value) override {
    if (!NameIs(name, "Count")) return false;
    value = static_cast<std::int64_t>(items.size());
    return true;
  }
  bool Call(std::string_view method, const std::vector<ComVariant>& args, ComVariant& result) override {
    if (!NameIs(method, "Item") || args.size() != 1) return false;
    // A NaN index fails the !(index >= 0) test; a fractional index truncates, so 1.7 returns item
    // 1.
    double index = args[0].AsNumber();
    if (!(index >= 0) || index >= static_cast<double>(items.size())) return false;
    result = items[static_cast<size_t>(index)];
    return true;
  }
};

class Match : public ComObject {
 public:
  std::u16string text;
  std::int64_t firstIndex = 0;
  // Created together with the match, so SubMatches is never null, even when the pattern has no
  // groups.
  std::shared_ptr<Collection> subMatches = std::make_shared<Collection>();
  bool SetProperty(std::string_view, const ComVariant&) override { return false; }
  bool GetProperty(std::string_view name, ComVariant& value) override {
    // Length is the matched text's count of UTF-16 units, the same unit FirstIndex uses.
    if (NameIs(name, "Value")) value = text;
    else if (NameIs(name, "FirstIndex")) value = firstIndex;
    else if (NameIs(name, "Length")) value = static_cast<std::int64_t>(text.size());
    else if (NameIs(name, "SubMatches")) value = ComObjectPtr(subMatches);
    else return false;
    return true;
  }
  bool Call(std::string_view, const std::vector<ComVariant>&, ComVariant&) override { return false; }
};

class RegExp : public ComObject {
 public:
  bool SetProperty(std::string_view name, const ComVariant& value) override {
    if (NameIs(name, "IgnoreCase")) ignoreCase_ = value.AsBool();
    else if (NameIs(name, "Multiline")) multiline_ = value.AsBool();
    else if (NameIs(name, "Global")) global_ = value.AsBool();
    else if (NameIs(name, "Pattern")) pattern_ = value.AsString();
    else return false;  // "Singleline" and anything else it does not have
    return true;
  }
  bool GetProperty(std::string_view name, ComVariant& value) override {
    if (NameIs(name, "IgnoreCase")) value = ignoreCase_;
    else if (NameIs(name, "Multiline")) value = multiline_;
    else if (NameIs(name, "Global")) value = global_;
    else if (NameIs(name, "Pattern")) value = pattern_;
    else return false;
    return true;
  }
  bool Call(std::string_view method, const std::vector<ComVariant>& args, ComVariant& result) override {
    // Compiling or matching may throw; the catch turns that into a failed call.
    try {
      if (NameIs(method, "Execute") && args.size() == 1) return Execute(args[0].AsString(), result);
      if (NameIs(method, "Test") && args.size() == 1) {
        const boost::wregex& re = Compile();
        std::wstring text = ToWide(args[0].AsString());
        result = boost::regex_search(text, re);
        return true;
      }
      if (NameIs(method, "Replace") && args.size() == 2) {
        const boost::wregex& re = Compile();
        std::wstring text = ToWide(args[0].AsString());
        std::wstring format = ToWide(args[1].AsString());
        // Perl formatting expands $1-style references in the replacement; without Global only the
        // first match is replaced.
        auto flags = boost::format_perl;
        if (!global_) flags |= boost::format_first_only;
        result = ToU16(boost::regex_replace(text, re, format, flags));
        return true;
      }
    } catch (const std::exception&) {
      // A bad pattern or one too costly to run: the call fails, as a script error would.
    }
    return false;
  }

 private:
  // Every request compiles the same charset pattern: the last few compiled patterns of a
  // thread are kept.
  const boost::wregex& Compile() const {
    // "." never takes a newline.
    boost::regex::flag_type flags = boost::regex::ECMAScript | boost::regex::no_mod_s;
    if (ignoreCase_) flags |= boost::regex::icase;
    // Unless Multiline is set, ^ and $ match only at the ends of the whole text.
    if (!multiline_) flags |= boost::regex::no_mod_m;
    struct Compiled {
      std::u16string pattern;
      boost::regex::flag_type flags;
      boost::wregex re;
    };
    // Entries are keyed on pattern and flags together, so the same pattern under another
    // IgnoreCase is a separate entry. The returned reference points into this vector and stays
    // valid only until the next miss on this thread adds or evicts an entry.
    thread_local std::vector<Compiled> cache;
    for (const Compiled& c : cache)
      if (c.flags == flags && c.pattern == pattern_) return c.re;
    boost::wregex re(ToWide(pattern_), flags);  // throws for a bad pattern: nothing is kept
    // At eight entries the oldest is dropped; a hit does not move its entry, so eviction follows
    // insertion order.
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back({pattern_, flags, std::move(re)});
    return cache.back().re;
  }

  bool Execute(const std::u16string& input, ComVariant& result) {
    const boost::wregex& re = Compile();
    std::wstring text = ToWide(input);
    auto matches = std::make_shared<Collection>();
    // Offsets are converted incrementally: only the text between the previous match and this one
    // is counted each time.
    size_t unitsBefore = 0, counted = 0;  // UTF-16 units up to wide offset `counted`
    for (boost::wsregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
      const boost::wsmatch& m = *it;
      auto match = std::make_shared<Match>();
      size_t offset = static_cast<size_t>(m.position());
      // Example: in U+1F600 followed by 'a', a match of 'a' sits at wide offset 1, and the emoji
      // counts as 2 units, so FirstIndex is 2.
      unitsBefore += Utf16Units(std::wstring_view(text).substr(counted, offset - counted));
      counted = offset;
      match->firstIndex = static_cast<std::int64_t>(unitsBefore);
      match->text = ToU16(m.str(0));
      for (size_t g = 1; g < m.size(); ++g) {
        ComVariant group;  // a group that took no part stays empty
        if (m[g].matched) group.value.emplace<std::u16string>(ToU16(m.str(g)));
        match->subMatches->items.push_back(std::move(group));
      }
      matches->items.emplace_back().value.emplace<ComObjectPtr>(match);
      // Without Global, the collection holds at most one match.
      if (!global_) break;
    }
    result.value.emplace<ComObjectPtr>(matches);
    return true;
  }

  bool ignoreCase_ = false, multiline_ = false, global_ = false;
  std::u16string pattern_;
};

// Decodes bytes by a charset name; false when iconv does not know the name.
bool DecodeCharset(const std::string& bytes, const std::string& charset, std::u16string& out) {
  // A fresh descriptor per call, so no conversion state carries over between calls.
  iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string wide;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    wide.append(buffer, static_cast<size_t>(dst - buffer));
    // E2BIG only means the buffer filled; it is not an error.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A malformed or cut-off sequence: one replacement character, then on.
      wide.append("\xFD\xFF", 2);
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  // An odd trailing byte in `wide` is dropped.
  out.assign(wide.size() / 2, u'\0');
  std::memcpy(out.data(), wide.data(), out.size() * 2);
  return true;
}

class AdodbStream : public ComObject {
 public:
  bool SetProperty(std::string_view name, const ComVariant& value) override {
    if (NameIs(name, "Type")) {
      int type = static_cast<int>(value.AsNumber());
      // Type (1 for Write, 2 for ReadText) can change on an open stream only at position 0, so a
      // caller switching after Write must first set Position to 0.
      if ((type != 1 && type != 2) || (open_ && position_ != 0)) return false;
      type_ = type;
    } else if (NameIs(name, "Mode")) {
      if (open_) return false;
      mode_ = static_cast<int>(value.AsNumber());
    } else if (NameIs(name, "Position")) {
      double p = value.AsNumber();
      // Position may equal the size, which is the end of the data.
      if (!open_ || !(p >= 0) || p > static_cast<double>(data_.size())) return false;
      position_ = static_cast<size_t>(p);
    } else if (NameIs(name, "Charset")) {
      std::string charset = Utf16ToUtf8(value.AsString());
      // A charset is accepted only if iconv can open a conversion from it; that descriptor is
      // closed at once.
      iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) return false;  // a name it does not know
      iconv_close(cd);
      charset_ = charset;
    } else {
      return false;
    }
    return true;
  }
  bool GetProperty(std::string_view name, ComVariant& value) override {
    if (NameIs(name, "Type")) value = type_;
    else if (NameIs(name, "Mode")) value = mode_;
    else if (NameIs(name, "Position")) value = static_cast<std::int64_t>(position_);
    else if (NameIs(name, "Size")) value = static_cast<std::int64_t>(data_.size());
    else if (NameIs(name, "Charset")) value = Utf8ToUtf16(charset_);
    else return false;
    return true;
  }
  bool Call(std::string_view method, const std::vector<ComVariant>& args, ComVariant& result) override {
    if (NameIs(method, "Open")) {
      if (open_) return false;
      // Open always starts empty, discarding data from any earlier open.
      open_ = true;
      data_.clear();
      position_ = 0;
      return true;
    }
    if (NameIs(method, "Close")) {
      // Close keeps the data; it is discarded only by the next Open.
      if (!open_) return false;
      open_ = false;
      return true;
    }
    if (NameIs(method, "Write") && args.size() == 1) {
      const std::string* bytes = args[0].AsBytes();
      if (!open_ || type_ != 1 || !bytes) return false;
      // Write replaces everything from the position onward: data "abcdef" at position 2 written
      // with "XY" becomes "abXY", with position 4.
      data_.replace(position_, std::string::npos, *bytes);
      position_ = data_.size();
      return true;
    }
    if (NameIs(method, "ReadText")) {
      // The calls this requires, in order: Type=1, Open, Write, Position=0, Type=2, Charset,
      // ReadText.
      if (!open_ || type_ != 2 || charset_.empty()) return false;
      std::u16string text;
      // Decodes from the position to the end and leaves the position at the end, so a second
      // ReadText returns an empty string.
      if (!DecodeCharset(data_.substr(position_), charset_, text)) return false;
      position_ = data_.size();
      result = std::move(text);
      return true;
    }
    return false;
  }

 private:
  bool open_ = false;
  int type_ = 1, mode_ = 0;
  size_t position_ = 0;
  std::string data_;
  std::string charset_;  // none until set: ReadText then fails and the caller keeps its text
};

}  // namespace

std::u16string ComVariant::AsString() const {
  if (auto s = std::get_if<std::u16string>(&value)) return *s;
  // True converts to "-1", as in VBScript; an empty, byte or object value gives an empty string.
  if (auto b = std::get_if<bool>(&value)) return *b ? u"-1" : u"0";
  if (auto i = std::get_if<std::int64_t>(&value)) return Utf8ToUtf16(std::to_string(*i));
  if (auto d = std::get_if<double>(&value)) {
    char buffer[32];
    // %.15g keeps at most 15 significant digits, so 0.1 prints as "0.1".
    std::snprintf(buffer, sizeof buffer, "%.15g", *d);
    return Utf8ToUtf16(buffer);
  }
  return u"";
}

double ComVariant::AsNumber() const {
  if (auto i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&value)) return *d;
  if (auto b = std::get_if<bool>(&value)) return *b ? -1 : 0;
  // atof gives 0 for text that does not begin with a number.
  if (auto s = std::get_if<std::u16string>(&value)) return std::atof(Utf16ToUtf8(*s).c_str());
  return 0;
}

bool ComVariant::AsBool() const {
  if (auto b = std::get_if<bool>(&value)) return *b;
  // Any nonzero number is true, so the string "2" is true and "abc" is false.
  return AsNumber() != 0;
}

ComObjectPtr ComVariant::AsObject() const {
  if (auto o = std::get_if<ComObjectPtr>(&value)) return *o;
  return nullptr;
}

// Returns 0 on the thread's first call and 1 on each later one; every call is meant to be matched
// by CoUninitialize.
long CoInitialize(void*) { return comCount++ == 0 ? 0 : 1; }

void CoUninitialize() {
  // Extra calls never push the count below zero.
  if (comCount > 0) --comCount;
}

ComObjectPtr ComObjectCreate(std::string_view progId) {
  if (comCount <= 0) return nullptr;  // CO_E_NOTINITIALIZED
  // ProgIDs match case-insensitively; any other name gives null.
  if (NameIs(progId, "VBScript.RegExp")) return std::make_shared<RegExp>();
  if (NameIs(progId, "Adodb.Stream")) return std::make_shared<AdodbStream>();
  return nullptr;
}

bool ComSetProperty(const ComObjectPtr& object, std::string_view name, const ComVariant& value) {
  return object && object->SetProperty(name, value);
}

ComVariant ComGetProperty(const ComObjectPtr& object, std::string_view name) {
  ComVariant value;
  // A failed get and an empty value look the same to the caller.
  if (!object || !object->GetProperty(name, value)) return {};
  return value;
}

ComVariant ComCallMethod(const ComObjectPtr& object, std::string_view method,
                         const std::vector<ComVariant>& args) {
  ComVariant result;
  // As with properties, a failed call returns the same empty ComVariant as a call whose result is
  // empty.
  if (!object || !object->Call(method, args, result)) return {};
  return result;
}

}  // namespace tsly
