#pragma once
// The four daily chores against the live API, each reporting its outcome in the log.
#include "web/cookie_variable.h"

namespace tsly {

class AppState;

void ReceiveDailyGiftBag(AppState& app);
void ExchangeSilverToCoin(AppState& app);
void ReceiveDoubleWatchAward(AppState& app);

// Thread entries: each runs its chore once.
void ReceiveDailyGiftBagThread(AppState& app);
void ExchangeSilverToCoinThread(AppState& app);
void ReceiveDoubleWatchAwardThread(AppState& app);

// The live-site sign-in, the one chore that keeps its answer: built once by Site; the daily run
// and the feature centre's toggle run the same one.
class LiveSignInChore {
 public:
  // `app` outlives this object and every run of it.
  explicit LiveSignInChore(AppState& app) : app_(app) {}

  void LiveSignIn();
  // Thread entry: runs LiveSignIn once.
  void LiveSignInThread();

  // The last sign-in's decoded answer and its text field.
  GuardedText doSignResponse;
  GuardedText doSignText;

 private:
  AppState& app_;
};

}  // namespace tsly
