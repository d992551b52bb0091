#pragma once
// Kit-internal front of the web engine. The engine lives in its own module,
// libtessaly_webengine.so (browsebox_engine.cpp, the only code that includes Qt WebEngine headers),
// which the kit loads with the first web view that is given a URL: a run that never shows a web
// page neither loads nor relocates the engine's libraries. One engine profile serves every web
// view of the process and is created with the first view.
#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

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

// One web view, made inside its host widget and filling it. It is the host's child (the host
// deletes it, before the view it made), so the kit holds it through a QPointer.
class WebEngineView : public QObject {
 public:
  using QObject::QObject;

  // "" loads a blank page.
  virtual void SetUrl(const QString& url) = 0;
  // Runs `script` in the page's own world; `done` gets its value as text, nothing when it gave
  // none (undefined, null, or a value with no text form). Called later, on the UI thread, and
  // never after this view is gone.
  virtual void RunScript(const QString& script, std::function<void(std::optional<QString>)> done) = 0;
  // Every cookie the engine would send to the current URL.
  virtual QString PageCookies() const = 0;
};

// Called with the page's URL once a load of the page has finished (or gone on for a while
// without finishing), or the page moved to a new URL without a load; the cookies that the
// page's responses set are in the cookie store by then. The callee may delete the view.
using UrlSettledHandler = std::function<void(const QUrl& url)>;

// What the module hands the kit. Kit and module are built together against the same Qt, so C++
// types cross freely; `abi` guards against a stray module of another build shape.
struct WebEngineModule {
  int abi;
  WebEngineView* (*makeView)(QWidget* host, UrlSettledHandler settled);
  void (*clearCookies)();  // forgets every cookie of the profile
};

inline constexpr int kWebEngineModuleAbi = 3;
// The module's file, looked for beside the executable.
inline constexpr const char* kWebEngineModuleFile = "libtessaly_webengine.so";
// Names another module file to load instead (a build tree, a relocated install).
inline constexpr const char* kWebEngineModuleVariable = "TSLY_WEBENGINE_MODULE";
// The module's one exported symbol: `const WebEngineModule* tsly_web_engine_module()`.
inline constexpr const char* kWebEngineModuleEntry = "tsly_web_engine_module";
using WebEngineModuleEntry = const WebEngineModule* (*)();

}  // namespace tsly::detail
