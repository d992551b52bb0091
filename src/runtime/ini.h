#pragma once
// Key-by-key reading and writing of an INI file (code page 936 bytes, no quoting).
#include "runtime/text.h"

namespace tsly {

// A file larger than this is no settings file this program wrote (a few kB at most): it is
// neither parsed nor rewritten.
inline constexpr long long kMaxIniFileBytes = 1 << 20;

// One reading of a file, for several values.
class IniFile {
 public:
  enum class State { kAbsent, kRead, kUnreadable, kTooLarge };

  static IniFile Load(const Text& file);

  State state() const { return state_; }
  // The value of [section] key, "" when the section or the key is absent or the file was not
  // read. Names are compared without regard to ASCII case; of two equal keys the first counts;
  // blanks around names and values do not count.
  Text Value(const Text& section, const Text& key) const;

 private:
  friend bool WriteIniValue(const Text&, const Text&, const Text&, const Text&);
  State state_ = State::kAbsent;
  Bytes content_;
};

Text ReadIniValue(const Text& file, const Text& section, const Text& key);
// Sets [section] key = value: only that key's line changes (or the key is added at the end of
// its section, or the section at the end of the file); every other byte stays, line endings
// included. The file is replaced atomically; a new one is created 0600. A value is one line:
// it ends at its first line break, which would otherwise start new keys in the file. False, with
// the file left as it is, when it could not be read, is too large or would become so (larger
// than kMaxIniFileBytes, so that it could not be read back), or could not be written.
bool WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value);

}  // namespace tsly
