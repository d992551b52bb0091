#pragma once
// Run at boot: an XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop (default
// ~/.config) whose Exec runs the program. Names and paths are as the OS spells them (UTF-8).
#include <string>

namespace tsly {

// The entry's path for `name`; "" when `name` cannot be a file name or no home is known.
std::string AutorunEntryPath(const std::string& name);

// Writes the entry for `name` running `path` (method 0, the only one), only when a file exists at
// `path`. The entry is replaced atomically. True when it was written.
bool SetAutorun(const std::string& name, const std::string& path, int method = 0);

// Removes the entry of `name`. True when it is gone (also when there was none).
bool CancelAutorun(const std::string& name);

// The Exec value that runs exactly `path` with no arguments, quoted and escaped as the Desktop
// Entry format requires.
std::string DesktopExecValue(const std::string& path);

}  // namespace tsly
