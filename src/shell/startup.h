#pragma once
// The start-up sequence from the program entry to the message loop.
namespace tsly {

class AppState;
class SiteServices;

// Loads the main window (non-modal) as `app`'s main window.
void AppStartup(AppState& app, SiteServices& site);

// The web engine refuses to run as root with its sandbox on: turns the sandbox off for root
// (euid 0) only, before the application object exists.
void ApplyWebEngineSandboxRule(unsigned effectiveUid);

// The whole program: application set-up, the start-up steps, the message loop; when the loop
// ends, the program ends through EndTessaly with the loop's code (the call returns that code only
// where the ending was replaced). `app` and `site` (the site layer, which the shell cannot name)
// are built by the program entry and handed to the windows. With TSLY_EXIT_AFTER_SHOWN=1 in the
// environment the loop ends once the main window has shown (start-up measurements).
int RunTessaly(int argc, char** argv, AppState& app, SiteServices& site);

}  // namespace tsly
