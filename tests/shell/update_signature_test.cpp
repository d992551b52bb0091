// Minisign signatures of update files, made by the real minisign tool with keys made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/threads.h"
#include "shell/update_signature.h"

namespace tsly {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Minisign(const std::vector<std::string>& args) {
  std::vector<Text> argv{"/usr/bin/minisign"};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  return RunProgram(argv, true, &code) && code == 0;
}

// A key pair and a signed file in a fresh directory.
class MinisignFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tsly-sig-XXXXXX";
    dir = mkdtemp(pattern);
    ASSERT_TRUE(Minisign({"-G", "-W", "-p", (dir / "pk").string(), "-s", (dir / "sk").string()}));
    ASSERT_TRUE(Minisign({"-G", "-W", "-p", (dir / "other.pk").string(), "-s", (dir / "other.sk").string()}));
    std::string content = "#!/bin/sh\necho new version\n";
    content.append(200000, 'x');  // beyond one read block
    WriteFile(dir / "Tessaly1.0.3", content);
    const std::string file = (dir / "Tessaly1.0.3").string();
    ASSERT_TRUE(Minisign({"-S", "-s", (dir / "sk").string(), "-m", file, "-x", file + ".hashed"}));
    ASSERT_TRUE(Minisign({"-S", "-l", "-s", (dir / "sk").string(), "-m", file, "-x", file + ".legacy"}));
    ASSERT_TRUE(Minisign({"-S", "-s", (dir / "other.sk").string(), "-m", file, "-x", file + ".other"}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static std::string File() { return (dir / "Tessaly1.0.3").string(); }
  static std::string Sig(const char* kind) { return ReadFile(File() + "." + kind); }
  static std::string PublicKey() { return ReadFile(dir / "pk"); }
  static std::string KeyLine() {
    const std::string pk = PublicKey();
    const auto start = pk.find('\n') + 1;
    return pk.substr(start, pk.find('\n', start) - start);
  }

  static inline fs::path dir;
};

TEST_F(MinisignFiles, BothSignatureFormatsVerifyWithEitherFormOfTheKey) {
  const std::string crlfKey = "untrusted comment: key\r\n" + KeyLine() + "\r\n";
  for (const std::string& key : {PublicKey(), KeyLine(), crlfKey}) {
    EXPECT_EQ(VerifyMinisign(File(), Sig("hashed"), key), SignatureCheck::kValid) << key;
    EXPECT_EQ(VerifyMinisign(File(), Sig("legacy"), key), SignatureCheck::kValid) << key;
  }
}

TEST_F(MinisignFiles, RefusesWhatDoesNotHold) {
  std::string tamperedComment = Sig("hashed");
  tamperedComment.insert(tamperedComment.find("\ntrusted comment: ") + 18, "x");
  std::string flippedSig = Sig("legacy");
  const auto line2 = flippedSig.find('\n') + 1;
  flippedSig[line2 + 20] = flippedSig[line2 + 20] == 'A' ? 'B' : 'A';
  const std::string threeLines = Sig("hashed").substr(0, Sig("hashed").rfind("trusted comment"));

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    SignatureCheck expected;
  };
  const Case cases[] = {
      {"no key", Sig("hashed"), "", SignatureCheck::kNoPublicKey},
      {"blank key", Sig("hashed"), " \n", SignatureCheck::kNoPublicKey},
      {"garbage key", Sig("hashed"), "not a key", SignatureCheck::kBadPublicKey},
      {"two keys", Sig("hashed"), KeyLine() + "\n" + KeyLine(), SignatureCheck::kBadPublicKey},
      {"no signature", "", PublicKey(), SignatureCheck::kBadSignatureText},
      {"an error page", "<html>404 Not Found</html>", PublicKey(), SignatureCheck::kBadSignatureText},
      {"cut signature", threeLines, PublicKey(), SignatureCheck::kBadSignatureText},
      {"another key", Sig("other"), PublicKey(), SignatureCheck::kOtherKey},
      {"changed trusted comment", tamperedComment, PublicKey(), SignatureCheck::kInvalid},
      {"changed signature", flippedSig, PublicKey(), SignatureCheck::kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyMinisign(File(), c.signature, c.key), c.expected) << c.what;
  }
}

TEST_F(MinisignFiles, AChangedOrMissingFileFails) {
  const fs::path copy = dir / "copy";
  std::string content = ReadFile(File());
  content[content.size() / 2] ^= 1;
  WriteFile(copy, content);
  EXPECT_EQ(VerifyMinisign(copy.string(), Sig("hashed"), PublicKey()), SignatureCheck::kInvalid);
  EXPECT_EQ(VerifyMinisign(copy.string(), Sig("legacy"), PublicKey()), SignatureCheck::kInvalid);
  content = ReadFile(File());
  WriteFile(copy, content.substr(0, content.size() - 1));  // one byte short
  EXPECT_EQ(VerifyMinisign(copy.string(), Sig("hashed"), PublicKey()), SignatureCheck::kInvalid);
  EXPECT_EQ(VerifyMinisign((dir / "absent").string(), Sig("hashed"), PublicKey()),
            SignatureCheck::kFileUnreadable);
}

}  // namespace
}  // namespace tsly
