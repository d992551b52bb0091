#include "site/chores.h"

#include <initializer_list>
#include <vector>

#include "shell/app_state.h"
#include "shell/log_console.h"
#include "site/hosts.h"
#include "site/json_text.h"
#include "site/site_request.h"

namespace tsly {

namespace {

// Whether the site answered at all: the API's whole answer, with code 0 when `needsZero`. Else
// the line `failureHead` + why ("无法连接服务器", "HTTP 412 …", the site's own message and code)
// is logged and false returned.
bool Answered(const SiteAnswer& answer, const Text& failureHead, bool needsZero) {
  if (answer.IsWholeApiAnswer() && (!needsZero || ApiCode(answer.text) == "0")) return true;
  AppendLogLine(failureHead + answer.FailureCause());
  return false;
}

struct GiftBagPass {
  const char* path;
  const char* unavailableLine;
  const char* claimingLine;
  const char* failureHead;
};

void RunGiftBagPass(SiteSession& session, const GiftBagPass& pass) {
  const SiteAnswer answer = RequestSiteAnswer(session, LiveApiBase() + pass.path, HttpMethod::kGet);
  // An answer without a bag (no answer, an error page, a refusal such as -101) says why.
  if (!Answered(answer, pass.failureHead, true)) return;
  const Text& response = answer.text;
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
  // When not empty: the line holds only for a message holding one of these; the site answers
  // the same code for other refusals, which are told as errors with their message.
  std::vector<const char*> messages = {};
};

// Both POST chores: the request, then the line of the first code that equals the answer's code,
// or the one line they share for a code they do not know (with the site's message, if any).
void PostChore(SiteSession& session, const char* path, const Text& post, const char* errorHead,
               std::initializer_list<CodeLine> lines) {
  const SiteAnswer answer = RequestSiteAnswer(session, LiveApiBase() + path, HttpMethod::kPost, post);
  if (!Answered(answer, errorHead, false)) return;
  const Text& response = answer.text;
  const Text code = ApiCode(response);
  const Text message = ApiMessage(response);
  for (const CodeLine& known : lines) {
    if (code != known.code) continue;
    bool holds = known.messages.empty();
    for (const char* phrase : known.messages) holds = holds || FindText(message, phrase) != -1;
    AppendLogLine(holds ? Text(known.line) : errorHead + ApiVerdict(response));
    return;
  }
  AppendLogLine("ERROR Code值应为0/-400/65530 当前code:" + code + (message.empty() ? "" : "（" + message + "）"));
}

}  // namespace

void ReceiveDailyGiftBag(AppState& app) {
  RunGiftBagPass(app.session, {"/gift/v2/live/receive_daily_bag", "V1 礼包不可用或已领取（receive_daily_bag）",
                  "V1 正在领取礼包中（receive_daily_bag）", "ERROR V1 礼包领取出错（receive_daily_bag）："});
  RunGiftBagPass(app.session, {"/xlive/app-room/v1/gift/daily_bag", "V2 礼包不可用或已领取（daily_bag）",
                  "V2 正在领取礼包中（daily_bag）", "ERROR V2 礼包领取出错（daily_bag）："});
}

void LiveSignInChore::LiveSignIn() {
  const SiteAnswer answer = RequestSiteAnswer(app_.session, LiveApiBase() + "/sign/doSign", HttpMethod::kGet);
  const Text text = StringField(answer.text, "text\":\"");
  doSignResponse.Set(answer.text);
  doSignText.Set(text);
  if (!Answered(answer, "直播站签到失败：", false)) return;
  const bool done = ApiCode(answer.text) == "0";
  if (done && !text.empty()) {
    AppendLogLine("直播站签到完成 - " + text);
  } else if (done || FindText(ApiMessage(answer.text), "已签到") != -1) {
    // Code 0 without a text is the site's word that today's sign-in is there.
    AppendLogLine("直播站今日已签到过了");
  } else {
    AppendLogLine("直播站签到失败：" + answer.FailureCause());
  }
}

void ExchangeSilverToCoin(AppState& app) {
  const Text post = "platform=pc&csrf_token=" + PercentEncode(app.session.csrfToken.Read());
  PostChore(app.session, "/pay/v1/Exchange/silver2coin", post, "ERROR silver2coin出错：",
            {{"0", "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
             {"403", "今日银瓜子换硬币已达上限", {"上限", "最多", "已兑换", "已经兑换"}},
             {"65530", "ERROR silver2coin出错"}});
}

void ReceiveDoubleWatchAward(AppState& app) {
  const Text token = PercentEncode(app.session.csrfToken.Read());
  const Text post = "task_id=double_watch_task&csrf_token=" + token + "&csrf=" + token;
  PostChore(app.session, "/activity/v1/task/receive_award", post, "ERROR 双端奖励领取出错：",
            {{"0", "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
             {"-400", "双端奖励已经领取过了。内容：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金",
              {"已领", "已经领取", "领取过"}},
             {"65530", "ERROR 双端奖励领取出错"}});
}

void ReceiveDailyGiftBagThread(AppState& app) { ReceiveDailyGiftBag(app); }
void ExchangeSilverToCoinThread(AppState& app) { ExchangeSilverToCoin(app); }
void ReceiveDoubleWatchAwardThread(AppState& app) { ReceiveDoubleWatchAward(app); }
void LiveSignInChore::LiveSignInThread() { LiveSignIn(); }

}  // namespace tsly
