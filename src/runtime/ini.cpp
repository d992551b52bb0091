#include "runtime/ini.h"

// Bytes stay as they are: the file is code page 936, not UTF-8.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // this build of the header keeps its member bodies behind this
#include <SimpleIni.h>

#include <mutex>

#include "runtime/files.h"

namespace tsly {
namespace {

// Writers load, change and save the whole file: one at a time, so none loses another's key.
std::mutex iniMutex;

bool Load(CSimpleIniA& ini, const Text& file) {
  ini.SetQuotes(false);
  ini.SetSpaces(false);
  if (!FileExists(file)) return true;
  const std::optional<Bytes> content = FileReadAll(file);
  if (!content) return false;
  return ini.LoadData(content->data(), content->size()) >= 0;
}

}  // namespace

Text ReadIniValue(const Text& file, const Text& section, const Text& key) {
  std::lock_guard<std::mutex> lock(iniMutex);
  CSimpleIniA ini(false, true, false);  // keys kept in order, so the first of two wins
  if (!Load(ini, file)) return {};
  const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return value == nullptr ? Text() : Text(value);
}

bool WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value) {
  std::lock_guard<std::mutex> lock(iniMutex);
  CSimpleIniA ini(false, true, false);
  if (!Load(ini, file)) return false;
  const Text line = value.substr(0, value.find_first_of("\r\n"));
  // Equal keys (a hand-edited file) collapse into this one, in the place of the first.
  if (ini.SetValue(section.c_str(), key.c_str(), line.c_str(), nullptr, true) < 0) return false;
  std::string out;
  if (ini.Save(out) < 0) return false;
  return FileReplaceAtomically(file, out, true);
}

}  // namespace tsly
