#pragma once
// Connects the site's handlers to the main window's controls and timers.

namespace tsly {

class MainWindow;

void WireSiteMainWindow(MainWindow& window);

}  // namespace tsly
