#pragma once
// The feature centre's chore toggles and the two buttons of features not available yet.

namespace tsly {

class FeatureCenterWindow;

void OnFeatureDailyGiftBagToggle(FeatureCenterWindow& window);
void OnFeatureDoubleWatchToggle(FeatureCenterWindow& window);
void OnFeatureMainSiteSignInToggle(FeatureCenterWindow& window);
void OnFeatureLiveSignInToggle(FeatureCenterWindow& window);
void OnFeatureSilverToCoinToggle(FeatureCenterWindow& window);
void OnFeatureGiftServerToggle(FeatureCenterWindow& window);
void OnFeatureSilverBoxToggle(FeatureCenterWindow& window);

// Connects the handlers above and the heartbeat toggle to a newly built feature centre.
void WireFeatureToggles(FeatureCenterWindow& window);

}  // namespace tsly
