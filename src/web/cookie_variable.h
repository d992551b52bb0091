#pragma once
// The caller's cookie variable of a request: read when the request starts, merged into when the
// response has been read. Shared variables merge under their own lock, so two requests that finish
// together never lose each other's cookies.
#include <mutex>

#include "runtime/text.h"

namespace tsly {

class CookieVariable {
 public:
  virtual ~CookieVariable() = default;
  virtual Text Read() const = 0;
  // Runs MergeCookies(current text, received) on the latest text and stores the result;
  // returns the merged text.
  virtual Text Merge(const Text& received) = 0;
};

// A plain caller-owned text (one thread).
class PlainCookies final : public CookieVariable {
 public:
  explicit PlainCookies(Text& text) : text_(text) {}
  Text Read() const override { return text_; }
  Text Merge(const Text& received) override;

 private:
  Text& text_;
};

// A process-wide text read and written from several threads: whole values, never torn. Given a
// bound, a merge that would make it larger than `maxMergedBytes` (and larger than it is) keeps the
// text as it was and tells `refused` the size it would have had; what its owner sets is not
// bounded, since only answers can make it grow unseen.
class GuardedText final : public CookieVariable {
 public:
  using Refused = void (*)(std::size_t wouldBe);
  GuardedText() = default;
  explicit GuardedText(Text initial) : text_(std::move(initial)) {}
  GuardedText(std::size_t maxMergedBytes, Refused refused) : maxMergedBytes_(maxMergedBytes), refused_(refused) {}
  Text Read() const override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void Set(Text value) {
    std::lock_guard lock(mutex_);
    text_ = std::move(value);
  }
  Text Merge(const Text& received) override;

 private:
  mutable std::mutex mutex_;
  Text text_;
  std::size_t maxMergedBytes_ = static_cast<std::size_t>(-1);
  Refused refused_ = nullptr;
};

}  // namespace tsly
