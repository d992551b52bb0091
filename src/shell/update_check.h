#pragma once
// The update check: at start-up and every ten minutes, on a worker thread, the maker's
// "version1.txt" is compared with the program's own version number.
#include "runtime/text.h"

namespace tsly {

class AppState;
class MainWindow;

// Fields of the version text, numbered from 1 and separated by "|".
inline constexpr int kVersionNameField = 1;
inline constexpr int kVersionNumberField = 2;
inline constexpr int kDownloadUrlField = 3;
inline constexpr int kDescriptionField = 4;
inline constexpr int kMandatoryField = 5;

// Field n (1-based) of `fields`; "" when the text has fewer fields.
Text VersionField(const TextArray& fields, int n);

// The maker's "version1.txt" in code page 936 and its "|" fields.
struct VersionText {
  int status = 0;  // the HTTP status; 0 when no answer came
  bool noServer = false;
  bool tooLarge = false;
  Text text;
  TextArray fields;
};
// Fetches and splits the version file, the same way for the check and for the update window.
VersionText FetchVersionText();
// Why the version text cannot be used ("" when it can): no server, no answer, an error status,
// a file too large, or no version number.
Text VersionTextProblem(const VersionText& version);

// The latest check's text and fields, replaced whole by each check.
Text VersionFileText();
TextArray VersionFields();

// A found update shows on `app`'s main window.
void CheckForUpdate(AppState& app);
void CheckForUpdateThread(AppState& app);
void OnMainUpdateCheckTimer(AppState& app);
void OnMainUpdateButtonClick(MainWindow& window);

}  // namespace tsly
