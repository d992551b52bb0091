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
#include "site/site_threads.h"

namespace tsly {

GuardedText bagListResponse;
GuardedText roomNumber;

namespace {

std::mutex itemsMutex;
GiftBagItems giftBagItems;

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

// Adds the rows of `items` from index `from` on, a batch at a time, on the UI thread; a refresh or
// a close (also UI thread) between two batches ends it, so no row of another list is mixed in.
void AddRowBatch(const std::weak_ptr<GiftBagWindow>& window, unsigned generation,
                 const std::shared_ptr<const GiftBagItems>& items, size_t from) {
  auto w = window.lock();
  if (!w || !w->IsAlive() || w->listGeneration.load() != generation) return;
  const size_t to = std::min(items->bagIds.size(), from + kRowsPerBatch);
  {
    std::lock_guard lock(itemsMutex);
    auto append = [from, to](TextArray& into, const TextArray& rows) {
      into.insert(into.end(), rows.begin() + static_cast<long>(from), rows.begin() + static_cast<long>(to));
    };
    append(giftBagItems.bagIds, items->bagIds);
    append(giftBagItems.giftIds, items->giftIds);
    append(giftBagItems.giftNames, items->giftNames);
    append(giftBagItems.giftNums, items->giftNums);
    append(giftBagItems.cornerMarks, items->cornerMarks);
  }
  // The list was empty when this fetch began (a new window, or a refresh that deleted every row),
  // so entry i is row i.
  for (size_t i = from; i < to; ++i) {
    const int row = static_cast<int>(i + 1);
    w->giftList.AddRow();
    w->giftList.SetCellText(row, 1, items->bagIds[i]);
    w->giftList.SetCellText(row, 2, items->giftIds[i]);
    w->giftList.SetCellText(row, 3, items->giftNames[i]);
    w->giftList.SetCellText(row, 4, items->giftNums[i]);
    w->giftList.SetCellText(row, 5, items->cornerMarks[i]);
    const Text note = Note(items->giftNames[i]);
    if (!note.empty()) w->giftList.SetCellText(row, 6, note);
  }
  if (to < items->bagIds.size()) {
    PostToUi([window, generation, items, to] { AddRowBatch(window, generation, items, to); });
  }
}

void StartFetch(GiftBagWindow& window) {
  const unsigned generation = ++window.listGeneration;
  std::weak_ptr<GiftBagWindow> weak =
      std::static_pointer_cast<GiftBagWindow>(window.shared_from_this());
  StartThread([&session = window.app().session, weak, generation] {
    FetchGiftBagList(session, weak, generation);
  });
}

}  // namespace

GiftBagItems GiftBagItemsSnapshot() {
  std::lock_guard lock(itemsMutex);
  return giftBagItems;
}

void ClearGiftBagItems() {
  std::lock_guard lock(itemsMutex);
  giftBagItems = GiftBagItems();
}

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

  giftBagRefreshButton.OnClick([this] { OnGiftBagRefreshClick(*this); });
  autoGiftToggleButton.OnClick([this] { OnGiftBagAutoGiftToggle(*this); });
  roomEditButton.OnClick([this] { OnGiftBagRoomEditClick(*this); });
  giftBagCloseButton.OnClick([this] { OnGiftBagCloseClick(*this); });
  onCreated = [this] { OnGiftBagWindowCreated(*this); };
  // Escape and the window manager close it as its close button does; its title bar moves it.
  OnCloseRequest([this] { OnGiftBagCloseClick(*this); });
  DragWith(titleBarBackground);
  DragWith(titleLabel);
}

void OnGiftBagWindowCreated(GiftBagWindow& window) {
  SetWindowShadow(GetWindowHandle(window));
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateOpening);
  window.giftList.SetFont(ListFont(14));
  int index = 1;
  for (const Column& column : kColumns) {
    const bool last = index == 6;
    window.giftList.InsertColumn(index, column.width, column.title, ListFont(12), last ? 0 : 1,
                                 last ? 0 : 1, last ? 5 : 0, last ? 5 : 0, 0xFFFFFF);
    ++index;
  }
  window.giftList.Redraw();
  StartFetch(window);
}

void FetchGiftBagListThread(const std::shared_ptr<GiftBagWindow>& window) {
  if (window) StartFetch(*window);
}

void FetchGiftBagList(SiteSession& session, std::weak_ptr<GiftBagWindow> window, unsigned generation) {
  const SiteAnswer answer = SiteRequest(session, LiveApiBase() + "/xlive/web-room/v1/gift/bag_list", 0);
  bagListResponse.Set(answer.text);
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
  PostToUi([window, generation, fetched] { AddRowBatch(window, generation, fetched, 0); });
}

void OnGiftBagRefreshClick(GiftBagWindow& window) {
  window.giftBagRefreshButton.SetDisabled(true);
  window.giftList.DeleteAllRows();
  ClearGiftBagItems();
  StartFetch(window);
  window.giftBagRefreshButton.SetDisabled(false);
}

void OnGiftBagAutoGiftToggle(GiftBagWindow& window) {
  if (window.autoGiftToggleButton.GetText() == kAutoGiftOff) {
    window.autoGiftToggleButton.SetText("关闭自动赠送快过期礼物");
    AppendLogLine("自动赠送快过期礼物已启动，将在每日23点时送出所有剩余时间为【今天】的礼物");
  } else {
    window.autoGiftToggleButton.SetText(kAutoGiftOff);
    AppendLogLine("自动赠送快过期礼物已关闭");
  }
}

void OnGiftBagRoomEditClick(GiftBagWindow& window) {
  if (window.roomEditButton.GetText() == "修改") {
    window.roomEditButton.SetText("确定");
    window.roomNumberBox.SetDisabled(false);
    window.roomNumberBox.SetFocus();  // the user types the number next
  } else {
    roomNumber.Set(window.roomNumberBox.GetText());
    window.roomEditButton.SetText("修改");
    window.roomNumberBox.SetDisabled(true);
  }
}

void OnGiftBagCloseClick(GiftBagWindow& window) {
  window.giftList.DeleteAllRows();
  ClearGiftBagItems();
  // A fetch still under way belongs to the closed list.
  ++window.listGeneration;
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateClosing);
  DestroyUnitWindow(window);
}

void OnMainGiftBagButtonClick(MainWindow& window) {
  window.giftBag.Show(window, [&app = window.app()] { return std::make_shared<GiftBagWindow>(app); });
}

}  // namespace tsly
