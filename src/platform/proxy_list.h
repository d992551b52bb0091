#pragma once
// The proxy lists of WinHTTP and WinINet: "host:port" for every scheme, or "scheme=host:port"
// entries, separated by ";" or blanks.
#include <string>

namespace tsly {

// The proxy that `proxyList` names for a scheme ("http" or "https"), "" for none. An entry for
// the scheme wins over a plain one.
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme);

}  // namespace tsly
