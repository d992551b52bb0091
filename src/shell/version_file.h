#pragma once
// The maker's "version1.txt" ("name|number|download URL|description|mandatory"), read the same way
// by the update check and the update window, and how an update's version name is judged.
#include "runtime/text.h"

namespace tsly {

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
VersionText FetchVersionText();
// Why the version text cannot be used ("" when it can): no server, no answer, an error status,
// a file too large, or no version number.
Text VersionTextProblem(const VersionText& version);

// What an update is remembered by once it failed: its version name, the one thing its signature
// vouches for. A new number or URL in the version file is the same version again.
Text VersionKey(const TextArray& fields);

// Why the version named `name` is not installed over the running `own` one ("" when it may be):
// only a newer name is. Names are compared by their leading dotted number, component by component
// ("1.0.10" is newer than "1.0.9", a missing component counts as 0, what follows the number is not
// compared); a name that does not begin with a digit is refused. The number in the version file
// is not signed, the name is (the signature names the file "Tessaly" + name), so the name decides:
// no older build can be installed again.
Text OlderVersionRefusal(const Text& name, const Text& own);

}  // namespace tsly
