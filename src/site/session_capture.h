#pragma once
// Sign-in through the login page: the page's cookies become the session, and once they hold a
// csrf token both are shown on the cookie-check page for the user to confirm.
#include "runtime/text.h"

namespace tsly {

class MainWindow;

// The value of the last item named exactly "bili_jct" ("" when there is none): the text after
// its "=" up to the next ";" or the end.
Text CsrfTokenFrom(const Text& cookie);

// The cookie-check page's text for a captured session.
Text CookieCheckText(const Text& cookie, const Text& csrfToken);

// Handlers of `window`'s controls (UI thread); the session is `window.app().session`.
void OnMainStartButtonClick(MainWindow& window);
void OnMainRefreshButtonClick(MainWindow& window);
void OnMainLoginBrowserUrlChanged(MainWindow& window, const Text& url);
void OnMainCustomCookieButtonClick(MainWindow& window);

// Connects the handlers above to `window`'s controls.
void WireSessionCapture(MainWindow& window);

}  // namespace tsly
