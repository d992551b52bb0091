#pragma once
// WinINet's own cookie handling keeps one cookie store for the whole process (as on its home
// platform): a test that relies on it begins by emptying it of what earlier tests left.

namespace tsly::test {

void EmptyWinInetCookieStore();

}  // namespace tsly::test
