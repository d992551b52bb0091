#include "web/cookie_variable.h"

#include "web/cookie_merge.h"

namespace tsly {

Text PlainCookies::Merge(const Text& received) {
  Text r = received;
  return MergeCookies(text_, r);
}

Text GuardedText::Merge(const Text& received) {
  std::lock_guard lock(mutex_);
  Text r = received;
  return MergeCookies(text_, r);
}

}  // namespace tsly
