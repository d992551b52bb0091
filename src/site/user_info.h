#pragma once
// Who the user is: seven calls of the site's API fill the user panel and the log, and tell
// whether the session still works.
#include "runtime/text.h"
#include "web/cookie_variable.h"

namespace tsly {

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

void FetchUserInfo();
void FetchUserInfoThread();
// Starts FetchUserInfoThread on a worker; nobody waits for it.
void StartFetchUserInfoThread();

void OnMainMedalsButtonClick();
void OnMainUserInfoRefreshLabelMouseDown(int x, int y);
void OnMainUserInfoRefreshTimer();

}  // namespace tsly
