// The walk over a real folder tree, the same on every system: which files reach the rewrite, in which
// order, and where a failure leaves it.
#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "platform/exceptions.h"
#include "platform/file_read.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/line_breaks.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "tests/support/support.h"

namespace common_folder_walk_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;
using Paths = std::vector<std::string>;

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

void Walk(const test::TempTree& tree, const std::string& ending) { test::Walk(tree.Root(), ending); }

using namespace std::string_literals;

// The field holds the text of the file rewritten last, so what it holds each time the walk asks for
// the ending tells which files were rewritten before each test, and in which order.
TEST(WalkOrder, FilesOfAFolderComeBeforeItsFoldersDepthFirstEachByName) {
  test::TempTree tree;
  const auto file = [&](const std::string& name) { tree.File(name, name + "\n"); };
  const auto rewritten = [](const std::string& name) { return name + "\r\n"; };
  file("a.php");
  file("b.txt");
  file("B.php");  // by its bytes: before "a.php", whatever the file system's own order
  tree.Folder("sub");
  file("sub/c.php");
  tree.Folder("sub/inner");
  file("sub/inner/f.php");
  file("sub/z.php");
  tree.Folder("x");
  file("x/d.php");
  // A folder whose name sorts before a file's still comes after it.
  tree.Folder("aaa");
  file("aaa/e.php");
  file("zzz.php");
  tree.Folder("empty");

  TStrings lines;
  Paths seen;
  WalkFolder(tree.Root(), faAnyFile, WalkHost{[&] {
                                                seen.emplace_back(lines.Text());
                                                return std::string("php");
                                              },
                                              lines});
  seen.emplace_back(lines.Text());

  EXPECT_EQ(seen, (Paths{"", rewritten("B.php"), rewritten("a.php"), rewritten("a.php") /* b.txt tested */,
                         rewritten("zzz.php"), rewritten("aaa/e.php"), rewritten("sub/c.php"),
                         rewritten("sub/z.php"), rewritten("sub/inner/f.php"), rewritten("x/d.php")}))
      << "one entry for each file tested, and the last rewritten at the end";
  EXPECT_EQ(tree.Read("b.txt"), "b.txt\n");
}

struct Selection {
  const char* name;
  std::string ending;
  Paths selected;
};

void PrintTo(const Selection& s, std::ostream* os) { *os << '"' << s.ending << '"'; }

class WalkSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(WalkSelection, SelectsByTheLastThreeCharactersOfThePath) {
  // No two names differ in case alone, so that the tree is the same where names are not case-sensitive.
  const Paths all = {"index.php", "myphp", "LOUD.PHP", "a.php5", "xphp/inner.php", "xphp/inner.txt",
                     "Straßen", ".php", "php", "日本語.テキスト", "smile.😀😀😀", "max😀"};
  test::TempTree tree;
  tree.Folder("xphp");
  for (const std::string& name : all) tree.File(name, kOld);
  Walk(tree, GetParam().ending);
  for (const std::string& name : all) {
    const bool selected = std::find(GetParam().selected.begin(), GetParam().selected.end(), name) !=
                          GetParam().selected.end();
    EXPECT_EQ(tree.Read(name), selected ? kNew : kOld) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WalkSelection,
    ::testing::Values(Selection{"Php", "php", {"index.php", "myphp", "xphp/inner.php", ".php", "php"}},
                      Selection{"UpperCase", "PHP", {"LOUD.PHP"}}, Selection{"NoDotNeeded", "hp5", {"a.php5"}},
                      Selection{"ThreeCharactersFourBytes", "ßen", {"Straßen"}},
                      Selection{"ThreeCharactersNineBytes", "キスト", {"日本語.テキスト"}},
                      Selection{"ThreeCharactersTwelveBytes", "😀😀😀", {"smile.😀😀😀"}},
                      Selection{"TooShort", "ph", {}}, Selection{"TooLong", "phps", {}},
                      // Three bytes, or three UTF-16 units, are not three characters.
                      Selection{"OneCharacterOfThreeBytes", "ト", {}},
                      Selection{"TwoCharactersOfThreeUtf16Units", "x😀", {}}, Selection{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names that no ANSI code page holds: a walk that took names through one would open other files, or
// none.
TEST(WalkNames, NamesOutsideEveryCodePageAreRewritten) {
  test::TempTree tree;
  const Paths names = {"日本語.php", "ファイル名.php", "😀.php", "a😀b.php", "한국어.php", "Ελληνικά.php",
                       "Ω≈ç√∫.php"};
  for (const std::string& name : names) tree.File(name, kOld);
  tree.Folder("フォルダ😀");
  tree.File("フォルダ😀/中.php", kOld);
  tree.File("フォルダ😀/中.txt", kOld);

  EXPECT_NO_THROW(Walk(tree, "php"));

  for (const std::string& name : names) EXPECT_EQ(tree.Read(name), kNew) << name;
  EXPECT_EQ(tree.Read("フォルダ😀/中.php"), kNew);
  EXPECT_EQ(tree.Read("フォルダ😀/中.txt"), kOld);
  Paths expected = names;
  expected.push_back("フォルダ😀");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FolderNames(tree.Root()), expected) << "every name kept, and nothing left beside them";
  EXPECT_EQ(test::FolderNames(tree.Path("フォルダ😀")), (Paths{"中.php", "中.txt"}));
}

TEST(WalkNames, FilesNamedLikeTheToolsOwnAreTheUsers) {
  test::TempTree tree;
  tree.File(".tavrolin-redo-notes.php", kOld);  // not a record's name: a file like any other
  tree.File(".tavrolin-redo-12345", "not a record\n");
  Walk(tree, "php");
  Walk(tree, "345");
  EXPECT_EQ(tree.Read(".tavrolin-redo-notes.php"), kNew);
  EXPECT_EQ(tree.Read(".tavrolin-redo-12345"), "not a record\n") << "neither removed nor rewritten";
}

std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// ASCII text in UTF-16 with its byte order mark, as Notepad, PowerShell and regedit write it.
std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// 101 lines of 13 bytes: 82 blocks of 16 bytes for the fast forms, and a tail.
const std::string kLongText = [] {
  std::string text;
  for (int i = 0; i < 101; ++i) text += "line of text\n";
  return text;
}();

// Files that are not 8-bit text, as trees hold them under any ending: each holds a NUL byte, and its
// 0A and 0D bytes are no line breaks.
const std::pair<const char*, std::string> kNotText[] = {
    {"b1-utf16le.php", Utf16("<?php\r\necho 1;\r\n", false)},
    {"b2-utf16be.php", Utf16("<?php\necho 1;\n", true)},
    // The signature and the header chunk of a PNG of one pixel.
    {"c-png.php", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R', 0x00,
                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
                         0x89})},
    // "<?php\necho 1;\n" as gzip -n makes it.
    {"d-gzip.php", Bytes({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xB3, 0xB1, 0x2F, 0xC8, 0x28, 0xE0,
                          0x4A, 0x4D, 0xCE, 0xC8, 0x57, 0x30, 0xB4, 0xE6, 0x02, 0x00, 0x78, 0xDE, 0xC7, 0x59, 0x0E,
                          0x00, 0x00, 0x00})},
    {"e1-nul-first.php", "\0"s + kLongText},
    {"e2-nul-middle.php", kLongText.substr(0, 656) + "\0"s + kLongText.substr(656)},
    {"e3-nul-last.php", kLongText + "\0"s},
};

// The file's status as the file layer looks at it for a change: which file it is, its size, links
// and times.
class Looked {
 public:
  explicit Looked(const std::string& path)
      : path_(path), folder_path_(platform::ExtractFilePath(path)), name_(path.substr(folder_path_.size())),
        folder_(platform::Folder::AtPath(folder_path_)), source_(std::in_place, platform::FileRef{folder_, name_, path_}) {}
  // Lets go of the file, keeping what was seen.
  platform::FileStatus Let() {
    const platform::FileStatus status = source_->Status();
    source_.reset();
    return status;
  }
  bool Matches(const platform::FileStatus& earlier) const { return source_->Matches(earlier); }

 private:
  std::string path_, folder_path_, name_;
  platform::Folder folder_;
  std::optional<platform::SourceFile> source_;
};

// Each is left as it was, byte for byte, the same file with the same times, and the walk goes on to
// the text files beside and after it, which are rewritten; the walk tells which it left, by their
// paths below its folder, and the field keeps the text of the file rewritten last.
TEST(WalkNotText, FilesWithANulByteAreLeftAsTheyWereAndTheWalkGoesOn) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  for (const auto& [name, bytes] : kNotText) tree.File(name, bytes);
  tree.File("f.php", kLongText);
  tree.Folder("sub");
  tree.File("sub/a.php", "sub\n");
  tree.File("sub/z-png.php", kNotText[2].second);
  Paths not_text;
  for (const auto& [name, bytes] : kNotText) not_text.push_back(name);
  not_text.push_back("sub/z-png.php");
  std::vector<platform::FileStatus> before;
  for (const std::string& name : not_text) before.push_back(Looked(tree.Path(name)).Let());

  TStrings lines;
  Paths left;
  int rewritten = 0;
  WalkFolder(tree.Root(), faAnyFile,
             WalkHost{[] { return std::string("php"); }, lines, {}, [&] { ++rewritten; },
                      [&](const std::string& below) { left.push_back(below); }});

  for (std::size_t i = 0; i < not_text.size(); ++i) {
    const std::string& name = not_text[i];
    EXPECT_EQ(tree.Read(name), i < std::size(kNotText) ? kNotText[i].second : kNotText[2].second) << name;
    EXPECT_TRUE(Looked(tree.Path(name)).Matches(before[i])) << name << ": the same file, untouched";
  }
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("f.php"), platform::AdjustLineBreaksReference(kLongText));
  EXPECT_EQ(tree.Read("sub/a.php"), "sub\r\n");
  EXPECT_EQ(rewritten, 3);
  Paths expected_left(not_text.begin(), not_text.end() - 1);
  expected_left.push_back("sub"s + platform::PathDelim + "z-png.php");
  EXPECT_EQ(left, expected_left);
  EXPECT_EQ(lines.Text(), "sub\r\n");
  Paths names = not_text;
  names.pop_back();
  names.insert(names.end(), {"a.php", "f.php", "sub"});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(test::FolderNames(tree.Root()), names) << "nothing made beside them";
}

// UTF-16 and UTF-32 text by its byte order mark: its breaks are two or four bytes, and a short text
// of one line without a Latin letter has no zero byte, while a unit of it may hold 0A or 0D.
const std::pair<const char*, std::string> kWide[] = {
    {"a-utf16le-shanghai.txt", Bytes({0xFF, 0xFE, 0x0A, 0x4E, 0x77, 0x6D})},  // 上海
    {"b-utf16le-emoji.txt", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x0A, 0xDE, 0x3D, 0xD8, 0x4D, 0xDC})},  // 😊👍
    {"c-utf16le-cr.txt", Bytes({0xFF, 0xFE, 0x0A, 0x0D})},  // ഊ, its unit 0D0A
    {"d-utf16be-shanghai.txt", Bytes({0xFE, 0xFF, 0x4E, 0x0A, 0x6D, 0x77})},
    {"e-utf16-mark-alone.txt", Bytes({0xFF, 0xFE})},
    {"f-utf16be-mark-alone.txt", Bytes({0xFE, 0xFF})},
    {"g-utf32le.txt", Bytes({0xFF, 0xFE, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00})},
    {"h-utf32be.txt", Bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x0A})},
};

// 8-bit texts that merely look like those, which are rewritten: a UTF-8 mark is 8-bit text's own.
const std::pair<const char*, std::string> kLikeWide[] = {
    {"i-utf8-mark.txt", Bytes({0xEF, 0xBB, 0xBF, 'a', 0x0A, 'b'})},
    {"j-mark-later.txt", Bytes({'a', 0x0A, 0xFF, 0xFE, 0x0A, 0x4E})},
    {"k-ff-alone.txt", Bytes({0xFF, 0x0A})},
    {"l-fe-ff-after-a-byte.txt", Bytes({0x20, 0xFE, 0xFF, 0x0D})},
};

// Each wide text is left as it was, the same file, and named as the files with a zero byte are; the
// 8-bit texts beside them are rewritten.
TEST(WalkNotText, TextsThatOpenWithAUtf16OrUtf32MarkAreLeftAsTheyWere) {
  test::TempTree tree;
  for (const auto& [name, bytes] : kWide) tree.File(name, bytes);
  for (const auto& [name, bytes] : kLikeWide) tree.File(name, bytes);
  std::vector<platform::FileStatus> before;
  for (const auto& [name, bytes] : kWide) before.push_back(Looked(tree.Path(name)).Let());

  TStrings lines;
  Paths left;
  WalkFolder(tree.Root(), faAnyFile,
             WalkHost{[] { return std::string("txt"); }, lines, {}, {},
                      [&](const std::string& below) { left.push_back(below); }});

  Paths expected_left;
  for (std::size_t i = 0; i < std::size(kWide); ++i) {
    const auto& [name, bytes] = kWide[i];
    EXPECT_EQ(tree.Read(name), bytes) << name;
    EXPECT_TRUE(Looked(tree.Path(name)).Matches(before[i])) << name << ": the same file, untouched";
    expected_left.push_back(name);
  }
  EXPECT_EQ(left, expected_left);
  for (const auto& [name, bytes] : kLikeWide) EXPECT_EQ(tree.Read(name), platform::AdjustLineBreaksReference(bytes)) << name;
  EXPECT_EQ(lines.Text(), platform::AdjustLineBreaksReference(std::prev(std::end(kLikeWide))->second));
}

TEST(WalkFailure, TheFirstFailureEndsTheWalkOnEveryLevel) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::MakeReadOnly(tree.Path("b.php"));
  tree.File("c.php", kOld);
  tree.Folder("sub");
  tree.File("sub/d.php", kOld);
  try {
    Walk(tree, "php");
    FAIL() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path("b.php"), test::kCodes.read_only));
  }
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("b.php"), kOld);
  EXPECT_EQ(tree.Read("c.php"), kOld);
  EXPECT_EQ(tree.Read("sub/d.php"), kOld);
}

TEST(WalkFailure, AFailureDeepDownLeavesTheFoldersAboveItToo) {
  test::TempTree tree;
  tree.Folder("a");
  tree.Folder("a/b");
  tree.File("a/b/bad.php", kOld);
  test::MakeReadOnly(tree.Path("a/b/bad.php"));
  tree.File("a/b/next.php", kOld);
  tree.Folder("c");
  tree.File("c/later.php", kOld);
  EXPECT_THROW(Walk(tree, "php"), platform::EFCreateError);
  EXPECT_EQ(tree.Read("a/b/next.php"), kOld);
  EXPECT_EQ(tree.Read("c/later.php"), kOld);
}

// A stop asked for while a file is rewritten ends the walk once that file is done, on every level:
// the files before it are new, the files after it old, and the count tells each rewritten file.
TEST(WalkStop, EndsTheWalkAfterTheCurrentFileOnEveryLevel) {
  test::TempTree tree;
  tree.Folder("a");
  tree.File("a/1.php", kOld);
  tree.File("a/2.php", kOld);
  tree.File("a/3.php", kOld);
  tree.File("a/skip.txt", kOld);
  tree.File("b.php", kOld);
  tree.Folder("c");
  tree.File("c/4.php", kOld);
  std::stop_source stop;
  TStrings lines;
  int rewritten = 0;
  WalkFolder(tree.Root(), faAnyFile,
             WalkHost{[] { return std::string("php"); }, lines, stop.get_token(), [&] {
                        // Asked during the second file of the walk, which is a/1.php after b.php.
                        if (++rewritten == 2) stop.request_stop();
                      }});
  EXPECT_EQ(rewritten, 2);
  EXPECT_EQ(tree.Read("b.php"), kNew);
  EXPECT_EQ(tree.Read("a/1.php"), kNew);
  EXPECT_EQ(tree.Read("a/2.php"), kOld);
  EXPECT_EQ(tree.Read("a/3.php"), kOld);
  EXPECT_EQ(tree.Read("c/4.php"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Paths{"a", "b.php", "c"})) << "no temporary behind";
}

TEST(WalkFolders, AFolderThatIsNotThereIsPassedOverSilently) {
  test::TempTree tree;
  TStrings lines;
  lines.SetText("earlier");
  int asked = 0;
  EXPECT_NO_THROW(WalkFolder(tree.Path("gone/"), faAnyFile, WalkHost{[&] {
                                                                        ++asked;
                                                                        return std::string("php");
                                                                      },
                                                                      lines}));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(lines.Text(), "earlier");
}

}  // namespace
}  // namespace common_folder_walk_test
