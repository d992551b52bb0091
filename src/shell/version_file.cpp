#include "shell/version_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "shell/maker_server.h"

namespace tsly {
namespace {

// The digit runs of the name's leading dotted number, leading zeros dropped; nullopt when the
// name does not begin with a digit.
std::optional<std::vector<Text>> LeadingNumber(const Text& name) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<Text> parts;
  size_t at = 0;
  while (at < name.size() && isDigit(name[at])) {
    size_t end = at;
    while (end < name.size() && isDigit(name[end])) ++end;
    Text part = name.substr(at, end - at);
    part.erase(0, part.find_first_not_of('0'));  // "007" is 7, "0" is ""
    parts.push_back(part);
    if (end + 1 >= name.size() || name[end] != '.' || !isDigit(name[end + 1])) break;
    at = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Compares two digit runs without leading zeros, of any length, as numbers.
int CompareRuns(const Text& a, const Text& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

Text VersionField(const TextArray& fields, int n) {
  return n >= 1 && static_cast<size_t>(n) <= fields.size() ? fields[static_cast<size_t>(n - 1)] : Text();
}

VersionText FetchVersionText() {
  const MakerFile file = FetchMakerFile("version1.txt");
  return VersionText{file.status, file.noServer, file.tooLarge, file.text, SplitText(file.text, "|")};
}

Text VersionTextProblem(const VersionText& version) {
  if (version.noServer) return kNoMakerServerText;
  // A failure is never reported as "up to date".
  if (version.tooLarge) return "版本信息过大";
  if (version.status == 0) return "无法连接更新服务器";
  if (version.status != 200) return "更新服务器返回 " + ToText(version.status);
  if (version.fields.size() < static_cast<size_t>(kVersionNumberField)) return "版本信息不完整";
  return {};
}

Text VersionKey(const TextArray& fields) { return VersionField(fields, kVersionNameField); }

Text OlderVersionRefusal(const Text& name, const Text& own) {
  const auto theirs = LeadingNumber(name);
  if (!theirs) return "版本名称" + name + "不是以数字开头的版本号，已拒绝更新";
  const auto ours = LeadingNumber(own).value_or(std::vector<Text>{});
  const size_t count = std::max(theirs->size(), ours.size());
  for (size_t i = 0; i < count; ++i) {
    const Text a = i < theirs->size() ? (*theirs)[i] : Text();
    const Text b = i < ours.size() ? ours[i] : Text();
    if (const int order = CompareRuns(a, b); order != 0) {
      if (order > 0) return {};
      break;
    }
  }
  return "版本" + name + "不比当前版本" + own + "新，已拒绝更新";
}

}  // namespace tsly
