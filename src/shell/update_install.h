#pragma once
// The self-replacement: what must hold before an update is downloaded (a safe version name, a
// download URL, the maker's public key and a signature made for this very file), the check of the
// downloaded file, and the replacement of the running program by it.
#include "runtime/text.h"

namespace tsly {

// A version name that may become part of a file name: no "/", no "..", no quote, no control
// character.
bool IsSafeVersionName(const Text& name);

// "Tessaly" + the version name: the new executable's file name, which its signature must name.
Text UpdateFileName(const Text& versionName);

// What is known about an update before its file is downloaded.
struct UpdatePlan {
  Text refusal;        // why the update cannot be installed; "" when it can
  Bytes signature;     // the .minisig file as it came
  std::string publicKey;
  bool ok() const { return refusal.empty(); }
};
// Checks the name, the URL and the key, then fetches "<url>.minisig" and checks it against the key
// and the file name. Network work: never on the UI thread's way unless the caller waits anyway.
UpdatePlan PlanUpdate(const Text& versionName, const Text& url);

enum class InstallResult { kStarted, kBadSignature, kRenameFailed, kNotStarted };
// Verifies the complete `temp` file, moves it to `target`, gives it its run bit and starts it.
// A file that fails its signature is deleted.
InstallResult InstallUpdate(const Text& temp, const Text& target, const UpdatePlan& plan,
                            const Text& versionName);

// Removes the running executable and ends the program with code 0.
void SelfDeleteAndExit();

// Versions (by their name, number and URL) whose update could not be verified: they are not
// forced on the user again while the program runs.
Text VersionKey(const TextArray& fields);
void MarkUpdateRefused(const Text& versionKey);
bool IsUpdateRefused(const Text& versionKey);

}  // namespace tsly
