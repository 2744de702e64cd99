// What the window tells of the files a walk left since they are not text.
#include "shell/left_files.h"

#include <gtest/gtest.h>

#include <string>

namespace common_left_files_test {
namespace {

constexpr char kOne[] =
    "1 file was left as it was: it holds a zero byte, so it is not a text file (it may be a picture, an archive "
    "or UTF-16 text), and changing its line breaks would damage it.\n";
constexpr char kWhy[] =
    " files were left as they were: each holds a zero byte, so they are not text files (they may be pictures, "
    "archives or UTF-16 text), and changing their line breaks would damage them.\n";

shell::LeftFiles Left(std::size_t count) {
  shell::LeftFiles left;
  for (std::size_t i = 0; i < count; ++i) left.Add("f" + std::to_string(i));
  return left;
}

std::string Listed(std::size_t named) {
  std::string list;
  for (std::size_t i = 0; i < named; ++i) list += "\nf" + std::to_string(i);
  return list;
}

TEST(LeftFilesText, SaysHowManyAndWhyAndNamesTheFirstTen) {
  EXPECT_EQ(shell::LeftFilesText(Left(1)), kOne + Listed(1));
  EXPECT_EQ(shell::LeftFilesText(Left(2)), "2" + std::string(kWhy) + Listed(2));
  EXPECT_EQ(shell::LeftFilesText(Left(10)), "10" + std::string(kWhy) + Listed(10)) << "all named, none more";
  EXPECT_EQ(shell::LeftFilesText(Left(11)), "11" + std::string(kWhy) + Listed(10) + "\nand 1 more.");
  EXPECT_EQ(shell::LeftFilesText(Left(1234)), "1,234" + std::string(kWhy) + Listed(10) + "\nand 1,224 more.");
}

TEST(LeftFilesText, KeepsOnlyTheNamedPathsAndShowsNoControlCharacter) {
  shell::LeftFiles left = Left(5000);
  EXPECT_EQ(left.count, 5000u);
  EXPECT_EQ(left.named.size(), shell::LeftFiles::kNamed);
  shell::LeftFiles odd;
  odd.Add("a\nand 0 more.\x7F\tb\xC3\xA4.php");
  EXPECT_EQ(shell::LeftFilesText(odd), kOne + std::string("\na?and 0 more.??b\xC3\xA4.php"));
}

}  // namespace
}  // namespace common_left_files_test
