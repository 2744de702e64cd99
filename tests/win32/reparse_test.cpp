// Which reparse points are links, never followed, and which are files whose data a filter of the
// system keeps, read as the files they are. Wine makes neither, so the decision is tested by its tags.
#include <gtest/gtest.h>

#include "platform/win32/file_status.h"
#include "tests/support/win32/win32.h"

namespace win32_reparse_test {
namespace {

using platform::Reparse;

// One row of the table: a label, a reparse tag, and the kind that KindOfTag must give that tag.
struct Tag {
  // Also names each instantiated test through the generator at the end of the instantiation, so it
  // must stay a valid gtest name of letters and digits.
  const char* what;
  unsigned long tag;
  Reparse kind;
};

// Lets gtest print a failing row by its label instead of its raw bytes.
void PrintTo(const Tag& t, std::ostream* os) { *os << t.what; }

class ReparseTags : public ::testing::TestWithParam<Tag> {};

// Checks each tag twice: through KindOfTag directly, and through a FileStatus built the way a file
// would report it.
TEST_P(ReparseTags, AreLinksOnlyWhereTheyStandForAnotherName) {
  EXPECT_EQ(platform::KindOfTag(GetParam().tag), GetParam().kind);
  platform::FileStatus status;
  // The archive bit beside the reparse bit shows that other attribute bits do not hide the tag.
  status.attributes = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  status.reparse_tag = GetParam().tag;
  // Only kLink makes IsLink true and only kSpecial makes IsSpecial true; a kData row gives false
  // for both, so such a file is read like a plain one.
  EXPECT_EQ(platform::IsLink(status), GetParam().kind == Reparse::kLink);
  EXPECT_EQ(platform::IsSpecial(status), GetParam().kind == Reparse::kSpecial);
  // Without the attribute the tag means nothing.
  status.attributes = FILE_ATTRIBUTE_ARCHIVE;
  // The same tag is still set here, so only the cleared reparse bit can make both false.
  EXPECT_FALSE(platform::IsLink(status) || platform::IsSpecial(status));
}

// The UnknownThirdParty row shows that a tag missing from every list falls to kData, not kLink.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReparseTags,
    ::testing::Values(Tag{"SymbolicLink", IO_REPARSE_TAG_SYMLINK, Reparse::kLink},
                      Tag{"JunctionOrMountPoint", IO_REPARSE_TAG_MOUNT_POINT, Reparse::kLink},
                      Tag{"WslSymbolicLink", 0xA000001D, Reparse::kLink},
                      Tag{"GlobalReparse", IO_REPARSE_TAG_GLOBAL_REPARSE, Reparse::kLink},
                      Tag{"OneDriveCloudFile", IO_REPARSE_TAG_CLOUD, Reparse::kData},
                      Tag{"OneDriveCloudFileVariant", IO_REPARSE_TAG_CLOUD_3, Reparse::kData},
                      Tag{"OneDrive", IO_REPARSE_TAG_ONEDRIVE, Reparse::kData},
                      Tag{"Deduplicated", IO_REPARSE_TAG_DEDUP, Reparse::kData},
                      Tag{"WofCompressed", IO_REPARSE_TAG_WOF, Reparse::kData},
                      Tag{"ProjectedFileSystem", IO_REPARSE_TAG_PROJFS, Reparse::kData},
                      Tag{"StorageTiering", IO_REPARSE_TAG_HSM, Reparse::kData},
                      Tag{"UnknownThirdParty", 0x00001234, Reparse::kData},
                      Tag{"UnixSocket", 0x80000023, Reparse::kSpecial},
                      Tag{"WslFifo", 0x80000024, Reparse::kSpecial},
                      Tag{"WslCharacterDevice", 0x80000025, Reparse::kSpecial},
                      Tag{"WslBlockDevice", 0x80000026, Reparse::kSpecial},
                      Tag{"AppExecutionAlias", IO_REPARSE_TAG_APPEXECLINK, Reparse::kSpecial}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace win32_reparse_test
