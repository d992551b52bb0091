#pragma once
// Who the user is: seven calls of the site's API fill the user panel and the log, and tell
// whether the session still works.
#include "runtime/text.h"
#include "web/cookie_variable.h"

namespace tsly {

class AppState;

struct UserInfo {
  Text uid;
  Text face;
  Text uname;
  Text sex;
  Text coins;
  Text bcoinBalance;
  Text view;
  Text following;
  Text sign;
  Text notice;
  Text level;
  Text currentExp;
  Text nextExp;
  Text emailStatus;
  Text telStatus;
  Text silver;
  Text gold;
  int isVip = 0;
  Text achieve;
  Text userLevel;
  Text userIntimacy;
  Text userNextIntimacy;
  Text userLevelRank;
  Text roomid;
  Text title;
};

// A copy of the process-wide record (fetches on several threads write it member by member).
UserInfo UserInfoSnapshot();

// The seven decoded answers of the last fetch.
extern GuardedText getUserInfoResponse;
extern GuardedText myInfoResponse;
extern GuardedText navResponse;
extern GuardedText noticeResponse;
extern GuardedText upstatResponse;
extern GuardedText relationStatResponse;
extern GuardedText roomInfoResponse;

// Fills `app`'s main window's user panel (held while the fetch writes to it).
void FetchUserInfo(AppState& app);
void FetchUserInfoThread(AppState& app);
// Starts FetchUserInfoThread on a worker; nobody waits for it.
void StartFetchUserInfoThread(AppState& app);

void OnMainMedalsButtonClick(AppState& app);
void OnMainUserInfoRefreshLabelMouseDown(AppState& app, int x, int y);
void OnMainUserInfoRefreshTimer(AppState& app);

}  // namespace tsly
