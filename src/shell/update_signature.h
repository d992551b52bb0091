#pragma once
// Checks a downloaded file against a minisign signature (the format of the `minisign` tool):
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; the trusted comment's global signature
// must hold too, and the comment must name the file being installed ("file:Tessaly1.0.3", one of
// its tab-separated items, as minisign writes by default), so that no other signed build can be
// passed off under this name. The public key is the minisign public key text (the base64 line,
// with or without its "untrusted comment:" line). Signature texts are taken as their bytes.
#include <string>

#include "runtime/text.h"

namespace tsly {

enum class SignatureCheck {
  kValid,
  kNoPublicKey,        // no key configured: no update is trusted
  kBadPublicKey,       // the key text is not a minisign public key
  kBadSignatureText,   // missing or malformed signature file
  kOtherKey,           // signed with another key
  kFileUnreadable,
  kInvalid,            // the file or the trusted comment does not match its signature
  kOtherFile,          // a valid signature whose trusted comment names another file
};

// What can be checked before the file is there: the signature text is well formed, made with
// the configured key, its trusted comment verifies and names `fileName` (UTF-8).
SignatureCheck CheckSignatureText(const std::string& signatureText, const std::string& publicKeyText,
                                  const std::string& fileName);

// The whole check of the file at `osPath` (UTF-8, as the OS spells it) installed as `fileName`.
SignatureCheck VerifyMinisign(const std::string& osPath, const std::string& signatureText,
                              const std::string& publicKeyText, const std::string& fileName);

// The update's public key: the setting TSLY_UPDATE_PUBLIC_KEY ("" when not set).
std::string UpdatePublicKey();

}  // namespace tsly
