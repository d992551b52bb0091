#pragma once
// Checks a downloaded file against a minisign signature (the format of the `minisign` tool):
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; the trusted comment's global signature
// must hold too. The public key is the minisign public key text (the base64 line, with or without
// its "untrusted comment:" line).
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
};

// `osPath` is the file's path as the OS spells it (UTF-8).
SignatureCheck VerifyMinisign(const std::string& osPath, const std::string& signatureText,
                              const std::string& publicKeyText);

// True when `publicKeyText` is a minisign public key.
bool IsMinisignPublicKey(const std::string& publicKeyText);

// The update's public key: the setting TSLY_UPDATE_PUBLIC_KEY ("" when not set).
std::string UpdatePublicKey();

}  // namespace tsly
