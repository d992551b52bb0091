#pragma once
// Run at boot: an XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop (default
// ~/.config) whose Exec runs the program. Names and paths are as the OS spells them (UTF-8).
#include <optional>
#include <string>

namespace tsly {

// The entry's path for `name`; "" when `name` cannot be a file name or no home is known.
std::string AutorunEntryPath(const std::string& name);

// Writes the entry for `name` running `path` (method 0, the only one), only when a file exists at
// `path`. The entry is replaced atomically. True when it was written.
bool SetAutorun(const std::string& name, const std::string& path, int method = 0);

// Removes the entry of `name`. True when it is gone (also when there was none).
bool CancelAutorun(const std::string& name);

// The entry of `name` as it stands, so that a switch whose later step fails can put it back.
struct AutorunEntry {
  enum class Kind { kAbsent, kFile, kLink };
  Kind kind = Kind::kAbsent;
  std::string bytes;  // a file's content, a link's target
  unsigned mode = 0;  // a file's permission bits
};
// Empty when the entry cannot be read (or `name` has none, see AutorunEntryPath).
std::optional<AutorunEntry> ReadAutorunEntry(const std::string& name);
// Puts back what ReadAutorunEntry gave, atomically. True when the entry is as it was.
bool RestoreAutorunEntry(const std::string& name, const AutorunEntry& entry);

// The Exec value that runs exactly `path` with no arguments, quoted and escaped as the Desktop
// Entry format requires.
std::string DesktopExecValue(const std::string& path);

}  // namespace tsly
