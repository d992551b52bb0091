#pragma once
// The log lines a test caused: the messages written after a mark, time stamps taken off.
#include <cstddef>
#include <vector>

#include "runtime/text.h"

namespace tsly::test {

class LogWatch {
 public:
  // From the log's end as it is now.
  LogWatch();
  // From a byte offset of the log's text.
  explicit LogWatch(std::size_t mark);

  // One item per line of text.
  std::vector<Text> Lines() const;
  // One item per message: a message of several lines stays whole, its lines joined by "\r\n".
  std::vector<Text> Messages() const;
  std::size_t Count() const;
  bool Has(const Text& line) const;
  // Wait, with events processed, until `count` lines have been written or the line shows; false
  // when it has not happened within `limitMs`.
  bool WaitForCount(std::size_t count, int limitMs = 30000) const;
  bool WaitForLine(const Text& line, int limitMs = 30000) const;

 private:
  std::size_t mark_;
};

}  // namespace tsly::test
