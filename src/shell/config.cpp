#include "shell/config.h"

#include "runtime/files.h"

namespace tsly {

Text ConfigFilePath() { return GetRunDirectory() + "/" + kConfigFileName; }

}  // namespace tsly
