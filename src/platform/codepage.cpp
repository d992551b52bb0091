/*
 * Implements the Windows-style conversions by first decoding each source into a whole UTF-16
 * string (or encoding it into a whole byte string), and only then fitting that result to the
 * caller's buffer. This way counting, partial output and the terminator all follow one path. UTF-8
 * is decoded and encoded by hand. Code page 936 goes through iconv, with one cached descriptor per
 * direction and thread, and the loops around it replace each unconvertible character and resume.
 * The exported entry points check their arguments, pick the direction, and then report the needed
 * size, copy everything, or copy the whole characters that fit and return 0. The whole-string
 * helpers skip iconv entirely when the text is pure ASCII.
 */
#include "platform/codepage.h"

#include <QString>
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

namespace tsly {
namespace {

// iconv is asked for UTF-16LE and its bytes are memcpy'd straight into char16_t units, which
// matches only when native order is little-endian.
static_assert(std::endian::native == std::endian::little, "UTF-16LE is copied as native units");

constexpr char16_t kReplacement = 0xFFFD;

// Code page 0, the ANSI code page, is taken to be 936 everywhere here.
bool IsAnsi936(unsigned codePage) { return codePage == kCpAcp || codePage == kCpGbk; }

// One iconv descriptor per direction and thread: a descriptor keeps state and cannot be shared.
class Iconv {
 public:
  // iconv_open returns (iconv_t)-1 on failure; ok() tests for that value, and the destructor
  // closes only a descriptor that really opened.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as it can; returns false with errno set when it stops early.
  bool Run(const char*& in, size_t& inLeft, std::string& out) {
    // Resets the descriptor's shift state, so an earlier failed conversion on this thread leaves
    // nothing behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    while (inLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      char* src = const_cast<char*>(in);
      // E2BIG only means the 1024-byte buffer filled: its contents are appended and the loop
      // continues with the rest of the input.
      size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
      // errno is saved at once because the append below may allocate and change it.
      int error = errno;
      in = src;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      // On EILSEQ or EINVAL, `in` and `inLeft` are left at the offending bytes, so the caller can
      // skip them and call Run again.
      if (r == static_cast<size_t>(-1) && error != E2BIG) {
        errno = error;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

Iconv& GbkToUtf16Converter() {
  // thread_local gives each thread its own descriptor, opened on first use and closed when the
  // thread ends.
  thread_local Iconv converter("UTF-16LE", "CP936");
  return converter;
}

Iconv& Utf16ToGbkConverter() {
  thread_local Iconv converter("CP936", "UTF-16LE");
  return converter;
}

// Regroups iconv's UTF-16LE bytes into units; an odd trailing byte is dropped.
std::u16string BytesToUnits(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

std::u16string Decode936(const unsigned char* p, size_t n) {
  std::string utf16;
  const char* in = reinterpret_cast<const char*>(p);
  size_t left = n;
  Iconv& converter = GbkToUtf16Converter();
  // Without a working converter, every input byte becomes one '?'.
  if (!converter.ok()) return std::u16string(n, u'?');
  // Each failed Run stops at the bad byte; the loop replaces it and resumes until Run reaches the
  // end.
  while (!converter.Run(in, left, utf16)) {
    // A byte that starts no character of 936: "?" for it (and for its trail, when it has one).
    const auto lead = static_cast<unsigned char>(*in);
    size_t skip = 1;
    // A lead byte in 0x81..0xFE followed by a valid trail byte counts as one unknown two-byte
    // character and gives a single '?'. Otherwise only the lead is skipped and the next byte is
    // tried again. Example: bytes 81 20 give '?' then ' '.
    if (lead >= 0x81 && lead <= 0xFE && left >= 2) {
      const auto trail = static_cast<unsigned char>(in[1]);
      if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) skip = 2;
    }
    // '?' as one UTF-16LE unit, which is two bytes.
    utf16.append("?\0", 2);
    in += skip;
    left -= skip;
  }
  return BytesToUnits(utf16);
}

// UTF-8 with U+FFFD for each maximal invalid subpart, as Windows and the Unicode standard do.
std::u16string DecodeUtf8(const unsigned char* p, size_t n) {
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // lo and hi bound only the first continuation byte: they exclude overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // C0, C1, F5..FF and stray continuation bytes can start no sequence, and each takes one
      // U+FFFD.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool good = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || p[j] < lo || p[j] > hi) {
        good = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    // Example: E2 82 at the end of input accepts 82 and then finds no byte, so both bytes give one
    // U+FFFD. E0 80 fails at 80, so E0 gives one U+FFFD and 80 is read again and gives another.
    if (!good) {
      out.push_back(kReplacement);
      i = j;  // the valid prefix is one maximal subpart
      continue;
    }
    // Above the BMP the value is split into a pair: U+1F600 minus 0x10000 is 0xF600, so the high
    // unit is D800+0x3D = D83D and the low unit is DC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}

std::string EncodeUtf8(const char16_t* p, size_t n) {
  std::string out;
  // Three bytes per unit is the most needed, since a two-unit pair encodes to four bytes.
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = p[i];
    // A high surrogate pairs only with a low one that follows immediately, and the pair consumes
    // both units.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Encode936(const char16_t* p, size_t n, const char* defaultChar, bool* usedDefault) {
  // Only the first one or two bytes of defaultChar are used, since a 936 character is at most two
  // bytes; a null or empty defaultChar means '?'.
  const std::string fallback = defaultChar != nullptr && *defaultChar != '\0'
                                   ? std::string(defaultChar, defaultChar[1] != '\0' ? 2 : 1)
                                   : std::string("?");
  std::string out;
  Iconv& converter = Utf16ToGbkConverter();
  const char* in = reinterpret_cast<const char*>(p);
  // iconv counts bytes, and each UTF-16 unit is two of them.
  size_t left = n * 2;
  // With no converter, nothing is converted and the result is empty.
  if (!converter.ok()) left = 0;
  while (!converter.Run(in, left, out)) {
    // A character 936 cannot show, or a lone surrogate: the default character for it.
    size_t skip = 2;
    // A surrogate pair is skipped as one character, so it yields one default character rather than
    // two.
    if (left >= 4) {
      char16_t unit, next;
      std::memcpy(&unit, in, 2);
      std::memcpy(&next, in + 2, 2);
      if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    // Clamps the skip so `left` cannot wrap when less than a full unit remains.
    if (left < skip) skip = left;
    out += fallback;
    if (usedDefault != nullptr) *usedDefault = true;
    in += skip;
    left -= skip;
  }
  return out;
}

// Length of the character that starts at `p` in an output of the given code page.
size_t CharLength(unsigned codePage, const char* p, size_t left) {
  // Only the lead byte decides. In UTF-8 its high bits give the length; in 936 any byte from 0x81
  // up starts a two-byte character. The result is clamped to the bytes that remain.
  const auto b = static_cast<unsigned char>(*p);
  size_t len = 1;
  if (codePage == kCpUtf8) {
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
  } else if (b >= 0x81) {
    len = 2;
  }
  return len < left ? len : left;
}

}  // namespace

int MultiByteToWideChar(unsigned codePage, unsigned long /*flags*/, const char* multiByte,
                        int multiByteLength, char16_t* wide, int wideSize) {
  // As on Windows, a zero length, a length below -1, or a null output with a nonzero size fails.
  if (multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideSize < 0 ||
      (wide == nullptr && wideSize != 0)) {
    return 0;
  }
  if (codePage != kCpUtf8 && !IsAnsi936(codePage)) return 0;
  // With -1 the terminator is decoded too, so it appears in the result and in the count.
  const size_t n = multiByteLength == -1 ? std::strlen(multiByte) + 1
                                         : static_cast<size_t>(multiByteLength);
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  const std::u16string units = codePage == kCpUtf8 ? DecodeUtf8(bytes, n) : Decode936(bytes, n);
  // The count must fit in the int return value.
  if (units.size() > 0x7FFFFFFF) return 0;
  if (wideSize == 0) return static_cast<int>(units.size());
  if (units.size() <= static_cast<size_t>(wideSize)) {
    std::memcpy(wide, units.data(), units.size() * 2);
    return static_cast<int>(units.size());
  }
  // Too small: the whole characters that fit, never half a surrogate pair.
  size_t fit = static_cast<size_t>(wideSize);
  // fit is at least 1 here because wideSize is nonzero. Example: 5 units needed, wideSize 3 and
  // units[2] a high surrogate: 2 units are written and 0 is returned.
  if (units[fit - 1] >= 0xD800 && units[fit - 1] <= 0xDBFF) --fit;
  std::memcpy(wide, units.data(), fit * 2);
  return 0;
}

int WideCharToMultiByte(unsigned codePage, unsigned long flags, const char16_t* wide,
                        int wideLength, char* multiByte, int multiByteSize,
                        const char* defaultChar, bool* usedDefaultChar) {
  if (wide == nullptr || wideLength == 0 || wideLength < -1 || multiByteSize < 0 ||
      (multiByte == nullptr && multiByteSize != 0)) {
    return 0;
  }
  // A default character, or a flag to report one, is refused for UTF-8, as on Windows.
  if (codePage == kCpUtf8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) return 0;
  if (codePage != kCpUtf8 && !IsAnsi936(codePage)) return 0;
  size_t n = 0;
  if (wideLength == -1) {
    while (wide[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(wideLength);
  }
  // Cleared first, so it ends true only when Encode936 actually substituted something.
  if (usedDefaultChar != nullptr) *usedDefaultChar = false;
  std::u16string composed;
  // Applies to 936 only. `composed` owns the normalized text, and `wide` points into it from here
  // on.
  if ((flags & kWcCompositeCheck) != 0 && codePage != kCpUtf8) {
    // A base letter and its combining mark become the one precomposed character 936 may have.
    const QString nfc = QString::fromUtf16(wide, static_cast<qsizetype>(n))
                            .normalized(QString::NormalizationForm_C);
    composed.assign(reinterpret_cast<const char16_t*>(nfc.utf16()), static_cast<size_t>(nfc.size()));
    wide = composed.data();
    n = composed.size();
  }
  const std::string bytes =
      codePage == kCpUtf8 ? EncodeUtf8(wide, n) : Encode936(wide, n, defaultChar, usedDefaultChar);
  if (bytes.size() > 0x7FFFFFFF) return 0;
  if (multiByteSize == 0) return static_cast<int>(bytes.size());
  if (bytes.size() <= static_cast<size_t>(multiByteSize)) {
    std::memcpy(multiByte, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
  }
  // Whole characters are copied while they fit, measured by CharLength. Example: UTF-8 bytes 41 E4
  // B8 AD with a size of 3 copy only 41.
  size_t fit = 0;
  while (fit < bytes.size()) {
    const size_t len = CharLength(codePage, bytes.data() + fit, bytes.size() - fit);
    if (fit + len > static_cast<size_t>(multiByteSize)) break;
    fit += len;
  }
  std::memcpy(multiByte, bytes.data(), fit);
  return 0;
}

// ASCII (nearly every header, host and path) converts unit for unit; the check is an OR over
// the text, which the compiler turns into wide loads.
std::u16string Cp936ToUtf16(std::string_view text) {
  unsigned char high = 0;
  for (unsigned char c : text) high |= c;
  // Every byte is below 0x80, so each one widens to an equal unit.
  if (high < 0x80) return std::u16string(text.begin(), text.end());
  return Decode936(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Utf16ToCp936(std::u16string_view text) {
  char16_t high = 0;
  for (char16_t c : text) high |= c;
  // Every unit is below 0x80, so each one narrows to an equal byte.
  if (high < 0x80) return std::string(text.begin(), text.end());
  return Encode936(text.data(), text.size(), nullptr, nullptr);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Utf16ToUtf8(std::u16string_view text) { return EncodeUtf8(text.data(), text.size()); }

// Both cross-conversions pass through UTF-16.
std::string Cp936ToUtf8(std::string_view text) { return Utf16ToUtf8(Cp936ToUtf16(text)); }

std::string Utf8ToCp936(std::string_view text) { return Utf16ToCp936(Utf8ToUtf16(text)); }

std::u16string Utf8ToUtf16(std::u8string_view text) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string Utf8ToCp936(std::u8string_view text) { return Utf16ToCp936(Utf8ToUtf16(text)); }

}  // namespace tsly
