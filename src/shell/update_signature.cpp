/*
 * Checks a minisign signature in two passes. CheckText parses the public key and signature texts,
 * matches their key ids, and verifies the global signature over the signature bytes and trusted
 * comment. Only after that does it look in the trusted comment for the file name.
 * CheckSignatureText stops there; VerifyMinisign then reads the file, as plain bytes or as their
 * BLAKE2b-512 hash, and verifies the file signature with the same key. libsodium is initialised
 * once, and if that fails every check is kInvalid.
 */
#include "shell/update_signature.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/settings.h"

namespace tsly {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The key id follows the two algorithm bytes in both the public key and the signature; ids that
// differ give kOtherKey.
constexpr size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  // Set for the algorithm bytes "ED": the file signature then covers the 64-byte BLAKE2b hash, not
  // the file itself.
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  std::string trustedComment;
  std::array<unsigned char, crypto_sign_BYTES> globalSig{};
};

bool SodiumReady() {
  // A function-local static runs sodium_init once, even across threads; a failure is remembered
  // and never retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The <= yields a final empty line after a trailing newline, and one empty line for empty text;
  // the parsers treat these as blank.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::optional<std::vector<unsigned char>> Base64(const std::string& text, size_t expected) {
  // The three spare bytes let a slightly longer decode finish, so that the length check refuses
  // it. Stopping short of the whole text, or any other length, gives nullopt. For a public key,
  // expected is 2 + 8 + 32 = 42.
  std::vector<unsigned char> out(expected + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != expected) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<PublicKey> ParsePublicKey(const std::string& text) {
  std::string keyLine;
  for (const std::string& raw : Lines(text)) {
    const std::string line = Trim(raw);
    // Blank lines and the untrusted comment are skipped. A second remaining line refuses the text.
    // No line at all leaves keyLine empty, and Base64 then refuses it by length.
    if (line.empty() || line.rfind(kUntrustedPrefix, 0) == 0) continue;
    if (!keyLine.empty()) return std::nullopt;  // one key only
    keyLine = line;
  }
  const auto bytes = Base64(keyLine, 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.keyId.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

std::optional<Signature> ParseSignature(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  // The layout is fixed: untrusted comment, signature, trusted comment, global signature. Lines
  // after the fourth may only be blank, such as the empty one after a final newline.
  if (lines.size() < 4 || lines[0].rfind(kUntrustedPrefix, 0) != 0 ||
      lines[2].rfind(kTrustedPrefix, 0) != 0) {
    return std::nullopt;
  }
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!Trim(lines[i]).empty()) return std::nullopt;
  }
  // 74 bytes: two algorithm bytes, the 8-byte key id and the 64-byte signature.
  const auto sigBytes = Base64(Trim(lines[1]), 2 + kKeyIdBytes + crypto_sign_BYTES);
  const auto globalBytes = Base64(Trim(lines[3]), crypto_sign_BYTES);
  if (!sigBytes || !globalBytes) return std::nullopt;
  Signature sig;
  if ((*sigBytes)[0] != 'E') return std::nullopt;
  if ((*sigBytes)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*sigBytes)[1] != 'd') {
    return std::nullopt;
  }
  std::copy_n(sigBytes->begin() + 2, kKeyIdBytes, sig.keyId.begin());
  std::copy_n(sigBytes->begin() + 2 + kKeyIdBytes, sig.sig.size(), sig.sig.begin());
  // Kept exactly as written after the prefix, with only the carriage return that Lines drops
  // removed, because the global signature covers these exact bytes.
  sig.trustedComment = lines[2].substr(kTrustedPrefix.size());
  std::copy(globalBytes->begin(), globalBytes->end(), sig.globalSig.begin());
  return sig;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The message the signature covers: the file's bytes, or their BLAKE2b-512 hash.
std::optional<std::vector<unsigned char>> SignedMessage(const std::string& osPath, bool prehashed) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(osPath.c_str(), "rb"));
  if (!file) return std::nullopt;
  // Reads in 64 KiB chunks; unless prehashed, the whole file is held in memory as the message.
  std::vector<unsigned char> buffer(65536);
  std::vector<unsigned char> message;
  crypto_generichash_state state;
  if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) {
      if (prehashed) {
        crypto_generichash_update(&state, buffer.data(), n);
      } else {
        message.insert(message.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
      }
    }
    // A short read ends the loop: at end of file the message is complete, and on a read error the
    // file counts as unreadable.
    if (n < buffer.size()) {
      if (std::ferror(file.get())) return std::nullopt;
      break;
    }
  }
  if (prehashed) {
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  }
  return message;
}

}  // namespace

namespace {

// Whether one of the comment's tab-separated items names the file.
bool NamesFile(const std::string& comment, const std::string& fileName) {
  size_t start = 0;
  while (start <= comment.size()) {
    size_t end = comment.find('\t', start);
    if (end == std::string::npos) end = comment.size();
    const std::string_view item(comment.data() + start, end - start);
    // "filename:" is what minisign wrote before 0.10.
    if (item == "file:" + fileName || item == "filename:" + fileName) return true;
    start = end + 1;
  }
  return false;
}

struct Checked {
  SignatureCheck result = SignatureCheck::kValid;
  PublicKey key;
  Signature sig;
};

Checked CheckText(const std::string& signatureText, const std::string& publicKeyText,
                  const std::string& fileName) {
  Checked checked;
  // Returns a copy of checked with only the result set.
  auto fail = [&checked](SignatureCheck why) {
    checked.result = why;
    return checked;
  };
  if (!SodiumReady()) return fail(SignatureCheck::kInvalid);
  if (Trim(publicKeyText).empty()) return fail(SignatureCheck::kNoPublicKey);
  const std::optional<PublicKey> key = ParsePublicKey(publicKeyText);
  if (!key) return fail(SignatureCheck::kBadPublicKey);
  const std::optional<Signature> sig = ParseSignature(signatureText);
  if (!sig) return fail(SignatureCheck::kBadSignatureText);
  // The ids are compared before any verification, so a signature by another key is kOtherKey
  // rather than kInvalid.
  if (sodium_memcmp(sig->keyId.data(), key->keyId.data(), kKeyIdBytes) != 0) {
    return fail(SignatureCheck::kOtherKey);
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment; it must
  // verify before the comment's file name is believed.
  std::vector<unsigned char> global(sig->sig.begin(), sig->sig.end());
  global.insert(global.end(), sig->trustedComment.begin(), sig->trustedComment.end());
  if (crypto_sign_verify_detached(sig->globalSig.data(), global.data(), global.size(),
                                  key->key.data()) != 0) {
    return fail(SignatureCheck::kInvalid);
  }
  // For example, "file:Tessaly1.0.3" among the comment's items matches fileName "Tessaly1.0.3".
  if (!NamesFile(sig->trustedComment, fileName)) return fail(SignatureCheck::kOtherFile);
  checked.key = *key;
  checked.sig = *sig;
  return checked;
}

}  // namespace

SignatureCheck CheckSignatureText(const std::string& signatureText, const std::string& publicKeyText,
                                  const std::string& fileName) {
  return CheckText(signatureText, publicKeyText, fileName).result;
}

SignatureCheck VerifyMinisign(const std::string& osPath, const std::string& signatureText,
                              const std::string& publicKeyText, const std::string& fileName) {
  const Checked checked = CheckText(signatureText, publicKeyText, fileName);
  if (checked.result != SignatureCheck::kValid) return checked.result;
  // The file is opened only once the texts pass, so kFileUnreadable comes only with an otherwise
  // valid signature.
  const auto message = SignedMessage(osPath, checked.sig.prehashed);
  if (!message) return SignatureCheck::kFileUnreadable;
  if (crypto_sign_verify_detached(checked.sig.sig.data(), message->data(), message->size(),
                                  checked.key.key.data()) != 0) {
    return SignatureCheck::kInvalid;
  }
  return SignatureCheck::kValid;
}

// An unset setting gives "", which CheckText reports as kNoPublicKey, as it does a key of only
// whitespace.
std::string UpdatePublicKey() { return SettingFromEnvironment("TSLY_UPDATE_PUBLIC_KEY", ""); }

}  // namespace tsly
