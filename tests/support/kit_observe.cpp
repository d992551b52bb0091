/*
 * Reads what the kit's controls and windows show straight from their Qt widgets. Each query casts
 * the control's widget to the Qt class it expects and answers with empty text, zero, false or a
 * default font when the cast fails or an index falls outside the table; list indexes count from 1
 * and are shifted to Qt's 0-based ones. AnimationWatch filters every application event: a
 * ChildAdded on a top-level window queues that window, and a later look (queued, or forced by
 * Played) describes each of its animations once and appends the description to that window's
 * record.
 */
#include "support/kit_observe.h"

#include <QAbstractButton>
#include <QAnimationGroup>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "kit/kit_internal.h"
#include "support/qt_app.h"

namespace tsly::test {

namespace {

QTableWidget* TableOf(const SuperlistboxEx& list) { return qobject_cast<QTableWidget*>(WidgetOf(list)); }

// Columns count from 1; out of range or a missing table gives nullptr, which callers turn into
// empty text or a default QFont.
const QTableWidgetItem* HeaderItem(const SuperlistboxEx& list, int column) {
  QTableWidget* table = TableOf(list);
  if (table == nullptr || column < 1 || column > table->columnCount()) return nullptr;
  return table->horizontalHeaderItem(column - 1);
}

// Matched by Qt class name through inherits(), so subclasses of QWebEngineView count too.
bool IsWebView(const QObject* object) { return object->inherits("QWebEngineView"); }

// Marks an animation already described, on the animation itself: a new one may take a gone
// one's address.
constexpr const char* kDescribed = "tsly.test.described";

// Names a property animation by its visible effect. A rising windowOpacity is "fade in"; falling
// or equal values give "fade out". For geometry the areas are compared, e.g. 100x50 to 80x50 is
// 5000 to 4000, "shrink"; equal areas give "move" even when the shape changes. Any other property
// gives its own name.
std::string Describe(const QPropertyAnimation& part) {
  if (part.propertyName() == "windowOpacity") {
    return part.endValue().toDouble() > part.startValue().toDouble() ? "fade in" : "fade out";
  }
  if (part.propertyName() == "geometry") {
    const QRect from = part.startValue().toRect(), to = part.endValue().toRect();
    // Areas are computed in long long so width times height cannot overflow int.
    const long long before = 1LL * from.width() * from.height(), after = 1LL * to.width() * to.height();
    return after < before ? "shrink" : after > before ? "grow" : "move";
  }
  return part.propertyName().toStdString();
}

}  // namespace

bool IsDisabled(const Control& control) {
  const QWidget* widget = WidgetOf(control);
  return widget != nullptr && !widget->isEnabled();
}

bool ShowsIcon(const ButtonEx& button) {
  const auto* widget = qobject_cast<QAbstractButton*>(WidgetOf(button));
  return widget != nullptr && !widget->icon().isNull();
}

bool ShowsPicture(const PictureEx& picture) {
  const auto* label = qobject_cast<QLabel*>(WidgetOf(picture));
  return label != nullptr && !label->pixmap().isNull();
}

std::vector<int> RunningTimers(const KitWindow& window) {
  std::vector<int> periods;
  const QWidget* top = detail::HostWidget(window);
  if (top == nullptr) return periods;
  // Only timers that are direct children of the window count; timers owned by controls further
  // down are not seen.
  for (const QTimer* timer : top->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
    if (timer->isActive()) periods.push_back(timer->interval());
  }
  // Sorted so the result does not depend on the order the timers were created in.
  std::sort(periods.begin(), periods.end());
  return periods;
}

int ListRows(const SuperlistboxEx& list) {
  const QTableWidget* table = TableOf(list);
  return table != nullptr ? table->rowCount() : 0;
}

int ListColumns(const SuperlistboxEx& list) {
  const QTableWidget* table = TableOf(list);
  return table != nullptr ? table->columnCount() : 0;
}

Text ListCell(const SuperlistboxEx& list, int row, int column) {
  const QTableWidget* table = TableOf(list);
  if (table == nullptr || row < 1 || column < 1 || row > table->rowCount() || column > table->columnCount()) {
    return {};
  }
  const QTableWidgetItem* item = table->item(row - 1, column - 1);
  // A cell inside the table that has no item reads as empty text.
  return item != nullptr ? detail::FromQString(item->text()) : Text();
}

Text ListColumnTitle(const SuperlistboxEx& list, int column) {
  const QTableWidgetItem* item = HeaderItem(list, column);
  return item != nullptr ? detail::FromQString(item->text()) : Text();
}

int ListColumnWidth(const SuperlistboxEx& list, int column) {
  const QTableWidget* table = TableOf(list);
  return table != nullptr && column >= 1 && column <= table->columnCount() ? table->columnWidth(column - 1) : 0;
}

QFont ListColumnFont(const SuperlistboxEx& list, int column) {
  const QTableWidgetItem* item = HeaderItem(list, column);
  return item != nullptr ? item->font() : QFont();
}

Text ShownUrl(const BrowseboxEx& browser) {
  const QWidget* host = WidgetOf(browser);
  if (host == nullptr) return {};
  // The first web view among all descendants decides; its URL comes through Qt's "url" property,
  // and an empty URL reads as "".
  for (const QWidget* child : host->findChildren<QWidget*>()) {
    if (!IsWebView(child)) continue;
    const QUrl url = child->property("url").toUrl();
    return url.isEmpty() ? Text() : Text(url.toEncoded().constData());
  }
  return {};
}

int WebViewsIn(const QWidget* widget) {
  if (widget == nullptr) return 0;
  const QList<QWidget*> children = widget->findChildren<QWidget*>();
  return static_cast<int>(std::count_if(children.begin(), children.end(), IsWebView));
}

bool WebEngineLoaded() {
  // Scans the text of this process's memory map for the WebEngine core library name, so it only
  // answers true on Linux.
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return mapped.find("libQt6WebEngineCore.so") != std::string::npos;
}

// The application instance must already exist: it is dereferenced without a check.
AnimationWatch::AnimationWatch() { QCoreApplication::instance()->installEventFilter(this); }

AnimationWatch::~AnimationWatch() {
  // The application may already be gone when the watch is destroyed.
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

std::vector<std::string> AnimationWatch::Played(const KitWindow& window) {
  // Describes any windows still pending, so animations set up just before this call are counted
  // even if the queued look has not run yet.
  LookAgain();
  const auto found = played_.find(&window);
  // Records are keyed by address; when the weak pointer no longer leads to this window, the record
  // belongs to a gone window that had the same address, and nothing is reported.
  if (found == played_.end() || found->second.window.lock().get() != &window) return {};
  return found->second.animations;
}

bool AnimationWatch::eventFilter(QObject* watched, QEvent* event) {
  // An animation of a window is its child. It is looked at once it has been set up and before
  // it can have played a step: when asked, or by the call queued now, which runs ahead of the
  // animation's first step.
  if (event->type() == QEvent::ChildAdded) {
    auto* top = qobject_cast<QWidget*>(watched);
    if (top != nullptr && top->isWindow()) {
      // Only the first window of a batch schedules a look; a queued call runs after the current
      // event is handled, ahead of the animation's first step.
      if (pending_.empty()) QMetaObject::invokeMethod(this, [this] { LookAgain(); }, Qt::QueuedConnection);
      // Only back-to-back repeats are skipped; a window queued twice is harmless because Look
      // marks each animation it has described.
      if (pending_.empty() || pending_.back() != top) pending_.emplace_back(top);
    }
  }
  return false;
}

void AnimationWatch::LookAgain() {
  // The batch is taken out before looking, so windows queued meanwhile start a new batch; clear()
  // leaves the moved-from vector in a known empty state.
  const std::vector<QPointer<QWidget>> tops = std::move(pending_);
  pending_.clear();
  for (const QPointer<QWidget>& top : tops) {
    // The QPointer is null for a window destroyed since it was queued.
    if (top) Look(top);
  }
}

void AnimationWatch::Look(QWidget* top) {
  // Top-level widgets that belong to no kit window are skipped.
  const std::shared_ptr<KitWindow> window = detail::WindowObjectOf(top);
  if (!window) return;
  for (QObject* child : top->children()) {
    auto* animation = qobject_cast<QAbstractAnimation*>(child);
    // The mark lives on the animation object, so a new animation at a freed address is not
    // mistaken for one already described.
    if (animation == nullptr || animation->property(kDescribed).toBool()) continue;
    animation->setProperty(kDescribed, true);
    std::vector<const QPropertyAnimation*> parts;
    // A group becomes one comma-joined entry of its property parts, e.g. opacity 0 to 1 with a
    // growing geometry gives "fade in, grow"; members that are not property animations are
    // skipped.
    if (auto* group = qobject_cast<QAnimationGroup*>(animation)) {
      for (int i = 0; i < group->animationCount(); ++i) {
        if (auto* part = qobject_cast<QPropertyAnimation*>(group->animationAt(i))) parts.push_back(part);
      }
    } else if (auto* part = qobject_cast<QPropertyAnimation*>(animation)) {
      parts.push_back(part);
    }
    std::string what;
    for (const QPropertyAnimation* part : parts) what += (what.empty() ? "" : ", ") + Describe(*part);
    // An animation with no property parts records nothing but stays marked.
    if (what.empty()) continue;
    Record& played = played_[window.get()];
    // Starts the record afresh when it was left by a gone window at the same address.
    if (played.window.lock() != window) played = {window, {}};
    played.animations.push_back(what);
  }
}

}  // namespace tsly::test
