#pragma once
// What the shell's windows ask of the site layer, which the shell cannot name. src/app builds the
// one implementation (Site, in site/) and hands it to RunTessaly, which passes it on to the
// windows that call it.

namespace tsly {

class MainWindow;

class SiteServices {
 public:
  virtual ~SiteServices() = default;

  // Starts the fetch of the user's information on a worker thread; nobody waits for it.
  virtual void StartUserInfoFetch() = 0;
  // Connects the site's handlers to the controls and timers of a newly built main window, the
  // feature centre's and the gift bag's opening buttons among them.
  virtual void WireMainWindow(MainWindow& window) = 0;
};

}  // namespace tsly
