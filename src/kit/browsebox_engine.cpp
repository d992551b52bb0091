// The web engine module: the web views of the kit on Qt WebEngine. Loaded by the kit with the
// first web view; it shares the program's Qt libraries and exports one entry (see
// browsebox_engine.h).
#include "kit/browsebox_engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkCookie>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace tsly::detail {

namespace {

// How long a page may go on loading before its URL change is reported anyway (its end is then
// reported only when it ends on another URL), and how long a report waits for the cookie store to
// catch up with what the page already sees.
constexpr int kLoadWaitMs = 5000;
constexpr int kSettleWaitMs = 3000;

// Keeps the cookies of the one profile as its cookie store reports them.
class CookieTracker : public QObject {
  Q_OBJECT
 public:
  explicit CookieTracker(QWebEngineCookieStore* store) {
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieTracker::Add);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieTracker::Remove);
  }
  const std::vector<EngineCookie>& cookies() const { return cookies_; }
  // The store is told to forget them too; its own removals arrive later and find nothing.
  void Clear() {
    cookies_.clear();
    emit Changed();
  }

 signals:
  void Changed();

 private:
  static bool SameKey(const EngineCookie& c, const QNetworkCookie& n) {
    return c.name == n.name() && c.domain.compare(n.domain(), Qt::CaseInsensitive) == 0 &&
           c.path == n.path();
  }
  void Add(const QNetworkCookie& cookie) {
    EngineCookie entry;
    entry.name = cookie.name();
    entry.value = cookie.value();
    entry.domain = cookie.domain();
    entry.path = cookie.path();
    entry.secure = cookie.isSecure();
    entry.httpOnly = cookie.isHttpOnly();
    entry.expiresMs = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toMSecsSinceEpoch();
    entry.order = ++nextOrder_;
    auto found = std::find_if(cookies_.begin(), cookies_.end(),
                              [&](const EngineCookie& c) { return SameKey(c, cookie); });
    if (found != cookies_.end()) {
      *found = entry;
    } else {
      cookies_.push_back(entry);
    }
    emit Changed();
  }
  void Remove(const QNetworkCookie& cookie) {
    std::erase_if(cookies_, [&](const EngineCookie& c) { return SameKey(c, cookie); });
    emit Changed();
  }

  std::vector<EngineCookie> cookies_;
  std::uint64_t nextOrder_ = 0;
};

struct Engine {
  QWebEngineProfile* profile = nullptr;
  CookieTracker* tracker = nullptr;
};

Engine* engine = nullptr;

Engine& TheEngine() {
  if (!engine) {
    // The engine refuses to start as root with its sandbox on; only then is it turned off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    engine = new Engine;
    // Off the record: no cookie or cache reaches the disk; the session is kept by the program.
    engine->profile = new QWebEngineProfile(QCoreApplication::instance());
    engine->tracker = new CookieTracker(engine->profile->cookieStore());
    engine->tracker->setParent(engine->profile);
  }
  return *engine;
}

std::set<QString> CookieItems(const QString& line) {
  std::set<QString> items;
  for (const QString& item : line.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
    items.insert(item.trimmed());
  }
  return items;
}

void ClearWebEngineCookies() {
  if (engine == nullptr) return;  // no page has run: there is nothing to forget
  engine->tracker->Clear();
  engine->profile->cookieStore()->deleteAllCookies();
}

class WebEngineFront : public WebEngineView {
 public:
  WebEngineFront(QWidget* host, UrlSettledHandler settled);
  ~WebEngineFront() override;

  void SetUrl(const QString& url) override;
  void RunScript(const QString& script, std::function<void(std::optional<QString>)> done) override;
  QString PageCookies() const override;

 private:
  struct Settling;
  QUrl Url() const;
  void OnLoadingChanged(int status);
  void OnUrlChanged();
  void Settle();
  void CheckSettled();

  QPointer<QWebEngineView> view_;
  UrlSettledHandler settled_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loading_ = false;
  bool awaitingStart_ = false;   // a URL was set and its load has not started yet
  QTimer* loadTimer_ = nullptr;  // reports a load that never finishes
  QUrl reportedWhileLoading_;    // what loadTimer_ reported of the current load
  std::vector<std::shared_ptr<Settling>> settling_;
};

struct WebEngineFront::Settling {
  bool waiting = false;      // the page's own view of its cookies has arrived
  std::set<QString> expected;
  QTimer* deadline = nullptr;
  bool done = false;
};

// The front is the host's child before the view is, so the host deletes it first and the view
// never outlives the front that listens to it.
WebEngineFront::WebEngineFront(QWidget* host, UrlSettledHandler settled)
    : WebEngineView(host), settled_(std::move(settled)) {
  Engine& e = TheEngine();
  auto* view = new QWebEngineView(host);
  auto* page = new QWebEnginePage(e.profile, view);
  view->setPage(page);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  view_ = view;

  loadTimer_ = new QTimer(this);
  loadTimer_->setSingleShot(true);
  connect(loadTimer_, &QTimer::timeout, this, [this] {
    if (!loading_) return;
    reportedWhileLoading_ = Url();
    Settle();
  });
  connect(page, &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info.status()); });
  connect(page, &QWebEnginePage::urlChanged, this, [this] { OnUrlChanged(); });
  connect(e.tracker, &CookieTracker::Changed, this, [this] { CheckSettled(); });
}

WebEngineFront::~WebEngineFront() {
  *alive_ = false;
  for (auto& s : settling_) s->done = true;
  delete view_.data();
}

void WebEngineFront::SetUrl(const QString& url) {
  if (!view_) return;
  // The view announces the new URL before its load starts; the load's end reports it.
  awaitingStart_ = true;
  view_->setUrl(url.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl(url));
}

QUrl WebEngineFront::Url() const { return view_ ? view_->url() : QUrl(); }

void WebEngineFront::RunScript(const QString& script,
                               std::function<void(std::optional<QString>)> done) {
  if (!view_) return;
  std::weak_ptr<bool> alive = alive_;
  view_->page()->runJavaScript(
      script, QWebEngineScript::MainWorld, [alive, done = std::move(done)](const QVariant& value) {
        auto token = alive.lock();
        if (!token || !*token || !done) return;
        if (!value.isValid() || value.isNull() || !value.canConvert<QString>()) {
          done(std::nullopt);
          return;
        }
        done(value.toString());
      });
}

QString WebEngineFront::PageCookies() const {
  if (!engine) return {};
  return CookieLineFor(engine->tracker->cookies(), Url(), QDateTime::currentMSecsSinceEpoch());
}

// Each load reports when it ends. A URL change outside a load (a same-page navigation) reports
// at once.
void WebEngineFront::OnLoadingChanged(int status) {
  switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      loading_ = true;
      awaitingStart_ = false;
      reportedWhileLoading_ = QUrl();
      loadTimer_->start(kLoadWaitMs);
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      loading_ = false;
      loadTimer_->stop();
      // A slow load already reported at its URL is not reported again: one change, one report.
      const bool reported = !reportedWhileLoading_.isEmpty() && reportedWhileLoading_ == Url();
      reportedWhileLoading_ = QUrl();
      if (!reported) Settle();
      break;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      // Stopped for the next navigation, whose own end reports.
      loading_ = false;
      loadTimer_->stop();
      break;
    default:
      break;
  }
}

void WebEngineFront::OnUrlChanged() {
  if (loading_ || awaitingStart_) return;
  Settle();
}

// The cookie store hears of a response's cookies on its own channel; before the change is
// reported, every cookie that the page itself sees must have reached it too.
void WebEngineFront::Settle() {
  if (!view_) return;
  auto settling = std::make_shared<Settling>();
  settling->deadline = new QTimer(this);
  settling->deadline->setSingleShot(true);
  settling_.push_back(settling);
  std::weak_ptr<Settling> weak = settling;
  connect(settling->deadline, &QTimer::timeout, this, [this, weak] {
    if (auto s = weak.lock()) {
      s->waiting = true;
      s->expected.clear();
      CheckSettled();
    }
  });
  settling->deadline->start(kSettleWaitMs);
  std::weak_ptr<bool> alive = alive_;
  view_->page()->runJavaScript(
      // A page without cookie access (about:blank, data:) throws; it counts as no cookies.
      QStringLiteral("(function(){try{return document.cookie}catch(e){return ''}})()"),
      QWebEngineScript::ApplicationWorld,
      [this, alive, weak](const QVariant& value) {
        auto token = alive.lock();
        auto s = weak.lock();
        if (!token || !*token || !s || s->done) return;
        s->expected = CookieItems(value.toString());
        s->waiting = true;
        CheckSettled();
      });
}

void WebEngineFront::CheckSettled() {
  if (settling_.empty()) return;
  const std::set<QString> present = CookieItems(PageCookies());
  // In order: a later change is never reported before an earlier one.
  while (!settling_.empty()) {
    auto s = settling_.front();
    if (!s->done) {
      if (!s->waiting) return;
      if (!std::includes(present.begin(), present.end(), s->expected.begin(), s->expected.end())) {
        return;
      }
    }
    s->done = true;
    s->deadline->deleteLater();
    settling_.erase(settling_.begin());
    // The handler may destroy this front.
    const std::shared_ptr<bool> alive = alive_;
    if (settled_) {
      auto settled = settled_;  // a copy: the handler may delete this front
      settled(Url());
    }
    if (!*alive) return;
  }
}

WebEngineView* MakeView(QWidget* host, UrlSettledHandler settled) {
  return new WebEngineFront(host, std::move(settled));
}

const WebEngineModule kModule = {kWebEngineModuleAbi, &MakeView, &ClearWebEngineCookies};

}  // namespace

}  // namespace tsly::detail

extern "C" __attribute__((visibility("default"))) const tsly::detail::WebEngineModule*
tsly_web_engine_module() {
  return &tsly::detail::kModule;
}

#include "browsebox_engine.moc"
