#pragma once
// The developer-cookie window: a bare web view, opened from the start page.
#include "kit/browsebox.h"
#include "kit/kit.h"

namespace tsly {

class DevCookieWindow : public KitWindow {
 public:
  DevCookieWindow();
  void Build() override;

  BrowseboxEx devBrowser;
};

// "created" of DevCookieWindow: the web view shows a blank page.
void OnDevCookieWindowCreated(DevCookieWindow& window);

}  // namespace tsly
