// The yardstick of the start-up benchmark: a bare Qt frameless window of the main window's size
// with as many controls of the same kinds, shown and left at once.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#ifdef TSLY_LINK_WEB_ENGINE
#include <QWebEngineProfile>
#endif

int main(int argc, char** argv) {
#ifdef TSLY_LINK_WEB_ENGINE
  // Only linked, never called: what loading the browser engine's libraries costs by itself.
  static QWebEngineProfile* (*volatile keepLinked)() = &QWebEngineProfile::defaultProfile;
  (void)keepLinked;
#endif
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window.move(50, 50);
  window.setFixedSize(1055, 586);
  auto* tabs = new QStackedWidget(&window);
  tabs->setGeometry(0, 48, 1056, 539);
  for (int i = 0; i < 8; ++i) tabs->addWidget(new QWidget);
  auto* side = new QStackedWidget(tabs->widget(3));
  side->setGeometry(1056, 0, 280, 544);
  side->addWidget(new QWidget);
  side->hide();
  // The main window's mix: 13 on the title bar, 7 + 3 + 4 + 41 on the pages, 31 on the side panel.
  // Chinese captions as the program's, so both load the same fonts.
  const QString caption = QString::fromUtf8(u8"阅读完毕，开启新世界");
  auto add = [&caption](QWidget* parent, int buttons, int labels, int edits) {
    for (int i = 0; i < buttons; ++i) (new QPushButton(caption, parent))->setGeometry(i * 8, 0, 80, 24);
    for (int i = 0; i < labels; ++i) (new QLabel(caption, parent))->setGeometry(i * 8, 30, 80, 24);
    for (int i = 0; i < edits; ++i) (new QPlainTextEdit(caption, parent))->setGeometry(i * 8, 60, 200, 80);
  };
  add(&window, 9, 4, 0);
  add(tabs->widget(0), 5, 2, 0);
  add(tabs->widget(1), 1, 2, 0);  // no web view: the engine is not started at load
  add(tabs->widget(2), 2, 0, 2);
  add(tabs->widget(3), 10, 28, 1);
  (new QLineEdit(tabs->widget(3)))->hide();
  add(side->widget(0), 3, 14, 0);
  for (int i = 0; i < 13; ++i) (new QCheckBox(side->widget(0)))->setGeometry(224, 168 + 24 * i, 32, 16);
  window.show();
  QTimer::singleShot(0, &app, [] { QApplication::exit(0); });
  return app.exec();
}
