#include "kit/browsebox.h"

#include "kit/browsebox_engine.h"
#include "kit/kit_internal.h"

namespace tsly {

namespace {

struct BrowseCore : detail::ControlCore {
  QPointer<detail::WebEngineFront> front;
  std::function<void(const Text&)> onUrlChanged;

};

// The engine view is made on first use, inside the placeholder widget.
detail::WebEngineFront* Front(const std::shared_ptr<BrowseCore>& core) {
  if (!core->front && core->widget) {
    core->front = new detail::WebEngineFront(core->widget);
    std::weak_ptr<BrowseCore> weak = core;
    QObject::connect(core->front, &detail::WebEngineFront::UrlChangeSettled, core->widget,
                     [weak](const QUrl& url) {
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
  if (!core) return;
  detail::RunOnUi([core, url] {
    if (!core->alive) return;
    if (auto* front = Front(core)) front->SetUrl(detail::ToQString(url));
  });
}

Text BrowseboxEx::GetUrl() const {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  if (!core) return {};
  return detail::AskUi([core]() -> Text {
    if (!core->alive || !core->front) return {};
    const QUrl url = core->front->Url();
    return url.isEmpty() ? Text() : Text(url.toEncoded().constData());
  });
}

void BrowseboxEx::OnUrlChanged(std::function<void(const Text& url)> handler) {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  if (!core) return;
  detail::RunOnUi([core, handler = std::move(handler)]() mutable {
    core->onUrlChanged = std::move(handler);
  });
}

void BrowseboxEx::RunScript(const Text& script,
                            std::function<void(std::optional<Bytes> utf16)> done) {
  auto core = std::static_pointer_cast<BrowseCore>(core_);
  if (!core || !core->alive || !core->front) {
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
  if (!core) return {};
  return detail::AskUi([core]() -> Bytes {
    if (!core->alive || !core->front) return {};
    return ToUtf16Bytes(core->front->PageCookies());
  });
}

bool BrowseboxEx::EngineStarted() { return detail::WebEngineStarted(); }
int BrowseboxEx::EngineViewsMade() { return detail::WebEngineViewsMade(); }

}  // namespace tsly
