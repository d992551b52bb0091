#pragma once
// The four daily chores against the live API, each reporting its outcome in the log.
#include "web/cookie_variable.h"

namespace tsly {

class AppState;

void ReceiveDailyGiftBag(AppState& app);
void LiveSignIn(AppState& app);
void ExchangeSilverToCoin(AppState& app);
void ReceiveDoubleWatchAward(AppState& app);

// Thread entries: each runs its chore once.
void ReceiveDailyGiftBagThread(AppState& app);
void LiveSignInThread(AppState& app);
void ExchangeSilverToCoinThread(AppState& app);
void ReceiveDoubleWatchAwardThread(AppState& app);

// The last live-site sign-in's decoded answer and its text field.
extern GuardedText doSignResponse;
extern GuardedText doSignText;

}  // namespace tsly
