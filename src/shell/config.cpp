/*
 * Reads and writes single keys of the configuration file, rebuilding its path from the run
 * directory on every call.
 */
#include "shell/config.h"

#include "runtime/files.h"
#include "runtime/ini.h"

namespace tsly {

Text ConfigFilePath() { return GetRunDirectory() + "/" + kConfigFileName; }

Text AppConfig::Read(const char* section, const char* key) {
  return ReadIniValue(ConfigFilePath(), section, key);
}

IniFile AppConfig::Load() { return IniFile::Load(ConfigFilePath()); }

bool AppConfig::Write(const char* section, const char* key, const Text& value) {
  return WriteIniValue(ConfigFilePath(), section, key, value);
}

}  // namespace tsly
