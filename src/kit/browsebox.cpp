#include "kit/browsebox.h"

#include <dlfcn.h>

#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QtGlobal>
#include <cstdlib>
#include <string>

#include "kit/browsebox_engine.h"
#include "kit/kit_internal.h"

#if QT_CONFIG(opengl)
// Qt's own setter of the context that OpenGL users share (exported by QtGui, declared in its
// private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
#endif

namespace tsly {

namespace {

struct BrowseCore : detail::ControlCore {
  // The engine's view inside the placeholder; the module may delete it first (UI thread).
  QPointer<detail::WebEngineView> front;
  std::function<void(const Text&)> onUrlChanged;
};

// The engine's views draw through a context shared with the program's own. The engine sets that
// up itself when it is linked and starts before the application object; loaded later, it finds
// it done here, as the engine would do it.
void PrepareSharedContext() {
#if QT_CONFIG(opengl)
  if (QOpenGLContext::globalShareContext() == nullptr) {
    auto* context = new QOpenGLContext;  // lives as long as the process
    context->create();
    qt_gl_set_global_share_context(context);
    // Qt warns that the attribute comes late; it is read only by what is made from now on.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& where, const QString& text) {
      if (previous && !text.contains(QLatin1String("AA_ShareOpenGLContexts"))) previous(type, where, text);
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previous);
  }
#endif
}

// The engine module, loaded once, on the first view that needs it; nullptr when it cannot be
// loaded (the views then stay blank). UI thread.
const detail::WebEngineModule* loadedModule = nullptr;

const detail::WebEngineModule* EngineModule() {
  static bool tried = false;
  if (tried) return loadedModule;
  tried = true;
  std::string path;
  if (const char* chosen = std::getenv(detail::kWebEngineModuleVariable); chosen && *chosen) {
    path = chosen;
  } else {
    // Beside the executable, even where another run directory has been installed.
    path = QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                             QLatin1String(detail::kWebEngineModuleFile))
               .toStdString();
  }
  PrepareSharedContext();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    qWarning("The web engine module could not be loaded (%s); web pages cannot be shown.", dlerror());
    return nullptr;
  }
  auto entry = reinterpret_cast<detail::WebEngineModuleEntry>(dlsym(handle, detail::kWebEngineModuleEntry));
  const detail::WebEngineModule* module = entry ? entry() : nullptr;
  if (module == nullptr || module->abi != detail::kWebEngineModuleAbi) {
    qWarning("The web engine module %s does not fit this program; web pages cannot be shown.",
             path.c_str());
    return nullptr;  // left loaded: a library's unloading is never safe to rely on
  }
  loadedModule = module;
  return loadedModule;
}

// The engine view is made on first use, inside the placeholder widget.
detail::WebEngineView* Front(const std::shared_ptr<BrowseCore>& core) {
  QWidget* placeholder = core->Widget();
  if (!core->front && placeholder != nullptr) {
    const detail::WebEngineModule* module = EngineModule();
    if (module == nullptr) return nullptr;
    std::weak_ptr<BrowseCore> weak = core;
    core->front = module->makeView(placeholder, [weak](const QUrl& url) {
      auto core = weak.lock();
      if (!core || !core->onUrlChanged) return;
      // A copy: the handler may replace itself.
      auto handler = core->onUrlChanged;
      handler(Text(url.toEncoded().constData()));
    });
  }
  return core->front;
}

Bytes ToUtf16Bytes(const QString& text) {
  Bytes bytes;
  bytes.reserve(static_cast<size_t>(text.size()) * 2);
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace

void BrowseboxEx::Create(const Host& parent, int x, int y, int w, int h) {
  auto core = std::make_shared<BrowseCore>();
  Attach(core);
  detail::AttachWidget(core, new QWidget, parent, x, y, w, h);
}

void BrowseboxEx::SetUrl(const Text& url) {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  detail::Post(core, [core, url](QWidget&) {
    if (auto* front = Front(core)) front->SetUrl(detail::ToQString(url));
  });
}

void BrowseboxEx::OnUrlChanged(std::function<void(const Text& url)> handler) {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  detail::Post(core, [core, handler = std::move(handler)](QWidget&) mutable {
    core->onUrlChanged = std::move(handler);
  });
}

void BrowseboxEx::RunScript(const Text& script,
                            std::function<void(std::optional<Bytes> utf16)> done) {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  if (!core || core->Widget() == nullptr || !core->front) {
    // No page to run in: the answer is still given later, as the engine gives it.
    if (done) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done(std::nullopt); },
                                Qt::QueuedConnection);
    }
    return;
  }
  core->front->RunScript(detail::ToQString(script),
                         [done = std::move(done)](std::optional<QString> value) {
                           if (!done) return;
                           if (value) {
                             done(ToUtf16Bytes(*value));
                           } else {
                             done(std::nullopt);
                           }
                         });
}

Bytes BrowseboxEx::PageCookies() const {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  return detail::Ask(core, [core](QWidget&) -> Bytes {
    if (!core->front) return {};
    return ToUtf16Bytes(core->front->PageCookies());
  });
}

void BrowseboxEx::ClearCookies() {
  RunOnUiThread([] {
    if (loadedModule != nullptr) loadedModule->clearCookies();
  });
}

}  // namespace tsly
