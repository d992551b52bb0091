#pragma once
// BrowseboxEx: the kit's web view. The web engine behind it starts with the first view that is
// given a URL, so a window that holds a web view but never loads a page costs nothing.
#include <functional>
#include <optional>

#include "kit/kit.h"

namespace tsly {

class BrowseboxEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h);

  // Loads `url`; "" shows a blank page. Any thread (queued from a worker).
  void SetUrl(const Text& url);

  // The URL-change event, with the new URL. It fires once the navigation's response has been
  // taken in, so PageCookies already holds the cookies that the response set. UI thread.
  void OnUrlChanged(std::function<void(const Text& url)> handler);

  // Runs `script` in the page; `done` gets the script's value as UTF-16LE bytes, or nothing when
  // it gave none. `done` runs later on the UI thread (never inside this call). UI thread.
  void RunScript(const Text& script, std::function<void(std::optional<Bytes> utf16)> done);

  // Every cookie the engine would send to the page's current URL, HttpOnly ones included, as
  // "name=value; name=value" in UTF-16LE bytes; empty before any page.
  Bytes PageCookies() const;

  // Forgets every cookie of the web engine, whose one store serves every web view of the process:
  // the next page starts signed out. Any thread (queued from a worker).
  void ClearCookies();
};

}  // namespace tsly
