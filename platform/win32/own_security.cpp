#include "platform/win32/own_security.h"

#include <memory>

#include "platform/win32/sys.h"
#include "platform/win32/windows.h"
// After <windows.h>, which it needs.
#include <aclapi.h>

namespace platform {
namespace {

// Frees what the security calls allocate.
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// The SIDs of this process's token: its user, and the owner it gives new files (for an elevated
// administrator, the Administrators group).
struct TokenSids {
  std::vector<unsigned char> user, owner;
  bool Has(PSID sid) const {
    return (!user.empty() && ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(const_cast<unsigned char*>(user.data()))->User.Sid)) ||
           (!owner.empty() && ::EqualSid(sid, reinterpret_cast<TOKEN_OWNER*>(const_cast<unsigned char*>(owner.data()))->Owner));
  }
};

std::vector<unsigned char> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<unsigned char> bytes(size);
  if (size == 0 || !::GetTokenInformation(token, part, bytes.data(), size, &size)) bytes.clear();
  return bytes;
}

TokenSids OwnSids() {
  TokenSids sids;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
  const UniqueHandle hold(token);
  sids.user = TokenPart(token, TokenUser);
  sids.owner = TokenPart(token, TokenOwner);
  return sids;
}

// Those who may write every file of the machine whatever its access list says, or take it over:
// the system itself and the administrators, as root on Linux. A grant to them is no other user's.
bool IsMachinesOwn(PSID sid) {
  return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// The rights that change a file, its access list or its owner, or remove it.
constexpr ACCESS_MASK kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace

bool OwnedByUsAlone(void* security_descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(security_descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(security_descriptor, &present, &dacl, &defaulted)) {
    return false;
  }
  const TokenSids sids = OwnSids();
  if (owner == nullptr || !sids.Has(owner)) return false;
  if (!present || dacl == nullptr) return false;  // no access list: everyone may do everything
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return false;
    if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for files made below it, not for it
    if (ace->AceType == ACCESS_DENIED_ACE_TYPE) continue;     // takes rights away only
    // Any other kind of grant (to an object type, under a condition) is taken for another user's.
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWriting) == 0) continue;
    const PSID whom = const_cast<DWORD*>(&allowed->SidStart);
    if (!sids.Has(whom) && !IsMachinesOwn(whom)) return false;
  }
  return true;
}

bool OursAlone(NativeHandle file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sys::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, LocalFreer> hold(descriptor);
  return OwnedByUsAlone(descriptor);
}

OwnSecurity::OwnSecurity() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  const UniqueHandle hold(token);
  user_ = TokenPart(token, TokenUser);
  if (user_.empty()) return;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
  acl_.resize(acl_size);
  descriptor_.resize(SECURITY_DESCRIPTOR_MIN_LENGTH);
  attributes_.resize(sizeof(SECURITY_ATTRIBUTES));
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(descriptor_.data());
  made_ = ::InitializeAcl(acl, acl_size, ACL_REVISION) && ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
          ::InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) &&
          ::SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  auto* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(attributes_.data());
  attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes->lpSecurityDescriptor = descriptor;
  attributes->bInheritHandle = FALSE;
}

_SECURITY_ATTRIBUTES* OwnSecurity::Attributes() {
  return made_ ? reinterpret_cast<SECURITY_ATTRIBUTES*>(attributes_.data()) : nullptr;
}

}  // namespace platform
