#include "site/chores.h"

#include <initializer_list>

#include "shell/app_state.h"
#include "shell/log_console.h"
#include "site/hosts.h"
#include "site/json_text.h"
#include "site/site_request.h"

namespace tsly {

GuardedText doSignResponse;
GuardedText doSignText;

namespace {

struct GiftBagPass {
  const char* path;
  const char* unavailableLine;
  const char* claimingLine;
};

void RunGiftBagPass(SiteSession& session, const GiftBagPass& pass) {
  const Text response = SiteApiCall(session, LiveApiBase() + pass.path, 0);
  const Text bagStatus = Field(response, "bag_status\":", ",");
  if (bagStatus == "2") {
    AppendLogLine(pass.unavailableLine);
  } else if (bagStatus == "1") {
    AppendLogLine(pass.claimingLine);
    TextArray names;
    AllStringFields(response, "bag_name\":\"", names);
    for (const Text& name : names) AppendLogLine("领取完成：" + name);
    AppendLogLine("礼包领取完毕");
  } else {
    AppendLogLine("ERROR bag_status 值应为1/2 当前值为：" + bagStatus);
  }
}

struct CodeLine {
  const char* code;
  const char* line;
};

// Both POST chores: the request, then the line of the first code that equals the answer's code,
// or the one line they share for a code they do not know. `judge` may give a line of its own
// for an answer first.
void PostChore(SiteSession& session, const char* path, const Text& post,
               std::initializer_list<CodeLine> lines,
               Text (*judge)(const Text& code, const Text& response) = nullptr) {
  const Text response = SiteApiCall(session, LiveApiBase() + path, 1, post);
  const Text code = Field(response, "code\":", ",");
  if (judge) {
    const Text line = judge(code, response);
    if (!line.empty()) {
      AppendLogLine(line);
      return;
    }
  }
  for (const CodeLine& known : lines) {
    if (code == known.code) {
      AppendLogLine(known.line);
      return;
    }
  }
  AppendLogLine("ERROR Code值应为0/-400/65530 当前code:" + code);
}

// The award answers -400 both when it was already received and when the site refuses the claim
// ("奖励尚未完成", "参数错误"); only the first is told as received.
Text JudgeAward(const Text& code, const Text& response) {
  if (code != "-400") return Text();
  const Text message = ApiMessage(response);
  for (const char* received : {"已领", "已经领取", "领取过"}) {
    if (FindText(message, received) != -1) return Text();
  }
  return "ERROR 双端奖励领取出错：" + ApiVerdict(response);
}

}  // namespace

void ReceiveDailyGiftBag(AppState& app) {
  RunGiftBagPass(app.session, {"/gift/v2/live/receive_daily_bag", "V1 礼包不可用或已领取（receive_daily_bag）",
                  "V1 正在领取礼包中（receive_daily_bag）"});
  RunGiftBagPass(app.session, {"/xlive/app-room/v1/gift/daily_bag", "V2 礼包不可用或已领取（daily_bag）",
                  "V2 正在领取礼包中（daily_bag）"});
}

void LiveSignIn(AppState& app) {
  const SiteAnswer answer = SiteRequest(app.session, LiveApiBase() + "/sign/doSign", 0);
  const Text text = StringField(answer.text, "text\":\"");
  doSignResponse.Set(answer.text);
  doSignText.Set(text);
  const bool whole = answer.IsWholeApiAnswer();
  if (whole && !text.empty()) {
    AppendLogLine("直播站签到完成 - " + text);
  } else if (whole && FindText(ApiMessage(answer.text), "已签到") != -1) {
    AppendLogLine("直播站今日已签到过了");
  } else {
    AppendLogLine("直播站签到失败：" + answer.FailureCause());
  }
}

void ExchangeSilverToCoin(AppState& app) {
  const Text post = "platform=pc&csrf_token=" + PercentEncode(app.session.csrfToken.Read());
  PostChore(app.session, "/pay/v1/Exchange/silver2coin", post,
            {{"0", "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
             {"403", "今日银瓜子换硬币已达上限"},
             {"65530", "ERROR silver2coin出错"}});
}

void ReceiveDoubleWatchAward(AppState& app) {
  const Text token = PercentEncode(app.session.csrfToken.Read());
  const Text post = "task_id=double_watch_task&csrf_token=" + token + "&csrf=" + token;
  PostChore(app.session, "/activity/v1/task/receive_award", post,
            {{"0", "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
             {"-400", "双端奖励已经领取过了。内容：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
             {"65530", "ERROR 双端奖励领取出错"}},
            &JudgeAward);
}

void ReceiveDailyGiftBagThread(AppState& app) { ReceiveDailyGiftBag(app); }
void LiveSignInThread(AppState& app) { LiveSignIn(app); }
void ExchangeSilverToCoinThread(AppState& app) { ExchangeSilverToCoin(app); }
void ReceiveDoubleWatchAwardThread(AppState& app) { ReceiveDoubleWatchAward(app); }

}  // namespace tsly
