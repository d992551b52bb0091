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

GuardedText getUserInfoResponse;
GuardedText myInfoResponse;
GuardedText navResponse;
GuardedText noticeResponse;
GuardedText upstatResponse;
GuardedText relationStatResponse;
GuardedText roomInfoResponse;

namespace {

std::mutex userInfoMutex;
UserInfo userInfo;

void Keep(Text UserInfo::*member, const Text& value) {
  std::lock_guard lock(userInfoMutex);
  userInfo.*member = value;
}

// Extracts one member, stores it in userInfo and gives it back.
Text Take(Text UserInfo::*member, const Text& response, const Text& left, const Text& right) {
  Text value = Field(response, left, right);
  Keep(member, value);
  return value;
}

// The same for a string value (its right marker is the closing quote), escapes decoded.
Text TakeString(Text UserInfo::*member, const Text& response, const Text& left) {
  Text value = StringField(response, left);
  Keep(member, value);
  return value;
}

// Requests one answer, keeps it in its process-wide text and gives the local copy back.
Text Call(SiteSession& session, GuardedText& kept, const Text& url) {
  Text response = SiteCall(session, url, 0);
  kept.Set(response);
  return response;
}

const Text kDashes(57, '-');

}  // namespace

UserInfo UserInfoSnapshot() {
  std::lock_guard lock(userInfoMutex);
  return userInfo;
}

void FetchUserInfo(AppState& app) {
  // Held for the whole fetch: the window may be replaced or closed while the worker writes to it.
  std::shared_ptr<MainWindow> held = app.MainWindowShared();
  SiteSession& session = app.session;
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
  const SiteAnswer userAnswer = SiteRequest(session, live + "/xlive/web-ucenter/user/get_user_info", 0);
  const Text& userResponse = userAnswer.text;
  getUserInfoResponse.Set(userResponse);
  if (!userAnswer.IsWholeApiAnswer()) {
    // No answer of the API (no network yet, a time-out, an error page): the session may be fine,
    // so its status stays and the user can try again at once.
    AppendLogLine("获取用户信息失败：" + userAnswer.FailureCause());
    if (window) {
      window->medalsButton.SetDisabled(false);
      window->userInfoRefreshLabel.SetDisabled(false);
    }
    return;
  }
  AppendLogLine("get_user_info - API调用完成");
  const Text myInfo = Call(session, myInfoResponse, main + "/x/space/myinfo");
  const Text nav = Call(session, navResponse, main + "/x/web-interface/nav");
  AppendLogLine("nav - API调用完成");
  AppendLogLine("myinfo - API调用完成");

  // The id comes from an answer: encoded, it can only ever be a value of the query.
  const Text uid = Take(&UserInfo::uid, userResponse, "uid\":", ",");
  const Text mid = PercentEncode(uid);
  const Text notice = Call(session, noticeResponse, main + "/x/space/notice?mid=" + mid);
  AppendLogLine("notice - API调用完成");
  const Text upstat = Call(session, upstatResponse, main + "/x/space/upstat?mid=" + mid);
  AppendLogLine("upstat - API调用完成");
  const Text relation = Call(session, relationStatResponse, main + "/x/relation/stat?vmid=" + mid);
  AppendLogLine("stat - API调用完成");
  const Text room = Call(session, roomInfoResponse, live + "/room/v1/Room/getRoomInfoOld?mid=" + mid);
  AppendLogLine("getRoomInfoOld - API调用完成");
  AppendLogLine("API调用完毕" + kDashes);

  const Text face = TakeString(&UserInfo::face, userResponse, "face\":\"");
  if (face.empty()) {
    AppendLogLine("Cookie已失效...");
    if (window) {
      window->cookieStatusLabel.SetText("Invalid");
      window->cookieStatusLabel.SetTextColour(255);
    }
    return;
  }
  const Bytes avatar = HttpReadFile(face);
  if (window) window->avatarPicture.SetPicture(avatar);

  const Text uname = TakeString(&UserInfo::uname, userResponse, "uname\":\"");
  AppendLogLine("用户昵称：" + uname);
  AppendLogLine("用户性别：" + TakeString(&UserInfo::sex, myInfo, "sex\":\""));
  const Text coins = Take(&UserInfo::coins, myInfo, "coins\":", ",");
  AppendLogLine("硬币余额：" + coins);
  const Text bcoin = Take(&UserInfo::bcoinBalance, nav, "bcoin_balance\":", ",");
  AppendLogLine("B币余额：" + bcoin);
  AppendLogLine("播放数量：" + Take(&UserInfo::view, upstat, "view\":", "}"));
  const Text following = Take(&UserInfo::following, relation, "following\":", ",");
  AppendLogLine("关注数量：" + following);
  const Text follower = Field(relation, "follower\":", "}");
  AppendLogLine("粉丝数量 ：" + follower);
  AppendLogLine("用户标签：" + TakeString(&UserInfo::sign, myInfo, "sign\":\""));
  AppendLogLine("用户公告：" + TakeString(&UserInfo::notice, notice, "data\":\""));
  const Text level = Take(&UserInfo::level, myInfo, "level\":", ",");
  AppendLogLine("主站等级： LV " + level);
  const Text currentExp = Take(&UserInfo::currentExp, myInfo, "current_exp\":", ",");
  const Text nextExp = Take(&UserInfo::nextExp, myInfo, "next_exp\":", "}");
  AppendLogLine("主站经验：(" + currentExp + " / " + nextExp + ") 进度：" +
                PercentageText(currentExp, nextExp) + "%");
  const Text email = Take(&UserInfo::emailStatus, myInfo, "email_status\":", ",");
  AppendLogLine(email == "1" ? "邮箱状态：已绑定" : "邮箱状态：未绑定");
  const Text tel = Take(&UserInfo::telStatus, myInfo, "tel_status\":", ",");
  AppendLogLine(tel == "1" ? "手机状态：已绑定" : "手机状态：未绑定");
  AppendLogLine("用户UID：" + uid);
  AppendLogLine("头像地址：" + face);
  const Text silver = Take(&UserInfo::silver, userResponse, "silver\":", ",");
  AppendLogLine("银瓜子数：" + silver);
  const Text gold = Take(&UserInfo::gold, userResponse, "gold\":", ",");
  AppendLogLine("金瓜子数：" + gold);

  int isVip = 0;
  Text membership;
  if (Field(userResponse, "vip\":", ",") != "0") {
    isVip = 1;
    membership = "姥爷状态：月费";
  } else if (Field(userResponse, "svip\":", ",") != "0") {
    isVip = 1;
    membership = "姥爷状态：年费";
  } else {
    membership = "姥爷状态：无 - 注意：将无法通过挂机获取直播站经验。";
  }
  {
    std::lock_guard lock(userInfoMutex);
    userInfo.isVip = isVip;
  }
  AppendLogLine(membership);

  AppendLogLine("成就数值：" + Take(&UserInfo::achieve, userResponse, "achieve\":", ","));
  const Text userLevel = Take(&UserInfo::userLevel, userResponse, "user_level\":", ",");
  AppendLogLine("用户等级：UL " + userLevel);
  const Text intimacy = Take(&UserInfo::userIntimacy, userResponse, "user_intimacy\":", ",");
  const Text nextIntimacy =
      Take(&UserInfo::userNextIntimacy, userResponse, "user_next_intimacy\":", ",");
  AppendLogLine("直播站经验值： （" + intimacy + " / " + nextIntimacy + ") 进度：" +
                PercentageText(intimacy, nextIntimacy) + "%");
  AppendLogLine("直播站等级排名：" + TakeString(&UserInfo::userLevelRank, userResponse, "user_level_rank\":\""));
  AppendLogLine("直播房间号：" + Take(&UserInfo::roomid, room, "roomid\":", ","));
  AppendLogLine("直播间名称：" + TakeString(&UserInfo::title, room, "title\":\""));
  AppendLogLine("用户基本信息获取完毕...");

  if (!window) return;
  window->cookieStatusLabel.SetText("Working");
  window->cookieStatusLabel.SetTextColour(0xFF8800);
  window->nicknameLabel.SetText(uname);
  window->levelLabel.SetText(level);
  window->liveLevelLabel.SetText(userLevel);
  window->followingLabel.SetText(following);
  window->followerLabel.SetText(follower);
  window->coinLabel.SetText(coins);
  window->bcoinLabel.SetText(bcoin);
  window->silverLabel.SetText(silver);
  window->goldLabel.SetText(gold);
  window->medalsButton.SetDisabled(false);
  window->userInfoRefreshLabel.SetDisabled(false);
}

void FetchUserInfoThread(AppState& app) { FetchUserInfo(app); }

void StartFetchUserInfoThread(AppState& app) {
  StartThread([&app] { FetchUserInfoThread(app); });
}

void OnMainMedalsButtonClick(AppState& app) { StartFetchUserInfoThread(app); }

void OnMainUserInfoRefreshLabelMouseDown(AppState& app, int, int) {
  StartFetchUserInfoThread(app);
  if (auto window = app.MainWindowShared()) window->userInfoRefreshLabel.SetDisabled(true);
}

void OnMainUserInfoRefreshTimer(AppState& app) {
  AppendLogLine("正在更新用户信息中，请稍后");
  StartFetchUserInfoThread(app);
}

}  // namespace tsly
