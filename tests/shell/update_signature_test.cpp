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
using As = MinisignKey::SignOptions;

// Both VerifyMinisign and CheckSignatureText are given this as the expected file name, and a
// signature whose trusted comment names any other file gives kOtherFile.
constexpr const char* kName = "Tessaly1.0.3";  // the file the update installs

class MinisignFiles : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the directory, key, file and three signatures are shared by
  // every test and no test may change them: hashed uses the default options, legacy uses
  // As::Legacy, and other comes from a second key.
  static void SetUpTestSuite() {
    dir = test::MakeTempDir("tsly-sig");
    key = std::make_unique<MinisignKey>();
    content = "#!/bin/sh\necho new version\n";
    content.append(200000, 'x');  // beyond one read block
    WriteWholeFile(File(), content);
    hashed = key->Sign(content);
    legacy = key->Sign(content, As::Legacy());
    // The temporary MinisignKey is a different key, so this signature is refused as kOtherKey
    // rather than kInvalid.
    other = MinisignKey().Sign(content);
  }
  static void TearDownTestSuite() {
    key.reset();
    std::filesystem::remove_all(dir);
  }
  static std::string File() { return dir + "/" + kName; }

  static inline std::string dir, content, hashed, legacy, other;
  static inline std::unique_ptr<MinisignKey> key;
};

TEST_F(MinisignFiles, BothSignatureFormatsVerifyWithEitherFormOfTheKey) {
  // The untrusted comment line and the CRLF line ends must not stop the key line from being found.
  const std::string crlfKey = "untrusted comment: key\r\n" + key->KeyLine() + "\r\n";
  for (const std::string& pk : {key->PublicKeyText(), key->KeyLine(), crlfKey}) {
    EXPECT_EQ(VerifyMinisign(File(), hashed, pk, kName), SignatureCheck::kValid) << pk;
    EXPECT_EQ(VerifyMinisign(File(), legacy, pk, kName), SignatureCheck::kValid) << pk;
  }
}

TEST_F(MinisignFiles, RefusesWhatDoesNotHold) {
  const std::string pk = key->PublicKeyText();
  std::string tamperedComment = hashed;
  // The searched text is 18 characters long ("\n" plus "trusted comment: "), so the x goes at the
  // start of the comment text. The comment no longer matches what was signed, which gives
  // kInvalid.
  tamperedComment.insert(tamperedComment.find("\ntrusted comment: ") + 18, "x");
  std::string flippedSig = legacy;
  // line2 is the first character of the second line, the base64 signature line.
  const auto line2 = flippedSig.find('\n') + 1;
  // Swapping A and B at offset 20 changes the decoded signature but leaves the text well-formed,
  // so the result is kInvalid and not kBadSignatureText.
  flippedSig[line2 + 20] = flippedSig[line2 + 20] == 'A' ? 'B' : 'A';
  // Keeps everything before the trusted comment line, including that newline. The trusted comment
  // and the lines after it are dropped, so the text is malformed.
  const std::string threeLines = hashed.substr(0, hashed.rfind("\ntrusted comment") + 1);

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    SignatureCheck expected;
  };
  // Each case changes one input and keeps the others valid, so each expected code points to one
  // check.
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
    EXPECT_EQ(VerifyMinisign(File(), c.signature, c.key, kName), c.expected) << c.what;
  }
}

// A signature is only good for the file its trusted comment names: another signed build served
// under this name (an older one, say) is refused before anything is downloaded.
TEST_F(MinisignFiles, TheTrustedCommentMustNameTheFileBeingInstalled) {
  const std::string pk = key->PublicKeyText();
  struct Case {
    const char* what;
    As options;
    SignatureCheck expected;
  };
  const Case cases[] = {
      {"minisign's default comment", As(), SignatureCheck::kValid},
      {"the comment of minisign before 0.10", As::Commented("timestamp:1\tfilename:Tessaly1.0.3"),
       SignatureCheck::kValid},
      {"a comment that is not ASCII", As::Commented("版本1.0.3，修复若干问题\tfile:Tessaly1.0.3"),
       SignatureCheck::kValid},
      {"an older build", As::Named("Tessaly1.0.1"), SignatureCheck::kOtherFile},
      {"a longer name", As::Named("Tessaly1.0.30"), SignatureCheck::kOtherFile},
      {"the name inside another item", As::Commented("note:file:Tessaly1.0.3"), SignatureCheck::kOtherFile},
      {"no file named", As::Commented("Tessaly 1.0.3"), SignatureCheck::kOtherFile},
  };
  for (const Case& c : cases) {
    // Each case is signed afresh over the same content. The text-only check and the full check
    // must give the same answer.
    const std::string signature = key->Sign(content, c.options);
    EXPECT_EQ(CheckSignatureText(signature, pk, kName), c.expected) << c.what;
    EXPECT_EQ(VerifyMinisign(File(), signature, pk, kName), c.expected) << c.what;
  }
}

TEST_F(MinisignFiles, TheSignatureTextAloneIsCheckedBeforeTheFileExists) {
  const std::string pk = key->PublicKeyText();
  EXPECT_EQ(CheckSignatureText(hashed, pk, kName), SignatureCheck::kValid);
  // The same valid signature is refused once the expected name differs by a single digit.
  EXPECT_EQ(CheckSignatureText(hashed, pk, "Tessaly1.0.4"), SignatureCheck::kOtherFile);
  EXPECT_EQ(CheckSignatureText(other, pk, kName), SignatureCheck::kOtherKey);
  EXPECT_EQ(CheckSignatureText("<html>404</html>", pk, kName), SignatureCheck::kBadSignatureText);
  EXPECT_EQ(CheckSignatureText(hashed, "", kName), SignatureCheck::kNoPublicKey);
  // The file's own signature can only be checked once the file is there.
  EXPECT_EQ(CheckSignatureText(key->Sign(content + "x"), pk, kName), SignatureCheck::kValid);
  EXPECT_EQ(VerifyMinisign(File(), key->Sign(content + "x"), pk, kName), SignatureCheck::kInvalid);
}

TEST_F(MinisignFiles, AChangedOrMissingFileFails) {
  const std::string pk = key->PublicKeyText();
  const std::string copy = dir + "/copy";
  std::string changed = content;
  // Flips the lowest bit of the middle byte: the size stays the same and only the hash can catch
  // it.
  changed[changed.size() / 2] ^= 1;
  WriteWholeFile(copy, changed);
  EXPECT_EQ(VerifyMinisign(copy, hashed, pk, kName), SignatureCheck::kInvalid);
  EXPECT_EQ(VerifyMinisign(copy, legacy, pk, kName), SignatureCheck::kInvalid);
  WriteWholeFile(copy, content.substr(0, content.size() - 1));  // one byte short
  EXPECT_EQ(VerifyMinisign(copy, hashed, pk, kName), SignatureCheck::kInvalid);
  // A path that cannot be read gives its own code, kFileUnreadable, and not kInvalid.
  EXPECT_EQ(VerifyMinisign(dir + "/absent", hashed, pk, kName), SignatureCheck::kFileUnreadable);
}

}  // namespace
}  // namespace tsly
