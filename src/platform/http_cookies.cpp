/*
 * Keeps the cookies of libcurl transfers in two ways: one process-wide libcurl share whose cookie
 * data is guarded by a mutex, and a per-call list of cookie pairs, each kept under the origin that
 * set it. Collect parses an answer's Set-Cookie lines and replaces any earlier item with the same
 * origin and name. Line then joins the origin's live items with the caller's own pairs into one
 * "a=1; b=2" text, and on a clash of names the origin's items win.
 */
#include "platform/http_cookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/http_text.h"

namespace tsly::http_engine {
namespace {

using http_text::EqualsIgnoreCase;
using http_text::Trim;

// The process-wide cookie store of WinINet's own cookie handling (in memory only).
class SharedCookies {
 public:
  // The lock callbacks and their user data are set before cookie data is put into the share.
  SharedCookies() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCookies::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCookies::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  CURLSH* get() const { return share_; }

 private:
  // A single mutex serves every kind of data and every access, so shared and exclusive requests
  // are both taken exclusively.
  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<SharedCookies*>(user)->mutex_.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* user) {
    static_cast<SharedCookies*>(user)->mutex_.unlock();
  }
  CURLSH* share_;
  std::mutex mutex_;
};

}  // namespace

void* SharedCookieStore() {
  static SharedCookies* store = new SharedCookies();  // lives as long as the process
  return store->get();
}

void CallCookies::Collect(const std::string& origin, const std::string& block) {
  for (const std::string& value : http_text::HeaderValues(block, "Set-Cookie")) {
    std::string_view rest = value;
    // The pair is the trimmed text before the first ';'. A pair with no '=' or an empty name, such
    // as "=x", is skipped.
    std::string_view pair = Trim(rest.substr(0, rest.find(';')));
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (http_text::HoldsControlByte(pair)) continue;
    bool gone = false;
    // Walks the attributes after the pair. A Max-Age of zero or less marks the cookie as deleted,
    // and so does a non-numeric one, since atol then gives 0. When several Max-Age attributes
    // appear, the last one decides. For example, "a=1; Max-Age=0" is stored with gone set.
    for (size_t at = rest.find(';'); at != std::string_view::npos;) {
      size_t next = rest.find(';', at + 1);
      std::string_view attribute = Trim(rest.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
      if (attribute.size() > 8 && EqualsIgnoreCase(attribute.substr(0, 8), "max-age="))
        gone = std::atol(std::string(attribute.substr(8)).c_str()) <= 0;
      at = next;
    }
    std::string name(Trim(pair.substr(0, eq)));
    // Names are compared exactly, including case. A later answer's value or deletion replaces the
    // earlier one.
    std::erase_if(items_, [&](const Item& i) { return i.origin == origin && i.name == name; });
    items_.push_back({origin, name, std::string(pair), gone});
  }
}

bool CallCookies::Has(const std::string& origin) const {
  return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.origin == origin; });
}

std::string CallCookies::Line(const std::string& origin, const std::vector<std::string>& given) const {
  std::vector<std::string> names, items;
  for (const Item& i : items_) {
    if (i.origin != origin) continue;
    // Deleted names still enter `names`, so a cookie the origin deleted also stops the caller's
    // given one of the same name from being sent.
    names.push_back(i.name);
    if (!i.gone) items.push_back(i.text);
  }
  for (const std::string& text : given) {
    // Using <= lets the last piece after the final ';' be read as well. Within the given pairs,
    // the first of any name wins. For example, with "b=2" set by the origin and given "a=1; b=9",
    // the line is "b=2; a=1".
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string item(Trim(std::string_view(text).substr(start, end - start)));
      start = end + 1;
      if (item.empty()) continue;
      std::string name(Trim(std::string_view(item).substr(0, item.find('='))));
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      names.push_back(name);
      items.push_back(item);
    }
  }
  std::string line;
  for (const std::string& item : items) line += (line.empty() ? "" : "; ") + item;
  return line;
}

}  // namespace tsly::http_engine
