#pragma once
// Kit-internal front of the web engine: the only code that talks to Qt WebEngine (its headers are
// included by browsebox_engine.cpp alone). One engine profile serves every web view of the process
// and is created with the first view, so a run that never shows a web page never starts the engine.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class QTimer;

namespace tsly::detail {

// A cookie as the engine's cookie store reports it.
struct EngineCookie {
  QByteArray name;
  QByteArray value;
  QString domain;  // ".example.com" for a domain cookie, the bare host for a host-only one
  QString path;
  bool secure = false;
  bool httpOnly = false;
  qint64 expiresMs = 0;  // ms since the epoch; 0 for a session cookie
  std::uint64_t order = 0;  // creation order, as the engine orders equal paths
};

// The "name=value; name=value" text that the engine would send to `url` (document.cookie's form,
// HttpOnly cookies included): domain, path and Secure matched as the engine matches them, longer
// paths first, then older cookies first. Expired cookies (at `nowMs`) are left out.
QString CookieLineFor(const std::vector<EngineCookie>& cookies, const QUrl& url, qint64 nowMs);

// True when the engine started (a web view was created) in this process.
bool WebEngineStarted();
// How many web views this process has made so far.
int WebEngineViewsMade();

// One web view, created inside `host` and filling it; the host owns the front.
class WebEngineFront : public QObject {
  Q_OBJECT
 public:
  explicit WebEngineFront(QWidget* host);
  ~WebEngineFront() override;

  // "" loads a blank page.
  void SetUrl(const QString& url);
  QUrl Url() const;
  // Runs `script` in the page's own world; `done` gets its value as text, nothing when it gave
  // none (undefined, null, or a value with no text form). Called later, on the UI thread, and
  // never after this front is gone.
  void RunScript(const QString& script, std::function<void(std::optional<QString>)> done);
  // Every cookie the engine would send to the current URL.
  QString PageCookies() const;

 signals:
  // A load of the page has finished (or gone on for a while without finishing), or the page
  // moved to a new URL without a load; the cookies that the page's responses set are in the
  // cookie store by then.
  void UrlChangeSettled(const QUrl& url);

 private:
  struct Settling;
  void OnLoadingChanged(int status);
  void OnUrlChanged();
  void Settle();
  void CheckSettled();

  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loading_ = false;
  bool awaitingStart_ = false;   // a URL was set and its load has not started yet
  QTimer* loadTimer_ = nullptr;  // reports a load that never finishes
  std::vector<std::shared_ptr<Settling>> settling_;
};

}  // namespace tsly::detail
