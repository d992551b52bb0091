#pragma once
// The self-replacement: what must hold before an update is downloaded (a safe and newer version
// name, a download URL, the maker's public key and a signature made for this very file), the
// check of the downloaded file, and the replacement of the running program by it.
#include "runtime/text.h"

namespace tsly {

// A version name that may become part of a file name: no "/", no "..", no quote, no control
// character.
bool IsSafeVersionName(const Text& name);

// "Tessaly" + the version name: the new executable's file name, which its signature must name.
Text UpdateFileName(const Text& versionName);
// The download's part file beside the new executable `target`, continued until it is whole.
Text UpdatePartFile(const Text& target);

// What is known about an update before its file is downloaded.
struct UpdatePlan {
  Text refusal;        // why the update cannot be installed; "" when it can
  Bytes signature;     // the .minisig file as it came
  std::string publicKey;
  bool ok() const { return refusal.empty(); }
};
// Checks the name (safe, and newer than `ownVersion`), the URL and the key, then fetches
// "<url>.minisig" and checks it against the key and the file name. Network work: never on the UI
// thread's way unless the caller waits anyway.
UpdatePlan PlanUpdate(const Text& versionName, const Text& url, const Text& ownVersion);

enum class InstallResult { kStarted, kBadSignature, kRenameFailed, kNotStarted };
// Verifies the complete `temp` file, moves it to `target`, gives it its run bit and starts it.
// A file that fails its signature is deleted. Once it is in place, the part files of other
// versions go: none of them will be continued. Once the new version runs, and only then, the
// program ends (SelfDeleteAndExit); kStarted comes back only where that end is replaced.
InstallResult InstallUpdate(const Text& temp, const Text& target, const UpdatePlan& plan,
                            const Text& versionName);

// The one place an update ends the program, reached only from InstallUpdate once the new
// version `started` runs: removes the program's file (unless the new one took its very name, the
// one the program was started under) and ends with code 0.
void SelfDeleteAndExit(const Text& started);

}  // namespace tsly
