/*
 * Picks one proxy from a WinHTTP/WinINet list in a single pass, keeping the first plain entry and
 * the first entry for the scheme.
 */
#include "platform/proxy_list.h"

#include "platform/http_text.h"

namespace tsly {

std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme) {
  std::string generic, specific;
  size_t i = 0;
  while (i < proxyList.size()) {
    // Either separator ends an entry; doubled ones give empty entries that are skipped.
    size_t end = proxyList.find_first_of("; ", i);
    if (end == std::string::npos) end = proxyList.size();
    std::string entry = proxyList.substr(i, end - i);
    i = end + 1;
    if (entry.empty()) continue;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      if (generic.empty()) generic = entry;
    } else if (http_text::EqualsIgnoreCase(std::string_view(entry).substr(0, eq), scheme) &&
               specific.empty()) {
      specific = entry.substr(eq + 1);
    }
  }
  return specific.empty() ? generic : specific;
}

}  // namespace tsly
