// The control kinds.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {

namespace {

using detail::AskUi;
using detail::Ask;
using detail::ControlCore;
using detail::Post;
using detail::ToQString;

// Captions show "&" as itself rather than as a mnemonic marker.
QString CaptionText(const Text& text) { return ToQString(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Turns each CR-LF pair into a single LF, so "a\r\nb" becomes "a\nb" and Qt's plain-text widgets
// see one break per line; a lone CR is left as it is.
QString MultiLineText(const Text& text) {
  return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// One of the kit's own pictures, drawn at `size` device-independent pixels for `widget`'s screen.
QPixmap KitPixmap(const QString& name, QSize size, const QWidget& widget) {
  // The picture comes from the Qt resource SVG of that name; if it is missing or does not parse,
  // the renderer is invalid and the result is a transparent pixmap of the asked size, not a null
  // one.
  QSvgRenderer renderer(QStringLiteral(":/kit/pictures/") + name + QStringLiteral(".svg"));
  const qreal ratio = widget.devicePixelRatioF();
  // The backing store is in physical pixels: 32x32 at ratio 2 gives a 64x64 pixmap, and setting
  // the ratio afterwards makes it lay out as 32x32 again.
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// Maps each picture to its resource file stem; a value outside the switch returns an empty
// QString.
QString PictureName(KitPicture picture) {
  switch (picture) {
    case KitPicture::kAvatar: return QStringLiteral("avatar");
    case KitPicture::kAppMark: return QStringLiteral("app_mark");
    case KitPicture::kConsoleArt: return QStringLiteral("console_art");
    case KitPicture::kThanks: return QStringLiteral("thanks");
  }
  return QString();
}

// A background: one flat colour with a hairline edge, whatever the mouse does over it.
class FlatBackground final : public QAbstractButton {
 public:
  // No focus and no hover tracking, and the paint code never looks at the pressed or hovered
  // state, so the widget looks the same under any mouse action while still emitting clicked.
  FlatBackground() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    // The one-pixel pen draws on the right and bottom edges only if the rectangle is shrunk by
    // one, otherwise those lines fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!text().isEmpty()) {
      painter.setPen(palette().color(QPalette::ButtonText));
      // TextShowMnemonic draws the "&&" that CaptionText produces as a single "&".
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
  }
};

// A label that can keep to one line: the caption cut to the width, the whole of it as tooltip.
class KitLabel final : public QLabel {
 public:
  // Keeps the uncut text so later width or font changes re-cut from it, not from an already
  // shortened caption.
  void SetFullText(const QString& text) {
    full_ = text;
    Fit();
  }
  void SetSingleLine() {
    singleLine_ = true;
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Fit();
  }

 protected:
  // A new width can show more or less of the line, so single-line mode cuts it again; wrapped
  // labels reflow on their own.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    if (singleLine_) Fit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    // A new font changes text widths, so the cut point moves.
    if (singleLine_ && event->type() == QEvent::FontChange) Fit();
  }
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    detail::PaintFocusFrame(*this);
  }

 private:
  // Multi-line mode shows the text unchanged. Single-line mode joins lines with spaces and elides
  // to the contents width; e.g. "Hello\nworld" is shown as "Hello world", cut with an ellipsis if
  // it is too wide, and only then does the tooltip carry "Hello\nworld".
  void Fit() {
    if (!singleLine_) {
      setText(full_);
      return;
    }
    QString line = full_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
    setText(shown);
    setToolTip(shown == line ? QString() : full_);
  }

  QString full_;
  bool singleLine_ = false;
};

// A picture box, which may act as a button.
class PictureLabel final : public QLabel {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    detail::PaintFocusFrame(*this);
  }
};

// A multi-line edit whose text area can stand in from its edges.
class KitPlainTextEdit final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::setViewportMargins;

 protected:
  // The box's own paint is its frame (the text is the viewport's).
  bool event(QEvent* event) override {
    // The base class handles the event first, so the focus frame is drawn over the frame it
    // paints; its handled result is passed on unchanged.
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint) detail::PaintFocusFrame(*this);
    return handled;
  }
};

// Keeps the caption for the base GetText to read back, then shows it with "&" escaped; if the
// widget is gone, Widget() is null and only the caption is stored.
struct ButtonCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    if (auto* button = qobject_cast<QAbstractButton*>(Widget())) button->setText(CaptionText(text));
  }
};

struct LabelCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    // KitLabel declares no Q_OBJECT, so the C++ cast is used to recognise it.
    if (auto* label = dynamic_cast<KitLabel*>(Widget())) label->SetFullText(MultiLineText(text));
  }
};

struct CheckCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    if (auto* box = qobject_cast<QCheckBox*>(Widget())) box->setText(CaptionText(text));
  }
};

// Unlike the other kinds, no caption is kept: GetText reads the widget itself. A single-line edit
// takes the text without any line-break conversion.
struct EditCore : ControlCore {
  void SetText(const Text& text) override {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget())) {
      edit->setPlainText(MultiLineText(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
      line->setText(ToQString(text));
    }
  }
  // Round trip for a multi-line box: "a\r\nb" is set as "a\nb" and read back as "a\r\nb". With no
  // widget left, an empty Text is returned.
  Text GetText() override {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget())) {
      // A multi-line box reads back with the line breaks of its home platform.
      return detail::FromQString(edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
    if (auto* line = qobject_cast<QLineEdit*>(Widget())) return detail::FromQString(line->text());
    return Text();
  }
};

struct PictureCore : ControlCore {
  // Shown when SetPicture gets no bytes or bytes that do not decode; read and written only inside
  // calls posted to the widget.
  QPixmap fallback;  // UI thread
};

struct TabsCore : ControlCore {
  // One core per stacked page in page order, so page n lives at index n-1.
  std::vector<std::shared_ptr<ControlCore>> pages;
};

struct TimerCore : ControlCore {
  // Run on each timeout; OnTimer replaces it.
  std::function<void()> handler;
};

void ScrollEditToEnd(QPlainTextEdit& edit) {
  QScrollBar* bar = edit.verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace

void ButtonEx::Create(const Host& parent, int x, int y, int w, int h, const Text& caption) {
  AskUi([&] {
    auto core = std::make_shared<ButtonCore>();
    // StrongFocus lets Tab and clicks give it the keyboard, which the key activation in the event
    // router needs; autoDefault off keeps a focused button from taking Enter as a dialog default.
    auto* button = new QPushButton();
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    detail::AttachWidget(core, button, parent, x, y, w, h);
    // Must follow AttachWidget: SetText reaches the widget through Widget(), which stays null
    // until Track has stored it.
    core->SetText(caption);
    Attach(core);
  });
}

void ButtonEx::CreateBackground(const Host& parent, int x, int y, int w, int h) {
  AskUi([&] {
    auto core = std::make_shared<ButtonCore>();
    // A ButtonCore because FlatBackground is a QAbstractButton, so SetText reaches it and
    // AttachWidget wires its clicked signal to onClick.
    detail::AttachWidget(core, new FlatBackground(), parent, x, y, w, h);
    Attach(core);
  });
}

void ButtonEx::SetIcon(ButtonIcon icon) {
  Post<QPushButton>(core_, [icon](QPushButton& button) {
    QStyle::StandardPixmap pixmap = QStyle::SP_BrowserReload;
    switch (icon) {
      case ButtonIcon::kMenu: pixmap = QStyle::SP_FileDialogListView; break;
      case ButtonIcon::kUpdate: pixmap = QStyle::SP_ArrowUp; break;
      case ButtonIcon::kRefresh: pixmap = QStyle::SP_BrowserReload; break;
      case ButtonIcon::kAppMark: {
        // The mark is drawn 8 pixels smaller than the shorter side, never below 4: a 32x24 button
        // gets 16x16, a 10x10 button 4x4. Returning here skips the standard style icon below.
        const int side = std::max(4, std::min(button.width(), button.height()) - 8);
        button.setIconSize(QSize(side, side));
        button.setIcon(QIcon(KitPixmap(PictureName(KitPicture::kAppMark), QSize(side, side), button)));
        return;
      }
    }
    button.setIcon(button.style()->standardIcon(pixmap, nullptr, &button));
  });
}

void LabelEx::SetBackgroundColour(Colour bgr) {
  Post<QLabel>(core_, [bgr](QLabel& label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, detail::ColourFromBgr(bgr));
    label.setPalette(palette);
    // Without autoFill the Window colour is never painted behind the text; the indent keeps the
    // text off the coloured edge.
    label.setAutoFillBackground(true);
    label.setIndent(4);
  });
}

void LabelEx::Create(const Host& parent, int x, int y, int w, int h, const Text& caption) {
  AskUi([&] {
    auto core = std::make_shared<LabelCore>();
    auto* label = new KitLabel();
    // Outside text is shown as it is: never markup, never a link.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setOpenExternalLinks(false);
    label->setWordWrap(true);
    // A label several lines tall holds a text to be read from its top, not floating mid-way.
    const bool tall = h >= 3 * label->fontMetrics().lineSpacing();
    // With a 16-pixel line spacing, a height of 48 or more reads from the top, while 40 stays
    // centred.
    label->setAlignment(Qt::AlignLeft | (tall ? Qt::AlignTop : Qt::AlignVCenter));
    detail::AttachWidget(core, label, parent, x, y, w, h);
    core->SetText(caption);
    Attach(core);
  });
}

void LabelEx::SetSingleLine() {
  Post<QLabel>(core_, [](QLabel& label) {
    // Only a KitLabel can keep to one line; any other label is left as it is.
    if (auto* kitLabel = dynamic_cast<KitLabel*>(&label)) kitLabel->SetSingleLine();
  });
}

void EditboxEx::Create(const Host& parent, int x, int y, int w, int h, const Text& text,
                       bool multiLine, bool readOnly) {
  AskUi([&] {
    auto core = std::make_shared<EditCore>();
    if (multiLine) {
      auto* edit = new KitPlainTextEdit();
      edit->setReadOnly(readOnly);
      // Tab moves focus on instead of being typed into the text.
      edit->setTabChangesFocus(true);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      // Mouse events over the text land on the viewport, not on the edit, so the viewport is
      // passed as a second event source for the router.
      detail::AttachWidget(core, edit, parent, x, y, w, h, edit->viewport());
    } else {
      auto* line = new QLineEdit();
      line->setReadOnly(readOnly);
      detail::AttachWidget(core, line, parent, x, y, w, h);
    }
    core->SetText(text);
    Attach(core);
  });
}

void EditboxEx::Append(const Text& text) {
  Post(core_, [text](QWidget& widget) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(&widget)) {
      // A cursor of its own: the user's cursor and selection, and the view, stay where they are.
      QTextCursor cursor(edit->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(MultiLineText(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
      // No CR-LF conversion here; end(false) moves the cursor to the end without selecting.
      line->setText(line->text() + ToQString(text));
      line->end(false);
    }
  });
}

void EditboxEx::ScrollToEnd() {
  Post<QPlainTextEdit>(core_, [](QPlainTextEdit& edit) { ScrollEditToEnd(edit); });
}

void EditboxEx::SetTextMargins(int left, int top, int right, int bottom) {
  Post(core_, [=](QWidget& widget) {
    // A dynamic_cast because KitPlainTextEdit has no Q_OBJECT; the using-declaration makes the
    // otherwise protected setViewportMargins callable.
    if (auto* edit = dynamic_cast<KitPlainTextEdit*>(&widget)) {
      edit->setViewportMargins(left, top, right, bottom);
    } else if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
      line->setTextMargins(left, top, right, bottom);
    }
  });
}

void PictureEx::Create(const Host& parent, int x, int y, int w, int h) {
  AskUi([&] {
    auto core = std::make_shared<PictureCore>();
    auto* label = new PictureLabel();
    label->setTextFormat(Qt::PlainText);
    // The picture is stretched to the label's size rather than shown at its own.
    label->setScaledContents(true);
    detail::AttachWidget(core, label, parent, x, y, w, h);
    Attach(core);
  });
}

void PictureEx::SetPicture(const Bytes& imageFile) {
  auto core = std::static_pointer_cast<PictureCore>(core_);
  // Capturing core keeps the PictureCore and its fallback alive until the queued call runs.
  Post<QLabel>(core, [core, imageFile](QLabel& label) {
    QPixmap picture;
    if (imageFile.empty() ||
        !picture.loadFromData(reinterpret_cast<const uchar*>(imageFile.data()),
                              static_cast<uint>(imageFile.size()))) {
      picture = core->fallback;
    }
    // A null fallback (none set yet) leaves the box empty instead of showing a stale picture.
    if (picture.isNull()) {
      label.clear();
    } else {
      label.setPixmap(picture);
    }
  });
}

void PictureEx::SetDefaultPicture(KitPicture picture) {
  auto core = std::static_pointer_cast<PictureCore>(core_);
  Post<QLabel>(core, [core, picture](QLabel& label) {
    // Tested before the fallback is replaced: an empty box or one still showing the old fallback
    // (same cacheKey) takes the new one, while a picture set by SetPicture stays.
    const bool showsDefault = label.pixmap().isNull() || label.pixmap().cacheKey() == core->fallback.cacheKey();
    // Rendered at the label's current size; later resizes rely on scaled contents.
    core->fallback = KitPixmap(PictureName(picture), label.size(), label);
    if (showsDefault) label.setPixmap(core->fallback);
  });
}

void ChoiceboxEx::Create(const Host& parent, int x, int y, int w, int h, const Text& caption) {
  AskUi([&] {
    auto core = std::make_shared<CheckCore>();
    auto* box = new QCheckBox();
    detail::AttachWidget(core, box, parent, x, y, w, h);
    core->SetText(caption);
    Attach(core);
  });
}

void SelectthefolderEx::Create(const Host& parent, int x, int y, int w, int h, int pageCount) {
  AskUi([&] {
    auto core = std::make_shared<TabsCore>();
    auto* stack = new QStackedWidget();
    // At least one page, even for a count of zero or less. Each page gets its own tracked core so
    // it can serve as a host for child controls, but no event router.
    for (int i = 0; i < std::max(pageCount, 1); ++i) {
      auto* page = new QWidget();
      stack->addWidget(page);
      auto pageCore = std::make_shared<ControlCore>();
      detail::Track(pageCore, page);
      core->pages.push_back(pageCore);
    }
    stack->setCurrentIndex(0);
    detail::AttachWidget(core, stack, parent, x, y, w, h);
    Attach(core);
  });
}

TabPage SelectthefolderEx::Page(int n) const {
  TabPage page;
  auto tabs = std::static_pointer_cast<TabsCore>(core_);
  // Pages count from 1: with three pages, Page(3) is index 2, while Page(0) or Page(4) returns a
  // TabPage with no core.
  if (tabs && n >= 1 && n <= static_cast<int>(tabs->pages.size())) page.core_ = tabs->pages[n - 1];
  return page;
}

void SelectthefolderEx::SetCurrentPage(int n) {
  Post<QStackedWidget>(core_, [n](QStackedWidget& stack) {
    // A number outside 1..count is ignored and the current page stays.
    if (n >= 1 && n <= stack.count()) stack.setCurrentIndex(n - 1);
  });
}

int SelectthefolderEx::GetCurrentPage() const {
  return Ask<QStackedWidget>(core_, [](QStackedWidget& stack) { return stack.currentIndex() + 1; });
}

void ProgressBar::Create(const Host& parent, int x, int y, int w, int h) {
  AskUi([&] {
    auto core = std::make_shared<ControlCore>();
    auto* bar = new QProgressBar();
    bar->setRange(0, 100);
    bar->setValue(0);
    detail::AttachWidget(core, bar, parent, x, y, w, h);
    Attach(core);
  });
}

void ProgressBar::SetPosition(int position) {
  // Clamped to the 0..100 range set at creation: 150 shows 100, -5 shows 0.
  Post<QProgressBar>(core_, [position](QProgressBar& bar) { bar.setValue(std::clamp(position, 0, 100)); });
}

int ProgressBar::GetPosition() const {
  return Ask<QProgressBar>(core_, [](QProgressBar& bar) { return bar.value(); });
}

void ShapeBox::Create(const Host& parent, int x, int y, int w, int h) {
  AskUi([&] {
    auto core = std::make_shared<ControlCore>();
    auto* frame = new QFrame();
    frame->setFrameShape(QFrame::StyledPanel);
    detail::AttachWidget(core, frame, parent, x, y, w, h);
    Attach(core);
  });
}

// ---- TimerEx ----

TimerEx::TimerEx() = default;
TimerEx::~TimerEx() = default;

void TimerEx::Create(const Host& window, int periodMs, std::function<void()> handler) {
  AskUi([&] {
    auto core = std::make_shared<TimerCore>();
    // A child of the window's widget, so it is deleted with it; Track then clears the core's
    // object and later posts are dropped.
    auto* timer = new QTimer(detail::HostWidget(window));
    detail::Track(core, timer);
    core->handler = std::move(handler);
    std::weak_ptr<TimerCore> weak = core;
    // The connection holds only a weak pointer, so the timer never keeps the core alive; once the
    // core is gone, ticks do nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
      auto c = weak.lock();
      if (!c || !c->handler) return;
      const auto heldWindow = detail::WindowObjectOf(timer);
      // A copy runs, so the function stays alive even if core->handler is replaced during the
      // call.
      auto run = c->handler;
      run();
    });
    // A period of zero or less creates the timer stopped; SetPeriod can start it later.
    if (periodMs > 0) timer->start(periodMs);
    core_ = core;
  });
}

void TimerEx::OnTimer(std::function<void()> handler) {
  auto core = std::static_pointer_cast<TimerCore>(core_);
  // The swap happens on the timer's thread, the same one that reads the handler in the timeout
  // slot.
  Post<QTimer>(core, [core, handler = std::move(handler)](QTimer&) mutable { core->handler = std::move(handler); });
}

void TimerEx::SetPeriod(int periodMs) {
  auto core = std::static_pointer_cast<TimerCore>(core_);
  Post<QTimer>(core, [periodMs](QTimer& timer) {
    // start restarts the countdown with the new period; zero or less stops the timer.
    if (periodMs > 0) {
      timer.start(periodMs);
    } else {
      timer.stop();
    }
  });
}

}  // namespace tsly
