#include "kit/browsebox_engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QNetworkCookie>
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
#include <set>

namespace tsly::detail {

namespace {

// How long a page may go on loading before its URL change is reported anyway (it is reported
// again when it finishes), and how long a report waits for the cookie store to catch up with
// what the page already sees.
constexpr int kLoadWaitMs = 5000;
constexpr int kSettleWaitMs = 3000;

bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
    return true;
  }
  QHostAddress address(host.startsWith('[') ? host.mid(1, host.size() - 2) : host);
  return !address.isNull() && address.isLoopback();
}

bool DomainMatches(const QString& cookieDomain, const QString& host) {
  const QString domain = cookieDomain.toLower();
  if (domain.startsWith('.')) {
    const QString bare = domain.mid(1);
    return host == bare || host.endsWith(domain);
  }
  return host == domain;
}

// RFC 6265 path-match.
bool PathMatches(const QString& cookiePath, const QString& requestPath) {
  const QString path = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
  if (requestPath == path) return true;
  if (!requestPath.startsWith(path)) return false;
  return path.endsWith('/') || requestPath.at(path.size()) == '/';
}

// Keeps the cookies of the one profile as its cookie store reports them.
class CookieTracker : public QObject {
  Q_OBJECT
 public:
  explicit CookieTracker(QWebEngineCookieStore* store) {
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieTracker::Add);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieTracker::Remove);
  }
  const std::vector<EngineCookie>& cookies() const { return cookies_; }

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
int viewsMade = 0;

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

}  // namespace

QString CookieLineFor(const std::vector<EngineCookie>& cookies, const QUrl& url, qint64 nowMs) {
  const QString host = url.host().toLower();
  const QString scheme = url.scheme().toLower();
  const bool secureContext = scheme == QLatin1String("https") || scheme == QLatin1String("wss") ||
                             IsLoopbackHost(host);
  QString requestPath = url.path(QUrl::FullyEncoded);
  if (requestPath.isEmpty()) requestPath = QStringLiteral("/");

  std::vector<const EngineCookie*> sent;
  for (const EngineCookie& cookie : cookies) {
    if (host.isEmpty() || !DomainMatches(cookie.domain, host)) continue;
    if (!PathMatches(cookie.path, requestPath)) continue;
    if (cookie.secure && !secureContext) continue;
    if (cookie.expiresMs != 0 && cookie.expiresMs <= nowMs) continue;
    sent.push_back(&cookie);
  }
  std::stable_sort(sent.begin(), sent.end(), [](const EngineCookie* a, const EngineCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->order < b->order;
  });
  QString line;
  for (const EngineCookie* cookie : sent) {
    if (!line.isEmpty()) line += QStringLiteral("; ");
    // document.cookie shows a cookie without a name as its bare value.
    if (!cookie->name.isEmpty()) line += QString::fromUtf8(cookie->name) + '=';
    line += QString::fromUtf8(cookie->value);
  }
  return line;
}

bool WebEngineStarted() { return engine != nullptr; }
int WebEngineViewsMade() { return viewsMade; }

struct WebEngineFront::Parts {
  QPointer<QWebEngineView> view;
};

struct WebEngineFront::Settling {
  bool waiting = false;      // the page's own view of its cookies has arrived
  std::set<QString> expected;
  QTimer* deadline = nullptr;
  bool done = false;
};

// The front is the host's child before the view is, so the host deletes it first and the view
// never outlives the front that listens to it.
WebEngineFront::WebEngineFront(QWidget* host) : QObject(host), parts_(std::make_unique<Parts>()) {
  Engine& e = TheEngine();
  ++viewsMade;
  auto* view = new QWebEngineView(host);
  auto* page = new QWebEnginePage(e.profile, view);
  view->setPage(page);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  parts_->view = view;

  loadTimer_ = new QTimer(this);
  loadTimer_->setSingleShot(true);
  connect(loadTimer_, &QTimer::timeout, this, [this] {
    if (loading_) Settle();
  });
  connect(page, &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info.status()); });
  connect(page, &QWebEnginePage::urlChanged, this, [this] { OnUrlChanged(); });
  connect(e.tracker, &CookieTracker::Changed, this, [this] { CheckSettled(); });
}

WebEngineFront::~WebEngineFront() {
  *alive_ = false;
  for (auto& s : settling_) s->done = true;
  delete parts_->view.data();
}

void WebEngineFront::SetUrl(const QString& url) {
  if (!parts_->view) return;
  // The view announces the new URL before its load starts; the load's end reports it.
  awaitingStart_ = true;
  parts_->view->setUrl(url.isEmpty() ? QUrl(QStringLiteral("about:blank")) : QUrl(url));
}

QUrl WebEngineFront::Url() const { return parts_->view ? parts_->view->url() : QUrl(); }

void WebEngineFront::RunScript(const QString& script,
                               std::function<void(std::optional<QString>)> done) {
  if (!parts_->view) return;
  std::weak_ptr<bool> alive = alive_;
  parts_->view->page()->runJavaScript(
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
      loadTimer_->start(kLoadWaitMs);
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
      loading_ = false;
      loadTimer_->stop();
      Settle();
      break;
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
  if (!parts_->view) return;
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
  parts_->view->page()->runJavaScript(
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
    emit UrlChangeSettled(Url());
    if (!*alive) return;
  }
}

}  // namespace tsly::detail

#include "browsebox_engine.moc"
