#pragma once
// The maker's file server: plain HTTP, the folder "/tsly/" holding "version1.txt",
// "varnelweb.txt" and "donate.txt" (UTF-8 texts).
#include <cstddef>

#include "platform/wininet.h"
#include "runtime/text.h"

namespace tsly {

inline constexpr const char* kMakerServerFolder = "/tsly/";
// No real file of the maker's comes near this; a longer answer is a failed read, so no outside
// text can hold the windows or the log up for long.
inline constexpr size_t kMakerFileCap = 64 * 1024;
// Said wherever the missing setting is the reason nothing happens.
inline constexpr const char* kNoMakerServerText = "未设置更新服务器(TSLY_MAKER_SERVER)";

// The setting TSLY_MAKER_SERVER (for example http://127.0.0.1:8080); "" when it is not set.
Text MakerServer();
// The file's URL on the maker's server; "" when no server is set.
Text MakerFileUrl(const Text& fileName);

struct MakerFile {
  Bytes bytes;         // the body as it came (a UTF-8 byte-order mark left out); "" on any failure
  Text text;           // the body converted from UTF-8 to code page 936
  int status = 0;      // the HTTP status; 0 when no answer came
  bool noServer = false;
  bool tooLarge = false;  // the body went beyond the cap: nothing of it is kept
  bool ok() const { return status == 200 && !tooLarge; }
};

// A GET of the file with the URL alone, as every reader of the maker's files does.
MakerFile FetchMakerFile(const Text& fileName);
// The same for a full URL (the update's signature file).
MakerFile FetchUrl(const Text& url, size_t cap = kMakerFileCap);

}  // namespace tsly
