/*
 * Wraps one VBScript.RegExp COM object. Create builds it, runs Execute once over the target and
 * keeps the resulting collection, and the getters read matches and groups from that collection by
 * 1-based number, converting text between code page 936 and UTF-16. Init must come before the COM
 * calls, and Release undoes Init's CoInitialize at most once.
 */
#include "web/com_regexp.h"

#include "platform/codepage.h"

namespace tsly {
namespace {

Text AsText(const ComVariant& v) { return Utf16ToCp936(v.AsString()); }
ComVariant FromText(const Text& t) { return ComVariant(Cp936ToUtf16(t)); }

}  // namespace

ComRegExp::~ComRegExp() { Destroy(); }

void ComRegExp::Init() {
  if (initialised_) return;
  CoInitialize(nullptr);
  initialised_ = true;
}

bool ComRegExp::Create(const Text& pattern, const Text& text, std::optional<bool> caseSensitive,
                       std::optional<bool> multiline, std::optional<bool> global,
                       std::optional<bool> quoteMarker) {
  // An absent caseSensitive means matching ignores case.
  bool ignoreCase = !caseSensitive.value_or(false);
  // Drops the previous run's objects before building new ones.
  regExp.reset();
  matches.reset();
  regExp = ComObjectCreate("VBScript.RegExp");
  ComSetProperty(regExp, "IgnoreCase", ignoreCase);
  ComSetProperty(regExp, "Multiline", multiline.value_or(true));
  ComSetProperty(regExp, "Singleline", true);  // the object has no such property: ignored
  ComSetProperty(regExp, "Global", global.value_or(true));
  // Only with quoteMarker does "#引号" in the pattern become a double quote, so a#引号b turns into
  // a"b.
  Text used = quoteMarker.value_or(false) ? ReplaceSubtext(pattern, "#引号", "\"") : pattern;
  ComSetProperty(regExp, "Pattern", FromText(used));
  // The target is kept because Replace and PositionOf work on this same text later.
  target = FromText(text);
  matches = ComCallMethod(regExp, "Execute", {target}).AsObject();
  // This checks only that Execute returned a collection, not that the collection holds any match.
  return matches != nullptr;
}

Text ComRegExp::GetPattern() const {
  // With no object created yet, the pattern is the empty text.
  if (!regExp) return "";
  return AsText(ComGetProperty(regExp, "Pattern"));
}

Text ComRegExp::Replace(const Text& replacement) const {
  ComVariant with = FromText(replacement);
  return AsText(ComCallMethod(regExp, "Replace", {target, with}));
}

int ComRegExp::GetMatchCount() const {
  return static_cast<int>(ComGetProperty(matches, "Count").AsNumber());
}

ComObjectPtr ComRegExp::Match(int matchNumber) const {
  // Callers count from 1 and Item counts from 0, so match 1 becomes Item 0.
  return ComCallMethod(matches, "Item", {static_cast<double>(matchNumber - 1)}).AsObject();
}

// Starts at the match's FirstIndex and does a byte search in the held text. FindText's 1-based
// result minus 1 is the offset, so a hit at 5 gives 4 and a miss (-1) gives -2.
int ComRegExp::PositionOf(const ComObjectPtr& match, const Text& text) const {
  Text held = AsText(target);
  long first = static_cast<long>(ComGetProperty(match, "FirstIndex").AsNumber());
  // The search follows the object's own IgnoreCase, and only a value reading "0" makes it
  // case-sensitive.
  bool caseSensitive = AsText(ComGetProperty(regExp, "IgnoreCase")) == "0";
  long p = FindText(held, text, first, caseSensitive);
  return static_cast<int>(p - 1);
}

Text ComRegExp::GetMatchText(int matchNumber, int* outPosition) const {
  ComObjectPtr match = Match(matchNumber);
  Text text = AsText(ComGetProperty(match, "Value"));
  if (outPosition) *outPosition = PositionOf(match, text);
  return text;
}

Text ComRegExp::GetSubMatchText(int matchNumber, int subMatchNumber, int* outPosition) const {
  ComObjectPtr match = Match(matchNumber);
  ComObjectPtr groups = ComGetProperty(match, "SubMatches").AsObject();
  Text text = AsText(ComCallMethod(groups, "Item", {static_cast<double>(subMatchNumber - 1)}));
  // A group's position is searched from the start of its whole match.
  if (outPosition) *outPosition = PositionOf(match, text);
  return text;
}

int ComRegExp::GetSubMatchCount() const {
  // The group count is read from the first match only.
  ComObjectPtr first = ComCallMethod(matches, "Item", {0}).AsObject();
  ComObjectPtr groups = ComGetProperty(first, "SubMatches").AsObject();
  return static_cast<int>(ComGetProperty(groups, "Count").AsNumber());
}

// The copy shares the same COM objects but makes its own Init call, so its Release balances its
// own CoInitialize.
std::unique_ptr<ComRegExp> ComRegExp::CopyFrom() const {
  auto copy = std::make_unique<ComRegExp>();
  copy->Init();
  copy->regExp = regExp;
  copy->matches = matches;
  copy->target = target;
  return copy;
}

void ComRegExp::Release() {
  regExp.reset();
  matches.reset();
  target = ComVariant();
  // The flag makes sure a Release followed by the destructor uninitialises COM only once.
  if (initialised_) {
    CoUninitialize();
    initialised_ = false;
  }
}

void ComRegExp::Destroy() { Release(); }

}  // namespace tsly
