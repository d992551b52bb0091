#pragma once
// The four daily chores against the live API, each reporting its outcome in the log.
#include "web/cookie_variable.h"

namespace tsly {

void ReceiveDailyGiftBag();
void LiveSignIn();
void ExchangeSilverToCoin();
void ReceiveDoubleWatchAward();

// Thread entries: each runs its chore once.
void ReceiveDailyGiftBagThread();
void LiveSignInThread();
void ExchangeSilverToCoinThread();
void ReceiveDoubleWatchAwardThread();

// The last live-site sign-in's decoded answer and its text field.
extern GuardedText doSignResponse;
extern GuardedText doSignText;

}  // namespace tsly
