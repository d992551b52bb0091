// Which of the engine's cookies go to a URL. Built into the kit and into the web engine module.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "kit/browsebox_engine.h"

namespace tsly::detail {

namespace {

// Counts "localhost", any "*.localhost" name and loopback address literals as loopback, so plain
// http to them still counts as a secure context for Secure cookies.
bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
    return true;
  }
  // An address literal: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
  const QByteArray bare = (host.startsWith('[') ? host.mid(1, host.size() - 2) : host).toLatin1();
  unsigned char v4[4];
  // Brackets are stripped first, so "[::1]" parses as IPv6; an IPv4 literal counts only when its
  // first byte is 127.
  if (inet_pton(AF_INET, bare.constData(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, bare.constData(), v6) != 1) return false;
  static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, kLoopback6, 16) == 0) return true;
  return std::memcmp(v6, kMappedPrefix, 12) == 0 && v6[12] == 127;
}

// `host` arrives already lower-cased from CookieLineFor. With a leading dot, ".example.com"
// matches "example.com" and "a.example.com" but not "badexample.com", because endsWith keeps the
// dot; otherwise only the exact host matches.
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
  // A cookie with no path acts as "/".
  const QString path = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
  if (requestPath == path) return true;
  if (!requestPath.startsWith(path)) return false;
  // A prefix counts only at a segment boundary: "/a" matches "/a/b" but not "/ab". at() stays in
  // range because requestPath is longer here.
  return path.endsWith('/') || requestPath.at(path.size()) == '/';
}

}  // namespace

QString CookieLineFor(const std::vector<EngineCookie>& cookies, const QUrl& url, qint64 nowMs) {
  const QString host = url.host().toLower();
  const QString scheme = url.scheme().toLower();
  const bool secureContext = scheme == QLatin1String("https") || scheme == QLatin1String("wss") ||
                             IsLoopbackHost(host);
  QString requestPath = url.path(QUrl::FullyEncoded);
  if (requestPath.isEmpty()) requestPath = QStringLiteral("/");

  // Pointers into `cookies`, which must stay unchanged until the line is built.
  std::vector<const EngineCookie*> sent;
  for (const EngineCookie& cookie : cookies) {
    // An empty host, as for about:blank, yields no cookies.
    if (host.isEmpty() || !DomainMatches(cookie.domain, host)) continue;
    if (!PathMatches(cookie.path, requestPath)) continue;
    if (cookie.secure && !secureContext) continue;
    // An expiry of 0 means a session cookie, which never expires; an expiry equal to nowMs already
    // counts as expired.
    if (cookie.expiresMs != 0 && cookie.expiresMs <= nowMs) continue;
    sent.push_back(&cookie);
  }
  // Longer paths come first; for equal lengths the lower `order`, the older cookie, comes first.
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

}  // namespace tsly::detail
