#include "site/user_info.h"

#include <mutex>

#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/hosts.h"
#include "site/http_read_file.h"
#include "site/json_text.h"
#include "site/site_request.h"
#include "runtime/threads.h"
#include "site/site_threads.h"

namespace tsly {

namespace {

// One call of the fetch and its verdict: only the API's whole answer with code 0 gives values.
struct Call {
  const char* name;
  SiteAnswer answer;
  bool ok = false;
  Text cause{};  // why an answer of the API with code 0 is not one to go by; else the answer's own
  const Text& text() const { return answer.text; }
};

// Requests one answer and keeps it in its text.
Call CallApi(SiteSession& session, const char* name, GuardedText& kept, const Text& url) {
  Call call{name, RequestSiteAnswer(session, url, HttpMethod::kGet)};
  call.ok = call.answer.IsWholeApiAnswer() && ApiCode(call.answer.text) == "0";
  kept.Set(call.answer.text);
  return call;
}

// The call's line: done, or what failed; a failed call's name goes to `failed`.
void Report(const Call& call, TextArray& failed) {
  if (call.ok) {
    AppendLogLine(Text(call.name) + " - API调用完成");
  } else {
    const Text cause = call.cause.empty() ? call.answer.FailureCause() : call.cause;
    AppendLogLine("获取用户信息失败：" + Text(call.name) + " - " + cause);
    failed.push_back(call.name);
  }
}

const Text kDashes(57, '-');
// The code of the site's answer for a session it does not know.
const Text kNotLoggedIn = "-101";

}  // namespace

void UserInformation::Keep(Text UserInfo::*member, const Text& value) {
  std::lock_guard lock(userInfoMutex_);
  userInfo_.*member = value;
}

// Extracts one member, stores it in userInfo and gives it back.
Text UserInformation::Take(Text UserInfo::*member, const Text& response, const Text& left, const Text& right) {
  Text value = Field(response, left, right);
  Keep(member, value);
  return value;
}

// The same for a string value (its right marker is the closing quote), escapes decoded.
Text UserInformation::TakeString(Text UserInfo::*member, const Text& response, const Text& left) {
  Text value = StringField(response, left);
  Keep(member, value);
  return value;
}

UserInfo UserInformation::UserInfoSnapshot() const {
  std::lock_guard lock(userInfoMutex_);
  return userInfo_;
}

void UserInformation::FetchUserInfo() {
  // Held for the whole fetch: the window may be replaced or closed while the worker writes to it.
  std::shared_ptr<MainWindow> held = app_.MainWindowShared();
  SiteSession& session = app_.session;
  struct Release {
    std::shared_ptr<MainWindow>& window;
    ~Release() { ReleaseOnUi(std::move(window)); }
  } release{held};
  MainWindow* window = held.get();
  if (window) {
    window->userInfoRefreshLabel.SetDisabled(true);
    window->medalsButton.SetDisabled(true);
  }
  AppendLogLine("正在获取用户详细信息...");
  AppendLogLine("开始调用API" + kDashes);

  const Text live = LiveApiBase();
  const Text main = MainApiBase();
  TextArray failed;
  Call user =
      CallApi(session, "get_user_info", getUserInfoResponse, live + "/xlive/web-ucenter/user/get_user_info");
  // The id comes from an answer: encoded, it can only ever be a value of the query. An answer
  // that names no user leaves the other calls nothing to ask about; one without the avatar's
  // address is not the user's record either.
  const Text uid = user.ok ? Field(user.text(), "uid\":", ",") : Text();
  const Text face = user.ok ? StringField(user.text(), "face\":\"") : Text();
  if (user.ok && (uid.empty() || face.empty())) {
    user.ok = false;
    user.cause = uid.empty() ? "回答中没有用户UID" : "回答中没有头像地址";
  }
  Report(user, failed);
  // Only the site's "not logged in" is its verdict on the session. No answer of the API (no
  // network yet, a time-out, an error page), another refusal (such as the request filter's
  // -412) or an answer without the user's id says nothing about it: the fetch ends with its
  // cause told, the status stays and the user can try again at once.
  const bool expired = user.answer.IsWholeApiAnswer() && ApiCode(user.text()) == kNotLoggedIn;
  if (!user.ok && !expired) {
    if (window) {
      window->medalsButton.SetDisabled(false);
      window->userInfoRefreshLabel.SetDisabled(false);
    }
    return;
  }
  const Call myInfo = CallApi(session, "myinfo", myInfoResponse, main + "/x/space/myinfo");
  const Call nav = CallApi(session, "nav", navResponse, main + "/x/web-interface/nav");
  Report(nav, failed);
  Report(myInfo, failed);

  if (user.ok) Keep(&UserInfo::uid, uid);
  const Text mid = PercentEncode(uid);
  const Call notice = CallApi(session, "notice", noticeResponse, main + "/x/space/notice?mid=" + mid);
  Report(notice, failed);
  const Call upstat = CallApi(session, "upstat", upstatResponse, main + "/x/space/upstat?mid=" + mid);
  Report(upstat, failed);
  const Call relation = CallApi(session, "stat", relationStatResponse, main + "/x/relation/stat?vmid=" + mid);
  Report(relation, failed);
  const Call room =
      CallApi(session, "getRoomInfoOld", roomInfoResponse, live + "/room/v1/Room/getRoomInfoOld?mid=" + mid);
  Report(room, failed);
  AppendLogLine("API调用完毕" + kDashes);

  // The site's answer for a session it does not know (code -101).
  if (!user.ok) {
    AppendLogLine("Cookie已失效...");
    if (window) {
      window->cookieStatusLabel.SetText("Invalid");
      window->cookieStatusLabel.SetTextColour(255);
    }
    return;
  }
  Keep(&UserInfo::face, face);
  const Bytes avatar = HttpReadFile(face);
  if (window) window->avatarPicture.SetPicture(avatar);

  // Each line from its own call's answer: a call that failed gives no line and keeps the members
  // it would have given (the panel shows them as they were).
  const Text& userText = user.text();
  AppendLogLine("用户昵称：" + TakeString(&UserInfo::uname, userText, "uname\":\""));
  if (myInfo.ok) {
    AppendLogLine("用户性别：" + TakeString(&UserInfo::sex, myInfo.text(), "sex\":\""));
    AppendLogLine("硬币余额：" + Take(&UserInfo::coins, myInfo.text(), "coins\":", ","));
  }
  if (nav.ok) AppendLogLine("B币余额：" + Take(&UserInfo::bcoinBalance, nav.text(), "bcoin_balance\":", ","));
  if (upstat.ok) AppendLogLine("播放数量：" + Take(&UserInfo::view, upstat.text(), "view\":", "}"));
  if (relation.ok) {
    AppendLogLine("关注数量：" + Take(&UserInfo::following, relation.text(), "following\":", ","));
    const Text follower = Field(relation.text(), "follower\":", "}");
    {
      std::lock_guard lock(userInfoMutex_);
      followerCount_ = follower;
    }
    AppendLogLine("粉丝数量 ：" + follower);
  }
  if (myInfo.ok) AppendLogLine("用户标签：" + TakeString(&UserInfo::sign, myInfo.text(), "sign\":\""));
  if (notice.ok) AppendLogLine("用户公告：" + TakeString(&UserInfo::notice, notice.text(), "data\":\""));
  if (myInfo.ok) {
    AppendLogLine("主站等级： LV " + Take(&UserInfo::level, myInfo.text(), "level\":", ","));
    const Text currentExp = Take(&UserInfo::currentExp, myInfo.text(), "current_exp\":", ",");
    const Text nextExp = Take(&UserInfo::nextExp, myInfo.text(), "next_exp\":", "}");
    AppendLogLine("主站经验：(" + currentExp + " / " + nextExp + ") 进度：" +
                  PercentageText(currentExp, nextExp) + "%");
    const Text email = Take(&UserInfo::emailStatus, myInfo.text(), "email_status\":", ",");
    AppendLogLine(email == "1" ? "邮箱状态：已绑定" : "邮箱状态：未绑定");
    const Text tel = Take(&UserInfo::telStatus, myInfo.text(), "tel_status\":", ",");
    AppendLogLine(tel == "1" ? "手机状态：已绑定" : "手机状态：未绑定");
  }
  AppendLogLine("用户UID：" + uid);
  AppendLogLine("头像地址：" + face);
  AppendLogLine("银瓜子数：" + Take(&UserInfo::silver, userText, "silver\":", ","));
  AppendLogLine("金瓜子数：" + Take(&UserInfo::gold, userText, "gold\":", ","));

  int isVip = 0;
  Text membership;
  if (Field(userText, "vip\":", ",") != "0") {
    isVip = 1;
    membership = "姥爷状态：月费";
  } else if (Field(userText, "svip\":", ",") != "0") {
    isVip = 1;
    membership = "姥爷状态：年费";
  } else {
    membership = "姥爷状态：无 - 注意：将无法通过挂机获取直播站经验。";
  }
  {
    std::lock_guard lock(userInfoMutex_);
    userInfo_.isVip = isVip;
  }
  AppendLogLine(membership);

  AppendLogLine("成就数值：" + Take(&UserInfo::achieve, userText, "achieve\":", ","));
  AppendLogLine("用户等级：UL " + Take(&UserInfo::userLevel, userText, "user_level\":", ","));
  const Text intimacy = Take(&UserInfo::userIntimacy, userText, "user_intimacy\":", ",");
  const Text nextIntimacy = Take(&UserInfo::userNextIntimacy, userText, "user_next_intimacy\":", ",");
  AppendLogLine("直播站经验值： （" + intimacy + " / " + nextIntimacy + ") 进度：" +
                PercentageText(intimacy, nextIntimacy) + "%");
  AppendLogLine("直播站等级排名：" + TakeString(&UserInfo::userLevelRank, userText, "user_level_rank\":\""));
  if (room.ok) {
    AppendLogLine("直播房间号：" + Take(&UserInfo::roomid, room.text(), "roomid\":", ","));
    AppendLogLine("直播间名称：" + TakeString(&UserInfo::title, room.text(), "title\":\""));
  }
  if (failed.empty()) {
    AppendLogLine("用户基本信息获取完毕...");
  } else {
    Text names;
    for (const Text& name : failed) names += (names.empty() ? "" : "、") + name;
    AppendLogLine("用户基本信息获取不完整，未能取得：" + names);
  }

  if (!window) return;
  // What the panel shows: this fetch's values, and the earlier ones where a call failed.
  const UserInfo shown = UserInfoSnapshot();
  Text follower;
  {
    std::lock_guard lock(userInfoMutex_);
    follower = followerCount_;
  }
  window->cookieStatusLabel.SetText("Working");
  window->cookieStatusLabel.SetTextColour(0xFF8800);
  window->nicknameLabel.SetText(shown.uname);
  window->levelLabel.SetText(shown.level);
  window->liveLevelLabel.SetText(shown.userLevel);
  window->followingLabel.SetText(shown.following);
  window->followerLabel.SetText(follower);
  window->coinLabel.SetText(shown.coins);
  window->bcoinLabel.SetText(shown.bcoinBalance);
  window->silverLabel.SetText(shown.silver);
  window->goldLabel.SetText(shown.gold);
  window->medalsButton.SetDisabled(false);
  window->userInfoRefreshLabel.SetDisabled(false);
}

void UserInformation::FetchUserInfoThread() { FetchUserInfo(); }

void UserInformation::StartFetchUserInfoThread() {
  StartThread([this] { FetchUserInfoThread(); });
}

void UserInformation::OnMainMedalsButtonClick() { StartFetchUserInfoThread(); }

void UserInformation::OnMainUserInfoRefreshLabelMouseDown(int, int) {
  StartFetchUserInfoThread();
  if (auto window = app_.MainWindowShared()) window->userInfoRefreshLabel.SetDisabled(true);
}

void UserInformation::OnMainUserInfoRefreshTimer() {
  AppendLogLine("正在更新用户信息中，请稍后");
  StartFetchUserInfoThread();
}

}  // namespace tsly
