// Minisign signatures of update files, made by the real minisign tool with keys made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/update_signature.h"
#include "support/fake_maker_server.h"

namespace tsly {
namespace {

using test::MinisignKey;
using test::ReadWholeFile;
using test::WriteWholeFile;

class MinisignFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = test::MakeTempDir("tsly-sig");
    key = std::make_unique<MinisignKey>();
    content = "#!/bin/sh\necho new version\n";
    content.append(200000, 'x');  // beyond one read block
    WriteWholeFile(File(), content);
    hashed = key->Sign(content);
    legacy = key->Sign(content, /*legacy=*/true);
    other = MinisignKey().Sign(content);
  }
  static void TearDownTestSuite() {
    key.reset();
    std::filesystem::remove_all(dir);
  }
  static std::string File() { return dir + "/Tessaly1.0.3"; }

  static inline std::string dir, content, hashed, legacy, other;
  static inline std::unique_ptr<MinisignKey> key;
};

TEST_F(MinisignFiles, BothSignatureFormatsVerifyWithEitherFormOfTheKey) {
  const std::string crlfKey = "untrusted comment: key\r\n" + key->KeyLine() + "\r\n";
  for (const std::string& pk : {key->PublicKeyText(), key->KeyLine(), crlfKey}) {
    EXPECT_EQ(VerifyMinisign(File(), hashed, pk), SignatureCheck::kValid) << pk;
    EXPECT_EQ(VerifyMinisign(File(), legacy, pk), SignatureCheck::kValid) << pk;
  }
}

TEST_F(MinisignFiles, RefusesWhatDoesNotHold) {
  const std::string pk = key->PublicKeyText();
  std::string tamperedComment = hashed;
  tamperedComment.insert(tamperedComment.find("\ntrusted comment: ") + 18, "x");
  std::string flippedSig = legacy;
  const auto line2 = flippedSig.find('\n') + 1;
  flippedSig[line2 + 20] = flippedSig[line2 + 20] == 'A' ? 'B' : 'A';
  const std::string threeLines = hashed.substr(0, hashed.rfind("\ntrusted comment") + 1);

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    SignatureCheck expected;
  };
  const Case cases[] = {
      {"no key", hashed, "", SignatureCheck::kNoPublicKey},
      {"blank key", hashed, " \n", SignatureCheck::kNoPublicKey},
      {"garbage key", hashed, "not a key", SignatureCheck::kBadPublicKey},
      {"two keys", hashed, key->KeyLine() + "\n" + key->KeyLine(), SignatureCheck::kBadPublicKey},
      {"no signature", "", pk, SignatureCheck::kBadSignatureText},
      {"an error page", "<html>404 Not Found</html>", pk, SignatureCheck::kBadSignatureText},
      {"cut signature", threeLines, pk, SignatureCheck::kBadSignatureText},
      {"another key", other, pk, SignatureCheck::kOtherKey},
      {"changed trusted comment", tamperedComment, pk, SignatureCheck::kInvalid},
      {"changed signature", flippedSig, pk, SignatureCheck::kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyMinisign(File(), c.signature, c.key), c.expected) << c.what;
  }
}

TEST_F(MinisignFiles, AChangedOrMissingFileFails) {
  const std::string pk = key->PublicKeyText();
  const std::string copy = dir + "/copy";
  std::string changed = content;
  changed[changed.size() / 2] ^= 1;
  WriteWholeFile(copy, changed);
  EXPECT_EQ(VerifyMinisign(copy, hashed, pk), SignatureCheck::kInvalid);
  EXPECT_EQ(VerifyMinisign(copy, legacy, pk), SignatureCheck::kInvalid);
  WriteWholeFile(copy, content.substr(0, content.size() - 1));  // one byte short
  EXPECT_EQ(VerifyMinisign(copy, hashed, pk), SignatureCheck::kInvalid);
  EXPECT_EQ(VerifyMinisign(dir + "/absent", hashed, pk), SignatureCheck::kFileUnreadable);
}

}  // namespace
}  // namespace tsly
