#pragma once
// The cookies of the libcurl transfer: the process-wide store of WinINet's own cookie handling,
// and the cookies that the answers of one call set along its redirects.
#include <string>
#include <vector>

namespace tsly::http_engine {

// The cookie store of CookieMode::kShared: one libcurl share (a CURLSH*) for the process, in
// memory only.
void* SharedCookieStore();

// The cookies that the answers of one call set, each kept for the origin that set it, so that a
// later hop to that origin sends them in its one Cookie line.
class CallCookies {
 public:
  // Takes the Set-Cookie lines of an answer from `origin`.
  void Collect(const std::string& origin, const std::string& block);
  bool Has(const std::string& origin) const;
  // One cookie text: what this call was given for the origin (`given`, the values of the
  // request's Cookie lines), under what the origin set along the way.
  std::string Line(const std::string& origin, const std::vector<std::string>& given) const;

 private:
  struct Item {
    std::string origin, name, text;
    bool gone;  // deleted by the answer that set it last
  };
  std::vector<Item> items_;
};

}  // namespace tsly::http_engine
