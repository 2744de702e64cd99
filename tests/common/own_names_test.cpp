// The program's own files beside a user's, under each of the names it gives them, on every system
// whichever system made them: the walk never rewrites one, even where the ending matches its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/own_names.h"
#include "platform/redo_record.h"
#include "tests/support/support.h"

namespace common_own_names_test {
namespace {

using Names = std::vector<std::string>;

constexpr char kOld[] = "a\nb\n";
constexpr char kNew[] = "a\r\nb\r\n";

struct OwnFile {
  const char* what;
  std::string name;
  std::string ending;  // one that the name ends in
  bool may_go;         // a leftover that the walk may clear away, if it is provably one
};
void PrintTo(const OwnFile& own, std::ostream* os) { *os << own.name; }

class OwnNames : public testing::TestWithParam<OwnFile> {};

TEST_P(OwnNames, AreNeverRewrittenWhateverTheEnding) {
  const OwnFile& own = GetParam();
  test::TempTree tree;
  // Not what the program writes there: a user's text, which nothing of the program's may take.
  tree.File(own.name, kOld);
  const std::string user = "user." + own.ending;
  tree.File(user, kOld);
  try {
    test::Walk(tree.Root(), own.ending);
  } catch (const platform::Exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(tree.Read(user), kNew) << "the ending matched";
  const Names names = test::FolderNames(tree.Root());
  if (own.may_go && names == Names{user}) return;
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(tree.Read(own.name), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Of, OwnNames,
    testing::Values(
        OwnFile{"RedoRecord", platform::RedoRecordName(4123), "123", false},
        OwnFile{"RedoRecordPart", platform::RedoRecordName(4123) + platform::kRedoPartSuffix, "art", false},
        OwnFile{"SwapRecord", platform::SwapRecordName(4123), "123", false},
        OwnFile{"SwapRecordPart", platform::SwapRecordName(4123) + platform::kRedoPartSuffix, "art", false},
        OwnFile{"Temporary", platform::TemporaryName(12, 3), "tmp", true},
        // It holds a file's only text after a replace that failed, as the failure said: the user's
        // to take back, never to be rewritten or cleared away.
        OwnFile{"KeptCopy", platform::KeptCopyName(platform::TemporaryName(12, 3)), "tmp", false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace common_own_names_test
