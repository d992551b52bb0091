#pragma once
// One "VBScript.RegExp" object: a pattern run once over a held text, its matches and sub-matches
// handed out by 1-based number. The object initialises COM for its thread when built (Init) and
// uninitialises it when destroyed, so every object balances its own pair.
#include <memory>
#include <optional>

#include "platform/com.h"
#include "runtime/text.h"

namespace tsly {

class ComRegExp {
 public:
  ComRegExp() = default;
  ~ComRegExp();  // Destroy, when the owner has not done it
  ComRegExp(const ComRegExp&) = delete;
  ComRegExp& operator=(const ComRegExp&) = delete;

  void Init();
  bool Create(const Text& pattern, const Text& target, std::optional<bool> caseSensitive = {},
              std::optional<bool> multiline = {}, std::optional<bool> global = {},
              std::optional<bool> quoteMarker = {});
  void Reserved() {}
  Text GetPattern() const;
  Text Replace(const Text& replacement) const;
  int GetMatchCount() const;
  // A position is a 0-based byte offset into the held text, -2 when not found there.
  Text GetMatchText(int matchNumber, int* outPosition = nullptr) const;
  Text GetSubMatchText(int matchNumber, int subMatchNumber, int* outPosition = nullptr) const;
  int GetSubMatchCount() const;
  // A new object sharing the source's COM objects, with its own COM initialisation.
  std::unique_ptr<ComRegExp> CopyFrom() const;
  void Release();
  void Destroy();

 private:
  ComObjectPtr Match(int matchNumber) const;
  int PositionOf(const ComObjectPtr& match, const Text& text) const;

  ComObjectPtr regExp;
  ComObjectPtr matches;
  ComVariant target = ComVariant(0);
  bool initialised_ = false;
};

}  // namespace tsly
