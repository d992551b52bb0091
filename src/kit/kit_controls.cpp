// The control kinds.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <vector>

#include "kit/kit_internal.h"

namespace tsly {

namespace {

using detail::AskUi;
using detail::ControlCore;
using detail::RunOnUi;
using detail::ToQString;

// Captions show "&" as itself rather than as a mnemonic marker.
QString CaptionText(const Text& text) { return ToQString(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

QString MultiLineText(const Text& text) {
  return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

struct ButtonCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    if (auto* button = qobject_cast<QPushButton*>(widget.data())) button->setText(CaptionText(text));
  }
};

struct LabelCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    if (auto* label = qobject_cast<QLabel*>(widget.data())) label->setText(MultiLineText(text));
  }
};

struct CheckCore : ControlCore {
  void SetText(const Text& text) override {
    caption = text;
    if (auto* box = qobject_cast<QCheckBox*>(widget.data())) box->setText(CaptionText(text));
  }
};

struct EditCore : ControlCore {
  bool multiLine = true;
  void SetText(const Text& text) override {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget.data())) {
      edit->setPlainText(MultiLineText(text));
    } else if (auto* line = qobject_cast<QLineEdit*>(widget.data())) {
      line->setText(ToQString(text));
    }
  }
  Text GetText() override {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget.data())) {
      // A multi-line box reads back with the line breaks of its home platform.
      return detail::FromQString(edit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget.data())) return detail::FromQString(line->text());
    return Text();
  }
};

struct TabsCore : ControlCore {
  std::vector<std::shared_ptr<ControlCore>> pages;
};

struct TimerCore : ControlCore {
  QPointer<QTimer> timer;
  int period = 0;
  std::function<void()> handler;
};

void ScrollEditToEnd(QPlainTextEdit* edit) {
  QScrollBar* bar = edit->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace

void ButtonEx::Create(const Host& parent, int x, int y, int w, int h, const Text& caption) {
  AskUi([&] {
    auto core = std::make_shared<ButtonCore>();
    auto* button = new QPushButton();
    button->setFocusPolicy(Qt::NoFocus);
    detail::AttachWidget(core, button, parent, x, y, w, h);
    core->SetText(caption);
    Attach(core);
  });
}

void ButtonEx::SetIcon(ButtonIcon icon) {
  auto core = core_;
  if (!core) return;
  detail::RunOnUi([core, icon] {
    auto* button = qobject_cast<QPushButton*>(core->widget.data());
    if (button == nullptr) return;
    QStyle::StandardPixmap pixmap = QStyle::SP_BrowserReload;
    switch (icon) {
      case ButtonIcon::kMenu: pixmap = QStyle::SP_FileDialogListView; break;
      case ButtonIcon::kUpdate: pixmap = QStyle::SP_ArrowUp; break;
      case ButtonIcon::kRefresh: pixmap = QStyle::SP_BrowserReload; break;
    }
    button->setIcon(button->style()->standardIcon(pixmap, nullptr, button));
  });
}

bool ButtonEx::HasIcon() const {
  auto core = core_;
  if (!core) return false;
  return AskUi([core] {
    auto* button = qobject_cast<QPushButton*>(core->widget.data());
    return button != nullptr && !button->icon().isNull();
  });
}

void LabelEx::Create(const Host& parent, int x, int y, int w, int h, const Text& caption) {
  AskUi([&] {
    auto core = std::make_shared<LabelCore>();
    auto* label = new QLabel();
    // Outside text is shown as it is: never markup, never a link.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setOpenExternalLinks(false);
    label->setWordWrap(true);
    // A label several lines tall holds a text to be read from its top, not floating mid-way.
    const bool tall = h >= 3 * label->fontMetrics().lineSpacing();
    label->setAlignment(Qt::AlignLeft | (tall ? Qt::AlignTop : Qt::AlignVCenter));
    detail::AttachWidget(core, label, parent, x, y, w, h);
    core->SetText(caption);
    Attach(core);
  });
}

void EditboxEx::Create(const Host& parent, int x, int y, int w, int h, const Text& text,
                       bool multiLine, bool readOnly) {
  AskUi([&] {
    auto core = std::make_shared<EditCore>();
    core->multiLine = multiLine;
    if (multiLine) {
      auto* edit = new QPlainTextEdit();
      edit->setReadOnly(readOnly);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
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
  auto core = core_;
  if (!core) return;
  RunOnUi([core, text] {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(core->widget.data())) {
      QTextCursor cursor = edit->textCursor();
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(MultiLineText(text));
      ScrollEditToEnd(edit);
    } else if (auto* line = qobject_cast<QLineEdit*>(core->widget.data())) {
      line->setText(line->text() + ToQString(text));
      line->end(false);
    }
  });
}

void EditboxEx::ScrollToEnd() {
  auto core = core_;
  if (!core) return;
  RunOnUi([core] {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(core->widget.data())) ScrollEditToEnd(edit);
  });
}

void PictureEx::Create(const Host& parent, int x, int y, int w, int h) {
  AskUi([&] {
    auto core = std::make_shared<ControlCore>();
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setScaledContents(true);
    detail::AttachWidget(core, label, parent, x, y, w, h);
    Attach(core);
  });
}

void PictureEx::SetPicture(const Bytes& imageFile) {
  auto core = core_;
  if (!core) return;
  RunOnUi([core, imageFile] {
    auto* label = qobject_cast<QLabel*>(core->widget.data());
    if (!label) return;
    QPixmap picture;
    if (imageFile.empty() ||
        !picture.loadFromData(reinterpret_cast<const uchar*>(imageFile.data()),
                              static_cast<uint>(imageFile.size()))) {
      label->clear();  // empty or undecodable bytes leave no picture
      return;
    }
    label->setPixmap(picture);
  });
}

bool PictureEx::HasPicture() const {
  auto core = core_;
  if (!core) return false;
  return AskUi([core] {
    auto* label = qobject_cast<QLabel*>(core->widget.data());
    return label && !label->pixmap().isNull();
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

void ChoiceboxEx::SetChecked(bool checked) {
  auto core = core_;
  if (!core) return;
  RunOnUi([core, checked] {
    if (auto* box = qobject_cast<QCheckBox*>(core->widget.data())) box->setChecked(checked);
  });
}

bool ChoiceboxEx::IsChecked() const {
  auto core = core_;
  if (!core) return false;
  return AskUi([core] {
    auto* box = qobject_cast<QCheckBox*>(core->widget.data());
    return box && box->isChecked();
  });
}

void SelectthefolderEx::Create(const Host& parent, int x, int y, int w, int h, int pageCount) {
  AskUi([&] {
    auto core = std::make_shared<TabsCore>();
    auto* stack = new QStackedWidget();
    for (int i = 0; i < std::max(pageCount, 1); ++i) {
      auto* page = new QWidget();
      stack->addWidget(page);
      auto pageCore = std::make_shared<ControlCore>();
      pageCore->widget = page;
      pageCore->alive = true;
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
  if (tabs && n >= 1 && n <= static_cast<int>(tabs->pages.size())) page.core_ = tabs->pages[n - 1];
  return page;
}

int SelectthefolderEx::PageCount() const {
  auto tabs = std::static_pointer_cast<TabsCore>(core_);
  return tabs ? static_cast<int>(tabs->pages.size()) : 0;
}

void SelectthefolderEx::SetCurrentPage(int n) {
  auto core = core_;
  if (!core) return;
  RunOnUi([core, n] {
    auto* stack = qobject_cast<QStackedWidget*>(core->widget.data());
    if (stack && n >= 1 && n <= stack->count()) stack->setCurrentIndex(n - 1);
  });
}

int SelectthefolderEx::GetCurrentPage() const {
  auto core = core_;
  if (!core) return 0;
  return AskUi([core] {
    auto* stack = qobject_cast<QStackedWidget*>(core->widget.data());
    return stack ? stack->currentIndex() + 1 : 0;
  });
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
  auto core = core_;
  if (!core) return;
  RunOnUi([core, position] {
    if (auto* bar = qobject_cast<QProgressBar*>(core->widget.data()))
      bar->setValue(std::clamp(position, 0, 100));
  });
}

int ProgressBar::GetPosition() const {
  auto core = core_;
  if (!core) return 0;
  return AskUi([core] {
    auto* bar = qobject_cast<QProgressBar*>(core->widget.data());
    return bar ? bar->value() : 0;
  });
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
    auto* timer = new QTimer(detail::HostWidget(window));
    core->timer = timer;
    core->handler = std::move(handler);
    core->alive = true;
    std::weak_ptr<TimerCore> weak = core;
    QObject::connect(timer, &QTimer::timeout, [weak] {
      auto c = weak.lock();
      if (!c || !c->handler) return;
      auto run = c->handler;
      run();
    });
    QObject::connect(timer, &QObject::destroyed, [weak] {
      if (auto c = weak.lock()) c->alive = false;
    });
    core->period = periodMs;
    if (periodMs > 0) timer->start(periodMs);
    core_ = core;
  });
}

void TimerEx::OnTimer(std::function<void()> handler) {
  auto core = std::static_pointer_cast<TimerCore>(core_);
  if (!core) return;
  RunOnUi([core, handler = std::move(handler)]() mutable { core->handler = std::move(handler); });
}

void TimerEx::SetPeriod(int periodMs) {
  auto core = std::static_pointer_cast<TimerCore>(core_);
  if (!core) return;
  RunOnUi([core, periodMs] {
    if (!core->timer) return;
    core->period = periodMs > 0 ? periodMs : 0;
    if (periodMs > 0) {
      core->timer->start(periodMs);
    } else {
      core->timer->stop();
    }
  });
}

int TimerEx::GetPeriod() const {
  auto core = std::static_pointer_cast<TimerCore>(core_);
  if (!core) return 0;
  return AskUi([core] { return core->timer ? core->period : 0; });
}

}  // namespace tsly
