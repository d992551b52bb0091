#pragma once
// The UI kit: windows, controls and timers over Qt Widgets behind a Qt-free API, so that shell/
// and site/ build their windows without including a Qt Widgets header.
//
// Threads: create windows and controls on the UI thread (LoadWindow does that for a window's
// Build). Setters may be called from any thread: from a worker they are queued, in call order, with
// the control's widget as the call's context. Getters called from a worker wait for the UI
// thread's answer; a worker that can be handed the value instead should not ask. Event handlers
// always run on the UI thread. A control whose widget is gone (its window was destroyed) drops
// setters and its getters give empty values, so late writes from a worker are harmless.
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/kit_font.h"
#include "runtime/text.h"

namespace tsly {

namespace detail {
struct ControlCore;
struct WindowCore;
}  // namespace detail

// The kit's window command that plays a window animation: (effect, phase).
inline constexpr int kWindowAnimateCommand = 20019;
// Animation phases.
inline constexpr int kAnimateOpening = 1;
inline constexpr int kAnimateClosing = 2;

// Key code of Enter, as the key event gives it.
inline constexpr int kKeyEnter = 13;

// 0x00BBGGRR.
using Colour = std::uint32_t;

// Anything controls can be placed on: a window, a tab page, or a container control.
class Host {
 public:
  virtual ~Host() = default;
  // The core that holds the QWidget children are placed on (kit-internal).
  virtual std::shared_ptr<detail::ControlCore> HostCore() const = 0;
};

// Base of every control: a handle to a widget that lives on the UI thread.
class Control : public Host {
 public:
  Control();
  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // True once created and until its window is destroyed. Safe from any thread.
  bool IsAlive() const;

  // Caption of a button or label, text of an edit box.
  void SetText(const Text& text);
  Text GetText() const;
  void SetTextColour(Colour bgr);
  // The control's own visible flag (not whether its parent shows).
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetDisabled(bool disabled);
  // Font data from the kit's font command (kit/kit_font.h).
  void SetFont(const UiFont& font);
  // Gives the control the keyboard focus within its window.
  void SetFocus();
  // For a label or picture that the user clicks as a button: it takes the keyboard by Tab (call it
  // in Build, so it has its place in the window's order) or a click, shows when it has it, and
  // Space or Enter on it then acts as the mouse does on it: left button down, left button up,
  // click and double click, each that it handles.
  void ActAsButton();
  // The program's own text shown while the mouse rests on the control; "" shows none.
  void SetToolTip(const Text& text);

  // Events, run on the UI thread. Mouse events carry x and y within the control.
  void OnClick(std::function<void()> handler);
  void OnLeftButtonDown(std::function<void(int, int)> handler);
  void OnLeftButtonUp(std::function<void(int, int)> handler);
  void OnDoubleClick(std::function<void(int, int)> handler);
  // Key code (Enter = 13, letters as upper-case ASCII, digits as ASCII) and 0.
  void OnKey(std::function<void(int, int)> handler);

  std::shared_ptr<detail::ControlCore> HostCore() const override { return core_; }

 protected:
  // Kit-internal: the kind's own Create attaches its core here.
  void Attach(std::shared_ptr<detail::ControlCore> core);
  std::shared_ptr<detail::ControlCore> core_;
};

// Pictures a button can show instead of a caption: the style's standard icons, and the
// program's own mark.
enum class ButtonIcon { kMenu, kUpdate, kRefresh, kAppMark };

// Pictures of the kit's own, for picture boxes that have none of their own yet.
enum class KitPicture { kAvatar, kAppMark, kConsoleArt, kThanks };

// A push button. A caption with "&" shows the "&" (no mnemonics). It takes the keyboard by Tab
// (in the window's visual order) or a click; Space or Enter on it then acts as a click of the left
// button does: left button down, left button up, click.
class ButtonEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h, const Text& caption = "");
  // A button that forms a window's background (a title bar, a page header, a panel): drawn flat,
  // with no hover or press look, and never focused; its mouse and click events are as usual.
  void CreateBackground(const Host& parent, int x, int y, int w, int h);
  // Shows a standard picture beside (or instead of) the caption; the caption stays as it is.
  void SetIcon(ButtonIcon icon);
};

// A label: always plain text, never markup or links; wraps long lines.
class LabelEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h, const Text& caption = "");
  // Shows the caption on one line instead, cut with "…" where it does not fit, and then the whole
  // caption as its tooltip.
  void SetSingleLine();
  // Fills the label's area with a colour of its own behind the text, which stands a few pixels in
  // from the edge.
  void SetBackgroundColour(Colour bgr);
};

// An edit box of one line or of many lines; plain text only. Tab moves the keyboard on to the next
// control, also from a box of many lines, which shows by its frame that it has the keyboard (also
// when it is read-only, to be scrolled with the arrow and page keys).
class EditboxEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h, const Text& text = "",
              bool multiLine = true, bool readOnly = false);
  // Inserts at position -1 (the end); the view stays where it is.
  void Append(const Text& text);
  // Scrolls to the end of the text.
  void ScrollToEnd();
  // Blank pixels between the box's edges and its text, for a box that stands partly outside its
  // parent: the text then starts in the part that shows.
  void SetTextMargins(int left, int top, int right, int bottom);
};

// A picture box; also a container for controls placed on it.
class PictureEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h);
  // The bytes of an image file (PNG, JPEG, ...). Empty or undecodable bytes show the default
  // picture, or nothing when there is none.
  void SetPicture(const Bytes& imageFile);
  // The picture shown until SetPicture gives one, and again after empty bytes.
  void SetDefaultPicture(KitPicture picture);
};

// A check box.
class ChoiceboxEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h, const Text& caption = "");
};

class SelectthefolderEx;

// One page of a tab control: a parent for controls.
class TabPage : public Host {
 public:
  std::shared_ptr<detail::ControlCore> HostCore() const override { return core_; }

 private:
  friend class SelectthefolderEx;
  std::shared_ptr<detail::ControlCore> core_;
};

// A tab control without visible tabs: pages numbered from 1, one shown at a time.
class SelectthefolderEx : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h, int pageCount);
  // Page n (1-based) as a parent for controls. Call on the UI thread.
  TabPage Page(int n) const;
  // Pages outside those made are ignored.
  void SetCurrentPage(int n);
  int GetCurrentPage() const;
};

// The plain controls of a standard (unskinned) window.
class ProgressBar : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h);
  // 0 to 100.
  void SetPosition(int position);
  int GetPosition() const;
};

// A frame that holds other controls (the update window's button bar).
class ShapeBox : public Control {
 public:
  void Create(const Host& parent, int x, int y, int w, int h);
};

// A window's timer: period in ms, 0 stops it. The handler runs on the UI thread.
class TimerEx {
 public:
  TimerEx();
  ~TimerEx();
  TimerEx(const TimerEx&) = delete;
  TimerEx& operator=(const TimerEx&) = delete;

  void Create(const Host& window, int periodMs, std::function<void()> handler = {});
  void OnTimer(std::function<void()> handler);
  // Any thread; a new period restarts the count.
  void SetPeriod(int periodMs);

 private:
  std::shared_ptr<detail::ControlCore> core_;
};

class KitWindow;

// The skin object of a frameless window; carries the window commands.
class WindowEx {
 public:
  // Plays an animation: phase 1 after opening (returns at once), phase 2 before closing (returns
  // when it has played). Effect -1 fades; -12 fades while shrinking to the centre.
  void Animate(int effect, int phase);
  // The kit's window command by number; kWindowAnimateCommand is the one the system uses.
  void Command(int command, int arg1, int arg2);

 private:
  friend class KitWindow;
  std::weak_ptr<detail::WindowCore> window_;
};

// A top-level window. Derive from it, create the controls in Build, and show it with LoadWindow.
// Tab takes the keyboard from control to control in the order they stand in the window (row by
// row, each row from left to right), passing over controls that lie outside the window's area.
class KitWindow : public Host, public std::enable_shared_from_this<KitWindow> {
 public:
  enum class Frame { Skinned, Standard };
  KitWindow(int x, int y, int width, int height, const Text& title = "", Frame frame = Frame::Skinned);
  ~KitWindow() override;
  KitWindow(const KitWindow&) = delete;
  KitWindow& operator=(const KitWindow&) = delete;

  // Creates the controls; called on the UI thread by LoadWindow before "created".
  virtual void Build() {}
  // The "created" event: after Build, before the window shows.
  std::function<void()> onCreated;
  // Runs on the UI thread when the window is destroyed (closed or DestroyUnitWindow).
  void OnDestroyed(std::function<void()> handler);

  // Loaded and not yet destroyed. Safe from any thread.
  bool IsAlive() const;

  // Runs instead of the plain close when the window is closed from outside its own controls: by
  // the window manager (the frame's close button, Alt+F4, the taskbar) or by Escape. The handler
  // does what the window's own close control does (a closing animation and DestroyUnitWindow, or
  // the end of the program). Without one, such a close destroys the window.
  void OnCloseRequest(std::function<void()> handler);
  // Whether Escape closes the window (as above), wherever its keyboard is, a web page included;
  // off by default. Any thread.
  void SetClosesOnEscape(bool closes);
  // A press of the left button on `handle` moves the window with the mouse, as a title bar does.
  void DragWith(Control& handle);
  // Shows the window in front, restored when it was minimised, and gives it the keyboard.
  void BringToFront();

  WindowEx windowSkin;

  // Window operations; any thread.
  void Minimise();
  // Lets the window manager move the window while the left button is held.
  void StartDrag();

  std::shared_ptr<detail::ControlCore> HostCore() const override;
  const std::shared_ptr<detail::WindowCore>& windowCore() const { return core_; }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

// Builds and shows a window. Non-modal returns at once; modal returns when the window has been
// destroyed. From a worker thread the window is built and shown on the UI thread; a modal load
// waits for it to close, a non-modal load for it to be shown.
void LoadWindow(const std::shared_ptr<KitWindow>& window, bool modal = false);
// The same for a window that belongs to `owner`: it stays in front of its owner (the window
// manager treats it as the owner's transient window) and is destroyed with it.
void LoadWindow(const std::shared_ptr<KitWindow>& window, KitWindow& owner, bool modal = false);

// The one window of a kind that a window opens: opening it again brings the open one to the front
// instead of opening a second. UI thread.
class SingleWindow {
 public:
  // Loads the window that `make` builds, non-modal and owned by `owner`; when one is open, brings
  // that one to the front instead.
  void Show(KitWindow& owner, const std::function<std::shared_ptr<KitWindow>()>& make);
  // The open window, or null.
  std::shared_ptr<KitWindow> Open() const;

 private:
  std::weak_ptr<KitWindow> window_;
};
// Closes and destroys the window (its controls die with it). Any thread.
void DestroyUnitWindow(KitWindow& window);
// A message box with an OK button, title "信息：", no owner; returns when it is closed. Any thread.
void ShowMessageBox(const Text& text);
// The same box owned by `owner` (over it, and going with it), or with no owner once `owner` has
// been destroyed.
void ShowMessageBox(const Text& text, const KitWindow& owner);
// Opens a URL in the default browser. Any thread.
void OpenUrl(const Text& url);

// What `RunOnUiThread` does with work handed to it on the UI thread itself.
enum class UiTurn {
  kAtOnce,       // runs it at once, ahead of the calls already queued there
  kAfterQueued,  // queues it behind them, so it runs once the caller has returned to the loop
};
// Runs `work` on the UI thread: from another thread queued in call order; on the UI thread as
// `turn` says. With no application (before start-up, or at the program's end) it runs at once.
void RunOnUiThread(std::function<void()> work, UiTurn turn = UiTurn::kAtOnce);

// UTF-16LE bytes to code page 936 text; two bytes or fewer give "".
Text Utf16BytesToText(const Bytes& utf16le);

}  // namespace tsly
