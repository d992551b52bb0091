#pragma once
// The site's hosts; tests point them at fake servers on 127.0.0.1 (see README).
#include "runtime/text.h"

namespace tsly {

Text kMainApiBase();   // TSLY_MAIN_API_BASE, no "/" at the end
Text kLiveApiBase();   // TSLY_LIVE_API_BASE
Text kLoginPageUrl();  // TSLY_LOGIN_PAGE_URL
Text kUserSpaceUrl();  // TSLY_USER_SPACE_URL

}  // namespace tsly
