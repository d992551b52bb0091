#pragma once
// Who the user is: seven calls of the site's API fill the user panel and the log, and tell
// whether the session still works.
#include <mutex>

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

// The user record and the last fetch's answers, with the fetch that fills them: built once by
// Site, so the record outlives any main window. The medals button, the refresh label, the
// two-hour timer and the shell's log-ins start fetches on workers, at times several at once.
class UserInformation {
 public:
  // `app` outlives this object and every fetch it starts.
  explicit UserInformation(AppState& app) : app_(app) {}

  // Fills the main window's user panel (held while the fetch writes to it).
  void FetchUserInfo();
  void FetchUserInfoThread();
  // Starts FetchUserInfoThread on a worker; nobody waits for it.
  void StartFetchUserInfoThread();

  void OnMainMedalsButtonClick();
  void OnMainUserInfoRefreshLabelMouseDown(int x, int y);
  void OnMainUserInfoRefreshTimer();

  // A copy of the record (fetches on several threads write it member by member).
  UserInfo UserInfoSnapshot() const;

  // The seven decoded answers of the last fetch.
  GuardedText getUserInfoResponse;
  GuardedText myInfoResponse;
  GuardedText navResponse;
  GuardedText noticeResponse;
  GuardedText upstatResponse;
  GuardedText relationStatResponse;
  GuardedText roomInfoResponse;

 private:
  void Keep(Text UserInfo::*member, const Text& value);
  Text Take(Text UserInfo::*member, const Text& response, const Text& left, const Text& right);
  Text TakeString(Text UserInfo::*member, const Text& response, const Text& left);

  AppState& app_;
  mutable std::mutex userInfoMutex_;
  UserInfo userInfo_;
  // The follower count last shown (not a member of the record: it is only logged and shown).
  Text followerCount_;
};

}  // namespace tsly
