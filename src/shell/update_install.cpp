#include "shell/update_install.h"

#include "platform/codepage.h"
#include "runtime/files.h"
#include "runtime/threads.h"
#include "shell/maker_server.h"
#include "shell/program_end.h"
#include "shell/update_signature.h"
#include "shell/version_file.h"

namespace tsly {
namespace {

Text SignatureRefusal(SignatureCheck check, const Text& fileName) {
  switch (check) {
    case SignatureCheck::kValid:
      return {};
    case SignatureCheck::kNoPublicKey:
      return "未设置更新公钥(TSLY_UPDATE_PUBLIC_KEY)，无法验证更新文件";
    case SignatureCheck::kBadPublicKey:
      return "更新公钥(TSLY_UPDATE_PUBLIC_KEY)无效，无法验证更新文件";
    case SignatureCheck::kBadSignatureText:
      return "更新文件的签名格式无效";
    case SignatureCheck::kOtherKey:
      return "更新文件的签名无效(不是更新公钥签的)";
    case SignatureCheck::kOtherFile:
      return "更新文件的签名属于其他文件，不是" + fileName + "，已拒绝更新";
    case SignatureCheck::kFileUnreadable:
    case SignatureCheck::kInvalid:
      break;
  }
  return "更新文件的签名无效";
}

constexpr const char* kUpdateFilePrefix = "Tessaly";
constexpr const char* kPartFileSuffix = ".temp";

// Every update's part file in the run directory but the program itself.
void RemovePartFiles() {
  const Text dir = GetRunDirectory();
  const Text running = dir + "/" + GetExecutableName();
  for (const Text& name : FileNamesIn(dir)) {
    const Text path = dir + "/" + name;
    if (name.starts_with(kUpdateFilePrefix) && name.ends_with(kPartFileSuffix) && path != running) FileDelete(path);
  }
}

}  // namespace

bool IsSafeVersionName(const Text& name) {
  if (name.find('/') != Text::npos || name.find("..") != Text::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\'') return false;
  }
  return true;
}

Text UpdateFileName(const Text& versionName) { return kUpdateFilePrefix + versionName; }

Text UpdatePartFile(const Text& target) { return target + kPartFileSuffix; }

UpdatePlan PlanUpdate(const Text& versionName, const Text& url, const Text& ownVersion) {
  UpdatePlan plan;
  if (RemoveAllSpaces(url).empty()) {
    plan.refusal = "版本信息中没有下载地址";
    return plan;
  }
  // The name becomes part of a path: it must not lead out of the program directory.
  if (!IsSafeVersionName(versionName)) {
    plan.refusal = "版本名称无效，已拒绝更新";
    return plan;
  }
  // An older build, however genuine its signature, would undo the fixes of this one.
  plan.refusal = OlderVersionRefusal(versionName, ownVersion);
  if (!plan.ok()) return plan;
  // Downloaded code runs only when the maker's signature holds; the key is checked before any
  // request, the signature before the file itself is fetched.
  plan.publicKey = UpdatePublicKey();
  const Text fileName = UpdateFileName(versionName);
  const std::string fileNameUtf8 = Cp936ToUtf8(fileName);
  if (const SignatureCheck key = CheckSignatureText("", plan.publicKey, fileNameUtf8);
      key == SignatureCheck::kNoPublicKey || key == SignatureCheck::kBadPublicKey) {
    plan.refusal = SignatureRefusal(key, fileName);
    return plan;
  }
  const MakerFile signature = FetchUrl(url + ".minisig");
  if (!signature.ok() || signature.bytes.empty()) {
    plan.refusal = "无法获取更新文件的签名";
    return plan;
  }
  plan.signature = signature.bytes;
  plan.refusal = SignatureRefusal(CheckSignatureText(plan.signature, plan.publicKey, fileNameUtf8), fileName);
  return plan;
}

InstallResult InstallUpdate(const Text& temp, const Text& target, const UpdatePlan& plan,
                            const Text& versionName) {
  if (VerifyMinisign(ToOsPath(temp), plan.signature, plan.publicKey,
                     Cp936ToUtf8(UpdateFileName(versionName))) != SignatureCheck::kValid) {
    // A complete file that fails its signature is never kept, resumed or run.
    FileDelete(temp);
    return InstallResult::kBadSignature;
  }
  if (!FileRename(temp, target)) {
    FileDelete(temp);
    return InstallResult::kRenameFailed;
  }
  // Before the new version starts, so that none of its own downloads is taken for an old part.
  RemovePartFiles();
  FileSetExecutable(target);
  if (!RunProgram({target})) return InstallResult::kNotStarted;
  SelfDeleteAndExit(target);
  return InstallResult::kStarted;
}

void SelfDeleteAndExit(const Text& started) {
  // The name the program was started under: a new version under it took its place by the rename
  // alone, and must stay.
  const Text running = GetRunDirectory() + "/" + GetExecutableName();
  if (started != running) FileDelete(running);
  EndTessaly(0);
}

}  // namespace tsly
