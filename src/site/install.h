#pragma once
// Connects the site layer to the shell: fills siteHooks() so that the shell's windows reach the
// site's handlers. Called once at start-up, before the main window is loaded.

namespace tsly {

void InstallSite();

}  // namespace tsly
