#pragma once
// How deep COM is initialised on the calling thread, as a caller of COM finds out: objects can be
// created until that many CoUninitialize calls have been made.
#include "platform/com.h"

namespace tsly::test {

// The depth; the thread's COM is left as it was found.
inline int ComDepth() {
  int depth = 0;
  while (ComObjectCreate("VBScript.RegExp") != nullptr) {
    CoUninitialize();
    ++depth;
  }
  for (int i = 0; i < depth; ++i) CoInitialize(nullptr);
  return depth;
}

}  // namespace tsly::test
