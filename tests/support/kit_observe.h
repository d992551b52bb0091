#pragma once
// What the kit's controls and windows show, read from their widgets through Qt as a user would
// meet it: the kit keeps no copy of its state for checks. UI thread.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/browsebox.h"
#include "kit/kit.h"
#include "kit/superlistbox.h"

class QEvent;
class QWidget;

namespace tsly::test {

// Greyed out: the control takes no input.
bool IsDisabled(const Control& control);
bool ShowsIcon(const ButtonEx& button);
bool ShowsPicture(const PictureEx& picture);
// The periods of the window's timers that are running, shortest first; none for a window that
// is gone.
std::vector<int> RunningTimers(const KitWindow& window);

// The list's table as it shows: rows and columns from 1; "" or 0 outside it.
int ListRows(const SuperlistboxEx& list);
int ListColumns(const SuperlistboxEx& list);
Text ListCell(const SuperlistboxEx& list, int row, int column);
Text ListColumnTitle(const SuperlistboxEx& list, int column);
int ListColumnWidth(const SuperlistboxEx& list, int column);
QFont ListColumnFont(const SuperlistboxEx& list, int column);

// The URL the web view shows, "" while it has no page.
Text ShownUrl(const BrowseboxEx& browser);
// The web engine's views inside `widget`: none until a web view is given its first URL.
int WebViewsIn(const QWidget* widget);
// Qt WebEngine's libraries are loaded into this process.
bool WebEngineLoaded();

// Records the animations that windows play while it lives, each as what the user sees: "fade in"
// or "fade out", with ", shrink" or ", grow" when the window's size changes with it. Make it once
// the application exists and before the windows it watches are loaded.
class AnimationWatch : public QObject {
 public:
  AnimationWatch();
  ~AnimationWatch() override;
  AnimationWatch(const AnimationWatch&) = delete;
  AnimationWatch& operator=(const AnimationWatch&) = delete;

  // What `window` played, in order.
  std::vector<std::string> Played(const KitWindow& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Describes the animations of the windows that got a child since the last look.
  void LookAgain();
  void Look(QWidget* top);
  std::vector<QPointer<QWidget>> pending_;
  struct Record {
    std::weak_ptr<KitWindow> window;  // a later window may take a gone one's address
    std::vector<std::string> animations;
  };
  std::map<const KitWindow*, Record> played_;
};

}  // namespace tsly::test
