// Names between the program's UTF-8 and the system's UTF-16: every UTF-16 name, also one that is no
// valid Unicode, comes back from UTF-8 as it was, so that every name that can be listed can be opened.
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

namespace win32_wide_test {
namespace {

struct Name {
  const char* what;
  std::wstring utf16;
  std::string utf8;
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.what; }

class NameConversion : public ::testing::TestWithParam<Name> {};

TEST_P(NameConversion, GoesToUtf8AndBackUnchanged) {
  EXPECT_EQ(platform::Narrow(GetParam().utf16), GetParam().utf8);
  EXPECT_EQ(platform::Wide(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameConversion,
    ::testing::Values(Name{"Ascii", L"index.php", "index.php"},
                      Name{"Japanese", L"\u65e5\u672c\u8a9e.php", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.php"},
                      Name{"EmojiAsASurrogatePair", L"\xd83d\xde00.php", "\xf0\x9f\x98\x80.php"},
                      Name{"LoneHighSurrogate", L"a\xd800.php", "a\xed\xa0\x80.php"},
                      Name{"LoneLowSurrogate", L"a\xdc00.php", "a\xed\xb0\x80.php"},
                      Name{"HighSurrogateAtTheEnd", L"php\xdbff", "php\xed\xaf\xbf"},
                      Name{"PairTheWrongWayRound", L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},
                      Name{"Empty", L"", ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(NameConversion, BytesThatAreNoUtf8StandForTheReplacementCharacter) {
  EXPECT_EQ(platform::Wide("a\xff" "b"), L"a\xfffd" L"b");
  EXPECT_EQ(platform::Wide("\xc3"), L"\xfffd");                   // cut short
  EXPECT_EQ(platform::Wide("\xc0\xaf"), L"\xfffd\xfffd");         // overlong
  EXPECT_EQ(platform::Wide("\xf4\x90\x80\x80"), L"\xfffd\xfffd\xfffd\xfffd");  // past U+10FFFF
}

TEST(LongPaths, TakeTheFormThatHasNoLengthLimit) {
  EXPECT_EQ(platform::LongPath("C:\\work\\a\\..\\b.php"), L"\\\\?\\C:\\work\\b.php");
  EXPECT_EQ(platform::LongPath("C:/work/b.php"), L"\\\\?\\C:\\work\\b.php");
  EXPECT_EQ(platform::LongPath("\\\\server\\share\\b.php"), L"\\\\?\\UNC\\server\\share\\b.php");
  EXPECT_EQ(platform::LongPath("\\\\?\\C:\\work\\nul.php."), L"\\\\?\\C:\\work\\nul.php.");
}

}  // namespace
}  // namespace win32_wide_test
