/*
 * Reads the whole log text on every query and keeps only what lies past the byte offset taken at
 * construction. LinesSince splits that tail on "\r\n" and strips the "[...]  " stamp that opens
 * each message, and every other method builds on it. The waits process events while polling, so
 * work queued on the event loop can write its lines.
 */
#include "support/log_watch.h"

#include <algorithm>
#include <utility>

#include "shell/log_console.h"
#include "support/qt_app.h"

namespace tsly::test {

// The mark is the log's current length, so only text written later counts.
LogWatch::LogWatch() : mark_(LogText().size()) {}

LogWatch::LogWatch(std::size_t mark) : mark_(mark) {}

namespace {

struct LogLine {
  Text text;           // time stamp taken off
  bool startsMessage;  // false: it continues the message above
};

std::vector<LogLine> LinesSince(std::size_t mark) {
  const Text all = LogText();
  std::vector<LogLine> lines;
  // Nothing is written past the mark, or the log is shorter than it.
  if (all.size() <= mark) return lines;
  const Text tail = all.substr(mark);
  std::size_t at = 0;
  while (at < tail.size()) {
    std::size_t end = tail.find("\r\n", at);
    // A last line without "\r\n" still counts.
    if (end == Text::npos) end = tail.size();
    LogLine line{tail.substr(at, end - at), false};
    const std::size_t stamp = line.text.find("]  ");
    // A line opening with "[" that holds "]  " starts a message: "[t]  hello" becomes "hello".
    // Other lines continue the message above.
    if (!line.text.empty() && line.text[0] == '[' && stamp != Text::npos) {
      line.text = line.text.substr(stamp + 3);
      line.startsMessage = true;
    }
    lines.push_back(std::move(line));
    // Steps past "\r\n"; on the last line this goes beyond the end, which ends the loop.
    at = end + 2;
  }
  return lines;
}

}  // namespace

std::vector<Text> LogWatch::Lines() const {
  std::vector<Text> lines;
  for (LogLine& line : LinesSince(mark_)) lines.push_back(std::move(line.text));
  return lines;
}

std::vector<Text> LogWatch::Messages() const {
  std::vector<Text> messages;
  for (LogLine& line : LinesSince(mark_)) {
    // A continuation line with no message before it starts a message of its own.
    if (line.startsMessage || messages.empty()) {
      messages.push_back(std::move(line.text));
    } else {
      messages.back() += "\r\n" + line.text;
    }
  }
  return messages;
}

std::size_t LogWatch::Count() const { return Lines().size(); }

bool LogWatch::Has(const Text& line) const {
  const std::vector<Text> lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool LogWatch::WaitForCount(std::size_t count, int limitMs) const {
  return ProcessEventsUntil([&] { return Count() >= count; }, limitMs);
}

bool LogWatch::WaitForLine(const Text& line, int limitMs) const {
  return ProcessEventsUntil([&] { return Has(line); }, limitMs);
}

}  // namespace tsly::test
