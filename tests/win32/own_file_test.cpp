// Which files count as this user's alone, as a redo record must before it is believed: owned by the
// user the program runs as, and writable by no one else.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/file_io.h"
#include "platform/win32/own_security.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_own_file_test {
namespace {

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// The shape of the file `name` in `tree`'s root, as the record's check sees it.
platform::FileShape ShapeOf(const test::TempTree& tree, const std::string& name) {
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  EXPECT_TRUE(folder.Valid());
  platform::UniqueHandle file = platform::OpenInFolder(folder, name, false);
  platform::FileShape shape;
  EXPECT_TRUE(file.Valid() && platform::ShapeOf(file.Get(), shape)) << ::GetLastError();
  return shape;
}

// Gives the file at `path` the access list that `sddl` writes out, in place of the one it has.
void SetAccessList(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  const std::unique_ptr<void, LocalFreer> hold(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  std::wstring wide = platform::LongPath(path);
  ASSERT_EQ(::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(OwnFiles, ARecordTheProgramMakesIsItsOwnAlone) {
  test::TempTree tree;
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  {
    platform::UniqueHandle made = platform::CreateNewFile(folder, ".tavrolin-redo-1");
    ASSERT_TRUE(made.Valid()) << ::GetLastError();
    platform::FileShape shape;
    ASSERT_TRUE(platform::ShapeOf(made.Get(), shape));
    EXPECT_TRUE(shape.ours_alone) << "as made";
    EXPECT_EQ(shape.links, 1u);
  }
  const platform::FileShape shape = ShapeOf(tree, ".tavrolin-redo-1");
  EXPECT_TRUE(shape.ours_alone) << "opened again";
}

// The SDDL form of this process's user.
std::wstring OwnSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  const test::Handle hold(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
  LPWSTR text = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  const std::unique_ptr<void, LocalFreer> free_text(text);
  return text;
}

// Security descriptors as SDDL, "ME" standing for this process's user: "O:" the owner, "D:" the
// access list, with "WD" everyone, "SY" the system, "BA" the administrators, "BU" the users; FA is
// every right, FR reading, FW writing, WD (as a right) rewriting the access list, WO taking it over.
struct Descriptor {
  const char* what;
  const wchar_t* sddl;
  bool ours_alone;
};

void PrintTo(const Descriptor& d, std::ostream* os) { *os << d.what; }

class Descriptors : public ::testing::TestWithParam<Descriptor> {};

// Wine keeps no access list, only what the Unix mode bits say, so the decision is tested on
// descriptors made in memory; the file tests below show what wine can show.
TEST_P(Descriptors, CountAsOursAloneOnlyWhereNoOtherUserMayWrite) {
  std::wstring sddl = GetParam().sddl;
  for (std::size_t at; (at = sddl.find(L"ME")) != std::wstring::npos;) sddl.replace(at, 2, OwnSid());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
      << ::GetLastError();
  const std::unique_ptr<void, LocalFreer> hold(descriptor);
  EXPECT_EQ(platform::OwnedByUsAlone(descriptor), GetParam().ours_alone);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Descriptors,
    ::testing::Values(Descriptor{"OwnerAlone", L"O:MED:P(A;;FA;;;ME)", true},
                      Descriptor{"WithSystemAndAdministrators", L"O:MED:P(A;;FA;;;ME)(A;;FA;;;SY)(A;;FA;;;BA)", true},
                      Descriptor{"OthersMayRead", L"O:MED:P(A;;FA;;;ME)(A;;FR;;;WD)", true},
                      Descriptor{"OthersDenied", L"O:MED:P(D;;FA;;;WD)(A;;FA;;;ME)", true},
                      // Only for files made below it, not for this one.
                      Descriptor{"InheritOnlyGrant", L"O:MED:P(A;;FA;;;ME)(A;OICIIO;FA;;;WD)", true},
                      Descriptor{"AnotherOwner", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;ME)", false},
                      Descriptor{"EveryoneMayWrite", L"O:MED:P(A;;FA;;;ME)(A;;FW;;;WD)", false},
                      Descriptor{"UsersMayChangeIt", L"O:MED:P(A;;FA;;;ME)(A;;0x1301bf;;;BU)", false},
                      Descriptor{"AnotherMayRewriteTheList", L"O:MED:P(A;;FA;;;ME)(A;;WD;;;S-1-5-21-1-2-3-1001)", false},
                      Descriptor{"AnotherMayTakeItOver", L"O:MED:P(A;;FA;;;ME)(A;;WO;;;S-1-5-21-1-2-3-1001)", false}),
    [](const auto& info) { return std::string(info.param.what); });

// No access list at all lets everyone do everything (wine's SDDL reads "NO_ACCESS_CONTROL" as an
// empty list, so it is made by hand).
TEST(OwnFiles, ADescriptorWithoutAccessListIsNotOursAlone) {
  PSECURITY_DESCRIPTOR mine = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW((L"O:" + OwnSid()).c_str(), SDDL_REVISION_1,
                                                                      &mine, nullptr));
  const std::unique_ptr<void, LocalFreer> hold(mine);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(::GetSecurityDescriptorOwner(mine, &owner, &defaulted));
  SECURITY_DESCRIPTOR open;
  ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, owner, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(platform::OwnedByUsAlone(&open));
}

// What wine shows of a file's access list: whether others may write it, from its mode bits.
TEST(OwnFiles, AFileEveryoneMayWriteIsNotOursAlone) {
  test::TempTree tree;
  tree.File("f", "x");
  SetAccessList(tree.Path("f"), L"D:P(A;;FA;;;OW)(A;;FR;;;WD)");
  EXPECT_TRUE(ShapeOf(tree, "f").ours_alone);
  SetAccessList(tree.Path("f"), L"D:P(A;;FA;;;OW)(A;;FW;;;WD)");
  EXPECT_FALSE(ShapeOf(tree, "f").ours_alone);
}

}  // namespace
}  // namespace win32_own_file_test
