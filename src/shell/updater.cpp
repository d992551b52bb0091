/*
 * Keeps refused version keys in a mutex-guarded set; marking a key twice leaves one entry.
 */
#include "shell/updater.h"

namespace tsly {

void Updater::MarkNotForced(const Text& versionKey) {
  std::lock_guard lock(refusedMutex_);
  refusedVersions_.insert(versionKey);
}

bool Updater::IsNotForced(const Text& versionKey) const {
  std::lock_guard lock(refusedMutex_);
  return refusedVersions_.count(versionKey) != 0;
}

}  // namespace tsly
