#pragma once
// Collecting the cookies a response sets and merging them into a cookie text.
#include "runtime/text.h"

namespace tsly {

// The received cookie text of one raw header block: the name=value part of each Set-Cookie line
// (whatever the case of the header name, with or without a blank after the colon), joined by
// "; ". An item holding a control byte or a lead byte without its second half is dropped.
Text CollectSetCookies(const Text& headerBlock);

// Merges `received` into `cookies`: spaces go, a received cookie replaces an old one of the same
// name, "=deleted" ones are dropped, and an item holding CR, LF or a zero byte never reaches the
// merged text. Both variables are rewritten; returns the new `cookies`.
Text MergeCookies(Text& cookies, Text& received);
Text GetCookieName(const Text& item);
bool CookieListHasName(const TextArray& items, const Text& name);
Text JoinUnique(const Text& text, const Text& separator, bool bySeparator);
long SplitIntoCharacters(const Text& text, TextArray& items, int unused = 0);
long FindInTextArray(const TextArray& items, const Text& text);

}  // namespace tsly
