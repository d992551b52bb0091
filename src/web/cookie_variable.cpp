/*
 * Merges the cookies a response set into a cookie variable. The guarded form does the merge under
 * its lock.
 */
#include "web/cookie_variable.h"

#include "web/cookie_merge.h"

namespace tsly {

Text PlainCookies::Merge(const Text& received) {
  Text r = received;
  return MergeCookies(text_, r);
}

Text GuardedText::Merge(const Text& received) {
  std::size_t wouldBe = 0;
  {
    std::lock_guard lock(mutex_);
    Text merged = text_;
    Text r = received;
    MergeCookies(merged, r);
    if (merged.size() <= maxMergedBytes_ || merged.size() <= text_.size()) {
      text_ = std::move(merged);
      return text_;
    }
    wouldBe = merged.size();
  }
  // A refusal is reported after the lock is released, and the text is then returned unchanged.
  if (refused_) refused_(wouldBe);
  return Read();
}

}  // namespace tsly
