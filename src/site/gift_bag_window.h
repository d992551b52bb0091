#pragma once
// The live gift-bag window: the user's gift bag in a six-column list, with refresh and close.
#include <atomic>
#include <memory>

#include "kit/kit.h"
#include "kit/superlistbox.h"
#include "web/cookie_variable.h"

namespace tsly {

class AppState;
class MainWindow;
struct SiteSession;

// The gift bag as five parallel arrays; element i of each belongs to row i of the list.
struct GiftBagItems {
  TextArray bagIds;
  TextArray giftIds;
  TextArray giftNames;
  TextArray giftNums;
  TextArray cornerMarks;
};

class GiftBagWindow : public KitWindow {
 public:
  // `app` outlives the window; its session signs the fetches.
  explicit GiftBagWindow(AppState& app);
  void Build() override;

  AppState& app() const { return app_; }

  ButtonEx titleBarBackground;
  LabelEx titleLabel;
  LabelEx betaLabel;
  ButtonEx background;
  SuperlistboxEx giftList;
  ButtonEx giftBagRefreshButton;
  ButtonEx autoGiftToggleButton;
  LabelEx roomLabel;
  EditboxEx roomNumberBox;
  ButtonEx roomEditButton;
  ButtonEx giftBagCloseButton;

  // Each fetch belongs to the list it was started for; a refresh or the close starts a new one,
  // and a fetch that ends after that drops its rows.
  std::atomic<unsigned> listGeneration{0};
  // The decoded text of the last bag_list answer, written by the fetches' workers.
  GuardedText bagListResponse;

  // ---- this window's own handlers (UI thread) ----
  void OnGiftBagWindowCreated();
  void OnGiftBagRefreshClick();
  void OnGiftBagAutoGiftToggle();
  void OnGiftBagRoomEditClick();
  void OnGiftBagCloseClick();
  // A fetch's rows from index `from` on, a batch at a time, while `generation` is the list on show.
  void AddGiftBagRows(unsigned generation, const std::shared_ptr<const GiftBagItems>& items, size_t from);

 private:
  AppState& app_;
  // The rows of the list as arrays: filled by the fetches, emptied by the refresh and the close.
  // UI thread.
  GiftBagItems giftBagItems_;
  // The text last confirmed in the room-number box; nothing reads it. UI thread.
  Text roomNumber_;
};

// Starts the fetch of the bag for a new list of `window` on a worker thread.
void FetchGiftBagListThread(GiftBagWindow& window);
// The fetch itself (on the calling thread); its rows reach the list on the UI thread, and only
// while the window lives and `generation` is still its current list.
void FetchGiftBagList(SiteSession& session, std::weak_ptr<GiftBagWindow> window, unsigned generation);

// giftBagButton: loads the gift-bag window, or brings the open one to the front.
void OnMainGiftBagButtonClick(MainWindow& window);

}  // namespace tsly
