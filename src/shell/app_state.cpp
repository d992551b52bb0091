#include "shell/app_state.h"

namespace tsly {

SiteSession session;
FeatureFlags featureFlags;

}  // namespace tsly
