#pragma once
// The maker's file server: plain HTTP, the folder "/tsly/" holding "version1.txt",
// "varnelweb.txt" and "donate.txt" (UTF-8 texts).
#include "runtime/text.h"

namespace tsly {

inline constexpr const char* kMakerServerFolder = "/tsly/";

// The setting TSLY_MAKER_SERVER (for example http://127.0.0.1:8080); "" when it is not set.
Text MakerServer();
// The file's URL on the maker's server; "" when no server is set.
Text MakerFileUrl(const Text& fileName);

struct MakerFile {
  Text text;         // the body converted from UTF-8 to code page 936; "" on any failure
  int status = 0;    // the HTTP status; 0 when no answer came
  bool ok() const { return status == 200; }
};

// A GET of the file with the URL alone, as every reader of the maker's files does.
MakerFile FetchMakerFile(const Text& fileName);
// The same for a full URL (the update's signature file).
MakerFile FetchUrl(const Text& url);

// The status code of a raw response header block ("HTTP/1.1 200 OK\r\n..."); 0 when none.
int StatusFromHeaders(const Text& headers);

}  // namespace tsly
