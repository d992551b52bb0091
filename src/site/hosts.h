#pragma once
// The site's hosts; an environment variable points each elsewhere (see README).
#include "runtime/text.h"

namespace tsly {

Text MainApiBase();   // TSLY_MAIN_API_BASE, no "/" at the end
Text LiveApiBase();   // TSLY_LIVE_API_BASE
Text LoginPageUrl();  // TSLY_LOGIN_PAGE_URL
Text UserSpaceUrl();  // TSLY_USER_SPACE_URL

}  // namespace tsly
