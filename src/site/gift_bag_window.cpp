#include "site/gift_bag_window.h"

#include <algorithm>

#include "shell/app_state.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/ui_font.h"
#include "shell/window_shadow.h"
#include "site/hosts.h"
#include "site/json_text.h"
#include "site/site_request.h"
#include "kit/kit.h"

namespace tsly {

namespace {

const char* const kAutoGiftOff = "开启自动赠送快过期礼物";

struct Column {
  const char* title;
  int width;
};
const Column kColumns[] = {{"背包ID", 70}, {"物品ID", 70}, {"物品名称", 150},
                           {"物品数量", 70}, {"剩余时间", 150}, {"附加", 200}};

UiFont ListFont(int size) { return CreateUiFont(size, false, 254, 7, 0x30000, "微软雅黑"); }

Text Note(const Text& giftName) {
  if (giftName == "小拳拳") return "哔哩哔哩活动礼物";
  if (giftName == "辣条") return "辣条是流行于哔哩哔哩的坊间美食，可以直接食用，也能用来打赌。";
  return Text();
}

// Rows beyond this are left out: no real bag comes near it, and hundreds of thousands of rows
// would hold the window for minutes and take hundreds of megabytes.
constexpr size_t kMaxRows = 5000;
// Rows added per turn of the UI thread, so the window answers while a large bag goes in.
constexpr size_t kRowsPerBatch = 250;

// The next batch of rows goes in on the UI thread, while the window lives.
void PostRows(std::weak_ptr<GiftBagWindow> window, unsigned generation,
              std::shared_ptr<const GiftBagItems> items, size_t from) {
  // Behind what is queued, also from the UI thread: the window answers between two batches.
  RunOnUiThread(
      [window = std::move(window), generation, items = std::move(items), from] {
        if (auto w = window.lock()) w->AddGiftBagRows(generation, items, from);
      },
      UiTurn::kAfterQueued);
}

}  // namespace

GiftBagWindow::GiftBagWindow(AppState& app)
    : KitWindow(200, 120, 757, 425, "直播间礼物背包"), app_(app) {
  SetClosesOnEscape(true);
}

void GiftBagWindow::Build() {
  titleBarBackground.CreateBackground(*this, 0, 0, 760, 48);
  titleLabel.Create(*this, 222, 5, 312, 40, "直播间礼物背包");
  betaLabel.Create(*this, 672, 24, 88, 24, "BETA");
  background.CreateBackground(*this, 0, 48, 760, 384);
  giftList.Create(*this, -2, 48, 762, 344);
  giftBagRefreshButton.Create(*this, 0, 392, 128, 32, "刷新背包");
  autoGiftToggleButton.Create(*this, 128, 392, 160, 32, kAutoGiftOff);
  roomLabel.Create(*this, 297, 396, 100, 24, "真实房间号：");
  roomNumberBox.Create(*this, 376, 396, 88, 24, "582049", false);
  // The box is for editing only after "修改" was clicked.
  roomNumberBox.SetDisabled(true);
  roomEditButton.Create(*this, 464, 392, 56, 32, "修改");
  giftBagCloseButton.Create(*this, 568, 392, 192, 32, "关闭背包界面");

  giftBagRefreshButton.OnClick([this] { OnGiftBagRefreshClick(); });
  autoGiftToggleButton.OnClick([this] { OnGiftBagAutoGiftToggle(); });
  roomEditButton.OnClick([this] { OnGiftBagRoomEditClick(); });
  giftBagCloseButton.OnClick([this] { OnGiftBagCloseClick(); });
  onCreated = [this] { OnGiftBagWindowCreated(); };
  // Escape and the window manager close it as its close button does; its title bar moves it.
  OnCloseRequest([this] { OnGiftBagCloseClick(); });
  DragWith(titleBarBackground);
  DragWith(titleLabel);
}

void GiftBagWindow::OnGiftBagWindowCreated() {
  SetWindowShadow(GetWindowHandle(*this));
  windowSkin.Command(kWindowAnimateCommand, -1, kAnimateOpening);
  giftList.SetFont(ListFont(14));
  int index = 1;
  for (const Column& column : kColumns) {
    const bool last = index == 6;
    giftList.InsertColumn(index, column.width, column.title, ListFont(12), last ? 0 : 1, last ? 0 : 1,
                          last ? 5 : 0, last ? 5 : 0, 0xFFFFFF);
    ++index;
  }
  giftList.Redraw();
  FetchGiftBagListThread(*this);
}

void FetchGiftBagListThread(GiftBagWindow& window) {
  const unsigned generation = ++window.listGeneration;
  std::weak_ptr<GiftBagWindow> weak = std::static_pointer_cast<GiftBagWindow>(window.shared_from_this());
  StartThread([&session = window.app().session, weak, generation] {
    FetchGiftBagList(session, weak, generation);
  });
}

// A refresh or a close (also UI thread) between two batches ends it, so no row of another list is
// mixed in.
void GiftBagWindow::AddGiftBagRows(unsigned generation, const std::shared_ptr<const GiftBagItems>& items,
                                   size_t from) {
  if (!IsAlive() || listGeneration.load() != generation) return;
  const size_t to = std::min(items->bagIds.size(), from + kRowsPerBatch);
  auto append = [from, to](TextArray& into, const TextArray& rows) {
    into.insert(into.end(), rows.begin() + static_cast<long>(from), rows.begin() + static_cast<long>(to));
  };
  append(giftBagItems_.bagIds, items->bagIds);
  append(giftBagItems_.giftIds, items->giftIds);
  append(giftBagItems_.giftNames, items->giftNames);
  append(giftBagItems_.giftNums, items->giftNums);
  append(giftBagItems_.cornerMarks, items->cornerMarks);
  // The list was empty when this fetch began (a new window, or a refresh that deleted every row),
  // so entry i is row i.
  for (size_t i = from; i < to; ++i) {
    const int row = static_cast<int>(i + 1);
    giftList.AddRow();
    giftList.SetCellText(row, 1, items->bagIds[i]);
    giftList.SetCellText(row, 2, items->giftIds[i]);
    giftList.SetCellText(row, 3, items->giftNames[i]);
    giftList.SetCellText(row, 4, items->giftNums[i]);
    giftList.SetCellText(row, 5, items->cornerMarks[i]);
    const Text note = Note(items->giftNames[i]);
    if (!note.empty()) giftList.SetCellText(row, 6, note);
  }
  if (to < items->bagIds.size()) {
    PostRows(std::static_pointer_cast<GiftBagWindow>(shared_from_this()), generation, items, to);
  }
}

void FetchGiftBagList(SiteSession& session, std::weak_ptr<GiftBagWindow> window, unsigned generation) {
  const SiteAnswer answer = RequestSiteAnswer(session, LiveApiBase() + "/xlive/web-room/v1/gift/bag_list",
                                              HttpMethod::kGet);
  if (auto w = window.lock()) w->bagListResponse.Set(answer.text);
  // Only the fetch of the list on show speaks: an older one was replaced by a refresh or a close.
  auto current = [&window, generation] {
    auto w = window.lock();
    return w && w->listGeneration.load() == generation;
  };
  if (!answer.IsWholeApiAnswer() || ApiCode(answer.text) != "0") {
    if (current()) AppendLogLine("获取礼物背包失败：" + answer.FailureCause());
    return;
  }

  // Each row from its own entry: a field an entry lacks leaves that cell of that row empty, the
  // bag id's too.
  const std::vector<std::string_view> entries = ObjectsHolding(
      answer.text, {"bag_id\":", "gift_id\":", "gift_name\":\"", "gift_num\":", "corner_mark\":\""});
  const size_t shown = std::min(entries.size(), kMaxRows);
  auto fetched = std::make_shared<GiftBagItems>();
  for (size_t i = 0; i < shown; ++i) {
    const Text entry(entries[i]);
    // A number that is the last member of its entry ends at the entry's "}", not at a ",".
    const Text numbers = entry.back() == '}' ? entry.substr(0, entry.size() - 1) + "," : entry;
    fetched->bagIds.push_back(Field(numbers, "bag_id\":", ","));
    fetched->giftIds.push_back(Field(numbers, "gift_id\":", ","));
    fetched->giftNames.push_back(StringField(entry, "gift_name\":\""));
    fetched->giftNums.push_back(Field(numbers, "gift_num\":", ","));
    fetched->cornerMarks.push_back(StringField(entry, "corner_mark\":\""));
  }
  if (entries.size() > shown && current()) {
    AppendLogLine("礼物背包共有" + ToText(entries.size()) + "件物品，列表只显示前" + ToText(shown) + "件，其余" +
                  ToText(entries.size() - shown) + "件未显示");
  }
  PostRows(window, generation, fetched, 0);
}

void GiftBagWindow::OnGiftBagRefreshClick() {
  giftBagRefreshButton.SetDisabled(true);
  giftList.DeleteAllRows();
  giftBagItems_ = GiftBagItems();
  FetchGiftBagListThread(*this);
  giftBagRefreshButton.SetDisabled(false);
}

void GiftBagWindow::OnGiftBagAutoGiftToggle() {
  if (autoGiftToggleButton.GetText() == kAutoGiftOff) {
    autoGiftToggleButton.SetText("关闭自动赠送快过期礼物");
    AppendLogLine("自动赠送快过期礼物已启动，将在每日23点时送出所有剩余时间为【今天】的礼物");
  } else {
    autoGiftToggleButton.SetText(kAutoGiftOff);
    AppendLogLine("自动赠送快过期礼物已关闭");
  }
}

void GiftBagWindow::OnGiftBagRoomEditClick() {
  if (roomEditButton.GetText() == "修改") {
    roomEditButton.SetText("确定");
    roomNumberBox.SetDisabled(false);
    roomNumberBox.SetFocus();  // the user types the number next
  } else {
    roomNumber_ = roomNumberBox.GetText();
    roomEditButton.SetText("修改");
    roomNumberBox.SetDisabled(true);
  }
}

void GiftBagWindow::OnGiftBagCloseClick() {
  giftList.DeleteAllRows();
  giftBagItems_ = GiftBagItems();
  // A fetch still under way belongs to the closed list.
  ++listGeneration;
  windowSkin.Command(kWindowAnimateCommand, -1, kAnimateClosing);
  DestroyUnitWindow(*this);
}

void OnMainGiftBagButtonClick(MainWindow& window) {
  window.giftBag.Show(window, [&app = window.app()] { return std::make_shared<GiftBagWindow>(app); });
}

}  // namespace tsly
