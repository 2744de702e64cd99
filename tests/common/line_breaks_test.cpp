// The line-break rule, and the fast adjustment checked against the plain reference.
#include "platform/line_breaks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace common_line_breaks_test {
namespace {

using platform::AdjustLineBreaks;
using platform::AdjustLineBreaksReference;
using platform::LineBreakGrowth;

// Runs every kernel on `text` and checks each against the reference, and that each refuses, rather
// than overruns, an output one byte too small; a text with a NUL byte each kernel refuses as such,
// given room for any adjustment, and the reference leaves as it is.
void ExpectAllKernelsAgree(const std::string& text) {
  const std::string expected = AdjustLineBreaksReference(text);
  if (text.find('\0') != std::string::npos) {
    ASSERT_EQ(expected, text);
    for (const platform::LineBreakKernel& kernel : platform::LineBreakKernels()) {
      std::string out(2 * text.size() + 64, '\0');
      const platform::Adjusted adjusted = kernel.adjust(text, out.data(), out.size());
      ASSERT_EQ(adjusted.end, nullptr) << kernel.name << ", " << text.size() << " bytes with a NUL";
      ASSERT_TRUE(adjusted.nul) << kernel.name << ", " << text.size() << " bytes with a NUL";
    }
    return;
  }
  ASSERT_EQ(LineBreakGrowth(text), expected.size() - text.size());
  for (const platform::LineBreakKernel& kernel : platform::LineBreakKernels()) {
    std::string out(expected.size(), '\0');
    const platform::Adjusted adjusted = kernel.adjust(text, out.data(), out.size());
    ASSERT_EQ(adjusted.end, out.data() + out.size()) << kernel.name << ", " << text.size() << " bytes";
    ASSERT_FALSE(adjusted.nul) << kernel.name;
    ASSERT_EQ(out, expected) << kernel.name << ", " << text.size() << " bytes";
    if (!expected.empty()) {
      std::string short_by_one(expected.size() - 1, '\0');
      const platform::Adjusted cut = kernel.adjust(text, short_by_one.data(), short_by_one.size());
      ASSERT_EQ(cut.end, nullptr) << kernel.name;
      ASSERT_FALSE(cut.nul) << kernel.name;
    }
  }
}

struct Case {
  const char* name;
  std::string in, out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LineBreakRule : public ::testing::TestWithParam<Case> {};

TEST_P(LineBreakRule, BothFormsAgreeWithTheRule) {
  const Case& c = GetParam();
  EXPECT_EQ(AdjustLineBreaksReference(c.in), c.out);
  EXPECT_EQ(AdjustLineBreaks(c.in), c.out);
  ExpectAllKernelsAgree(c.in);
}

using namespace std::string_literals;

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakRule,
    ::testing::Values(Case{"LfAlone", "a\nb", "a\r\nb"}, Case{"CrAlone", "a\rb", "a\r\nb"},
                      Case{"CrLfStays", "a\r\nb\r\n", "a\r\nb\r\n"}, Case{"LfCr", "\n\r", "\r\n\r\n"},
                      Case{"CrCrLf", "\r\r\n", "\r\n\r\n"}, Case{"TrailingLf", "a\n", "a\r\n"},
                      Case{"TrailingCr", "a\r", "a\r\n"}, Case{"NoBreak", "last line", "last line"},
                      Case{"Empty", "", ""}, Case{"OnlyBreaks", "\n\n\n", "\r\n\r\n\r\n"},
                      Case{"BlanksAndEmptyLines", "  \n\n  x", "  \r\n\r\n  x"},
                      // A NUL byte anywhere makes the bytes no 8-bit text, which stays as it is: in the
                      // first block, in a later one, in the tail after the last whole block, alone.
                      Case{"NulFirst", "\0"s + Repeat("line\n", 40), "\0"s + Repeat("line\n", 40)},
                      Case{"NulInABlock", Repeat("line\n", 20) + "\0"s + Repeat("line\n", 20),
                           Repeat("line\n", 20) + "\0"s + Repeat("line\n", 20)},
                      Case{"NulLast", Repeat("line\n", 40) + "\0"s, Repeat("line\n", 40) + "\0"s},
                      Case{"NulAmongBreaks", "a\0b\nc"s, "a\0b\nc"s},
                      Case{"NulAlone", "\0"s, "\0"s},
                      // UTF-16: each break's 0D 00 0A 00 would become 0D 0A 00 0D 0A 00.
                      Case{"Utf16Le", "\xFF\xFE" "a\0\r\0\n\0"s, "\xFF\xFE" "a\0\r\0\n\0"s},
                      // UTF-8 and bytes that are not valid UTF-8 pass through untouched.
                      Case{"EightBit", "gr\xC3\xBC\xC3\x9F\n\xFF\xFE\r", "gr\xC3\xBC\xC3\x9F\r\n\xFF\xFE\r\n"},
                      // Dense breaks past the fast counter's first round of 255 blocks (4,080 bytes),
                      // where a count that is short by one block would cut the text.
                      Case{"DenseLf", Repeat("\n", 4112), Repeat("\r\n", 4112)},
                      Case{"DenseCr", Repeat("\r", 4113), Repeat("\r\n", 4113)},
                      Case{"DenseCrLfLf", Repeat("\r\n\n", 1371), Repeat("\r\n\r\n", 1371)},
                      Case{"DenseLfOver64KiB", Repeat("\n", 65536), Repeat("\r\n", 65536)}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs made mostly of CR and LF, so that breaks fall at every offset of a 16- and 64-byte block.
std::string RandomText(std::mt19937& rng, std::size_t size) {
  static const char kAlphabet[] = {'\r', '\n', '\r', '\n', 'a', ' ', '\x01', '\xC3'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  std::string text(size, ' ');
  for (char& c : text) c = kAlphabet[pick(rng)];
  return text;
}

// Each text once as it is, and once with a NUL at a place of its own, among its breaks or not.
TEST(LineBreakFastForm, MatchesTheReferenceOnEveryShortLength) {
  std::mt19937 rng(20261215);
  for (std::size_t size = 0; size <= 300; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::string text = RandomText(rng, size);
      ExpectAllKernelsAgree(text);
      if (size == 0) continue;
      text[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)] = '\0';
      ExpectAllKernelsAgree(text);
    }
  }
}

// A NUL at every offset of texts with breaks in every block or none, so that each place in a block
// and in the tail is met by each form.
TEST(LineBreakFastForm, FindsANulAtEveryOffset) {
  std::mt19937 rng(5);
  for (const std::string& text : {std::string(100, 'x'), RandomText(rng, 100)}) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string with_nul = text;
      with_nul[at] = '\0';
      ExpectAllKernelsAgree(with_nul);
    }
  }
}

TEST(LineBreakFastForm, MatchesTheReferenceOnLargeBuffers) {
  std::mt19937 rng(7);
  for (std::size_t size : {std::size_t{1} << 16, (std::size_t{1} << 20) + 13}) {
    // Sparse breaks take the block-skipping paths; dense ones the byte-by-byte ones.
    std::string sparse(size, 'x');
    std::uniform_int_distribution<std::size_t> at(0, size - 1);
    for (int k = 0; k < 2000; ++k) sparse[at(rng)] = (k % 3 == 0) ? '\r' : '\n';
    ExpectAllKernelsAgree(sparse);
    ExpectAllKernelsAgree(RandomText(rng, size));
    sparse[at(rng)] = '\0';  // far into a text that the fast forms take a block at a time
    ExpectAllKernelsAgree(sparse);
  }
}

TEST(LineBreakFastForm, PairsSplitAcrossBlockBoundaries) {
  for (std::size_t at : {15, 16, 31, 47, 63, 64, 127, 128}) {
    std::string text(200, 'x');
    text[at] = '\r';
    text[at + 1] = '\n';
    EXPECT_EQ(AdjustLineBreaks(text), text) << "CR LF at " << at;
    ExpectAllKernelsAgree(text);
    text[at + 1] = 'y';
    ExpectAllKernelsAgree(text);  // a lone CR
    text[at] = 'x';
    text[at + 1] = '\n';
    ExpectAllKernelsAgree(text);  // a lone LF
  }
}

}  // namespace
}  // namespace common_line_breaks_test
