// A file too large for the field goes from the file into its replacement in pieces, the same on every
// system: where the pieces are cut never changes the result, a NUL or a text over the capacity met
// in a late piece leaves the file as it was, and a write in place goes through its record in pieces
// too, with no order of calls that a power cut could lose its text by and none that a failed call
// leaves unfinished. The pieces are a few bytes here, so that small files are cut many times.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/find_file.h"
#include "platform/line_breaks.h"
#include "platform/paths.h"
#include "platform/redo_record.h"
#include "platform/text_lines.h"
#include "tests/support/power_cut.h"
#include "tests/support/support.h"

namespace common_streamed_rewrite_test {
namespace {

using platform::AdjustLineBreaksReference;
using platform::TStrings;
using Names = std::vector<std::string>;
using namespace std::string_literals;

// Every file of more than no bytes is streamed, in pieces of `piece` bytes, its record noting its
// progress every `note_every`.
TStrings Streamed(std::size_t piece, std::uint64_t note_every = 16, std::size_t capacity = TStrings::kDefaultCapacity) {
  return TStrings(capacity, platform::Streaming{0, platform::Pieces{piece, note_every}});
}

// `text` cut into pieces of the sizes `sizes` gives in turn, adjusted piece by piece; "NUL" where the
// stream met one.
std::string StreamAdjusted(std::string_view text, const std::function<std::size_t()>& sizes) {
  platform::LineBreakStream stream;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view piece = text.substr(at, std::max<std::size_t>(1, sizes()));
    at += piece.size();
    std::string room(platform::LineBreakStream::Room(piece.size()), '\0');
    const char* end = stream.Next(piece, room.data());
    if (end == nullptr) return "NUL";
    out.append(room.data(), static_cast<std::size_t>(end - room.data()));
  }
  std::string room(platform::LineBreakStream::Room(0), '\0');
  out.append(room.data(), static_cast<std::size_t>(stream.End(room.data()) - room.data()));
  return out;
}

// Texts of the bytes that matter at a piece's edge, many breaks among them.
std::string RandomText(std::mt19937& rng, std::size_t size, bool with_nul) {
  static constexpr char kBytes[] = {'\r', '\n', '\r', '\n', 'a', 'b', '\xE4', ' '};
  std::string text(size, 'x');
  for (char& c : text) c = kBytes[std::uniform_int_distribution<int>(0, 7)(rng)];
  if (with_nul && size > 0) text[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)] = '\0';
  return text;
}

TEST(LineBreakStream, ComesToTheReferenceWhereverThePiecesAreCut) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    const bool with_nul = round % 5 == 4;
    // Lengths past the kernel's blocks of 16, so that its fast path meets the edges too.
    const std::string text = RandomText(rng, std::uniform_int_distribution<std::size_t>(0, 300)(rng), with_nul);
    const std::string expected = text.find('\0') != std::string::npos ? "NUL" : AdjustLineBreaksReference(text);
    for (std::size_t piece = 1; piece <= 40; ++piece) {
      ASSERT_EQ(StreamAdjusted(text, [&] { return piece; }), expected) << "round " << round << ", pieces of " << piece;
    }
    std::uniform_int_distribution<std::size_t> any(1, 70);
    ASSERT_EQ(StreamAdjusted(text, [&] { return any(rng); }), expected) << "round " << round << ", pieces of any size";
  }
}

// The route a file takes: through a temporary, or in place through a record, as a file of two names.
enum class Route { kTemporary, kInPlace };

std::string Describe(Route route) { return route == Route::kTemporary ? "through a temporary" : "in place"; }

void MakeFile(const test::TempTree& tree, Route route, const std::string& bytes) {
  tree.File("a.php", bytes);
  if (route == Route::kInPlace) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
}

Names NamesOf(Route route) { return route == Route::kTemporary ? Names{"a.php"} : Names{"a.php", "b.txt"}; }

// Pieces whose edges fall between a CR and its LF, right after a lone one, or onto a NUL.
TEST(StreamedRewrite, ThePiecesEdgesNeverChangeTheResult) {
  const struct {
    std::string text;
    std::size_t piece;
  } cases[] = {
      {"a\r\nb", 2},          // CR ends a piece, its LF begins the next
      {"a\r\rb", 2},          // CR ends a piece, another CR begins the next
      {"a\r", 2},             // the last piece ends in a lone CR
      {"ab\r", 3},            // the CR alone in the last piece... of its own
      {"\r\n\r\n\r\n", 1},    // every byte a piece
      {"\n\r\n\r", 1},
      {"\r\r\n\r", 2},
      {"a\n\r\nb", 2},        // LF ends a piece, CR LF across the next edge
      {"\nab", 1},            // LF first in the file
      {"abcdefghijklmnopq\r\nrs", 18},  // CR at the end of a piece longer than the kernel's block
      {"abcdefghijklmnop\r\n", 16},
      {std::string(40, '\r') + std::string(40, '\n'), 7},
  };
  for (const Route route : {Route::kTemporary, Route::kInPlace}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.text) + " in pieces of " + std::to_string(c.piece) + ", " + Describe(route));
      test::TempTree tree;
      MakeFile(tree, route, c.text);
      TStrings lines = Streamed(c.piece, 3);
      lines.SetText("earlier");
      EXPECT_TRUE(files::RewriteLineBreaks(tree.Path("a.php"), lines));
      EXPECT_EQ(tree.Read("a.php"), AdjustLineBreaksReference(c.text));
      if (route == Route::kInPlace) {
        EXPECT_EQ(tree.Read("b.txt"), AdjustLineBreaksReference(c.text));
      }
      EXPECT_EQ(test::FolderNames(tree.Root()), NamesOf(route));
      EXPECT_EQ(lines.Text(), "") << "the field holds no text of a file streamed through it";
    }
  }
}

TEST(StreamedRewrite, RandomFilesComeOutAsTheReferenceSaysInPiecesOfAnySize) {
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    const Route route = round % 2 == 0 ? Route::kTemporary : Route::kInPlace;
    const std::string text = RandomText(rng, std::uniform_int_distribution<std::size_t>(1, 3000)(rng), false);
    const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 100)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(piece) + ", " + Describe(route));
    test::TempTree tree;
    MakeFile(tree, route, text);
    TStrings lines = Streamed(piece, std::uniform_int_distribution<std::uint64_t>(1, 500)(rng));
    ASSERT_TRUE(files::RewriteLineBreaks(tree.Path("a.php"), lines));
    ASSERT_EQ(tree.Read("a.php"), AdjustLineBreaksReference(text));
    ASSERT_EQ(test::FolderNames(tree.Root()), NamesOf(route));
  }
}

// What a file is before and after a rewrite that must leave it alone.
struct Kept {
  std::string bytes;
  platform::FileId id;
  Names folder;
};

Kept Look(const test::TempTree& tree) { return {tree.Read("a.php"), test::IdOf(tree.Path("a.php")), test::FolderNames(tree.Root())}; }

void ExpectKept(const Kept& before, const test::TempTree& tree) {
  const Kept now = Look(tree);
  EXPECT_EQ(now.bytes, before.bytes);
  EXPECT_EQ(now.id, before.id);
  EXPECT_EQ(now.folder, before.folder) << "nothing of the rewrite's is left beside it";
}

// The text, many pieces long, of which only the last piece tells.
std::string LongText(const std::string& tail) {
  std::string text;
  for (int line = 0; line < 50; ++line) text += "line " + std::to_string(line) + "\r\n";
  return text + tail;
}

TEST(StreamedRewrite, ANulInTheLastPieceLeavesTheFileAsItWas) {
  for (const Route route : {Route::kTemporary, Route::kInPlace}) {
    SCOPED_TRACE(Describe(route));
    test::TempTree tree;
    MakeFile(tree, route, LongText("end\n\0"s));
    const Kept before = Look(tree);
    TStrings lines = Streamed(8);
    lines.SetText("earlier");
    const platform::Folder folder = platform::Folder::AtPath(tree.Root());
    const std::string name = "a.php", path = tree.Path(name);
    EXPECT_EQ(files::RewriteLineBreaks(platform::FileRef{folder, name, path}, lines), files::Rewrite::kNotText);
    ExpectKept(before, tree);
    EXPECT_EQ(lines.Text(), "earlier");
  }
}

// A UTF-16 or UTF-32 text is told by its mark, also where the mark is cut between pieces, and is left
// as it was; the texts that merely hold such bytes, or a UTF-8 mark, are rewritten.
TEST(StreamedRewrite, ATextThatOpensWithAUtf16OrUtf32MarkIsLeftAsItWas) {
  const struct {
    std::string text;
    bool wide;
  } cases[] = {
      {"\xFF\xFE\x0A\x4E\x77\x6D", true},  // 上海 in UTF-16 LE
      {"\xFE\xFF\x4E\x0A\x6D\x77", true},  // and BE
      {"\xFF\xFE\x3D\xD8\x0A\xDE\x3D\xD8\x4D\xDC", true},
      {"\xFF\xFE", true},
      {"\xFE\xFF", true},
      {"\xFF\xFE\0\0\x0A\0\0\0"s, true},
      {"\0\0\xFE\xFF\0\0\0\x0A"s, true},
      {"\xEF\xBB\xBF" "a\nb", false},
      {"a\n\xFF\xFE\x0A\x4E", false},
      {"\xFF\n\xFE", false},
      {" \xFE\xFF\r", false},
  };
  for (const Route route : {Route::kTemporary, Route::kInPlace}) {
    for (const auto& c : cases) {
      for (std::size_t piece : {1, 2, 3, 64}) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " in pieces of " + std::to_string(piece) + ", " + Describe(route));
        test::TempTree tree;
        MakeFile(tree, route, c.text);
        const Kept before = Look(tree);
        TStrings lines = Streamed(piece);
        lines.SetText("earlier");
        const platform::Folder folder = platform::Folder::AtPath(tree.Root());
        const std::string name = "a.php", path = tree.Path(name);
        const files::Rewrite done = files::RewriteLineBreaks(platform::FileRef{folder, name, path}, lines);
        if (c.wide) {
          EXPECT_EQ(done, files::Rewrite::kNotText);
          ExpectKept(before, tree);
          EXPECT_EQ(lines.Text(), "earlier");
        } else {
          EXPECT_EQ(done, files::Rewrite::kRewritten);
          EXPECT_EQ(tree.Read("a.php"), AdjustLineBreaksReference(c.text));
        }
      }
    }
  }
}

TEST(StreamedRewrite, ATextOverTheCapacityInTheLastPieceFailsAndLeavesTheFileAsItWas) {
  for (const Route route : {Route::kTemporary, Route::kInPlace}) {
    SCOPED_TRACE(Describe(route));
    const std::string text = LongText("\n\n\n\n");
    test::TempTree tree;
    MakeFile(tree, route, text);
    const Kept before = Look(tree);
    // The file fits; its adjusted text, grown only by its last piece's breaks, is one byte over.
    TStrings lines = Streamed(8, 16, AdjustLineBreaksReference(text).size() - 1);
    lines.SetText("earlier");
    EXPECT_THROW(files::RewriteLineBreaks(tree.Path("a.php"), lines), platform::EInvalidOperation);
    ExpectKept(before, tree);
    EXPECT_EQ(lines.Text(), "earlier");
  }
}

// The walk of a tree with streamed lines: a file through a temporary and one in place, both many
// pieces and several of the record's notes long.
constexpr char kOldTail[] = "one\ntwo\rthree\r\n";
const Names kFiles = {"a.php", "b.php", "b.txt"};

std::string OldText() { return LongText(kOldTail); }
std::string NewText() { return AdjustLineBreaksReference(OldText()); }

void MakeTree(const test::TempTree& tree) {
  tree.File("a.php", OldText());
  tree.File("b.php", OldText());
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
}

void StreamedWalk(const test::TempTree& tree) {
  TStrings lines = Streamed(64, 200);
  files::WalkFolder(tree.Root(), platform::faAnyFile, files::WalkHost{[] { return "php"s; }, lines});
}

TEST(StreamedWalk, NoFileCanLoseItsTextToAPowerCut) {
  using platform::file_calls::Call;
  using platform::file_calls::HandleId;
  test::TempTree tree;
  MakeTree(tree);
  // NTFS keeps a file's names with the file itself.
  test::PowerCutModel model({tree.Root()}, platform::PathDelim == '\\');
  {
    const platform::file_calls::ScopedHook hook(
        [&](Call call, std::string_view name, HandleId handle) { return model.Seen(call, name, handle, {}); });
    StreamedWalk(tree);
  }
  EXPECT_EQ(model.Finish(), Names{});
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), NewText()) << name;
}

TEST(StreamedWalk, EveryCallThatFailsLeavesWhatTheNextWalkFinishes) {
  using platform::file_calls::Call;
  using platform::file_calls::Outcome;
  test::TempTree counted;
  MakeTree(counted);
  const int calls = test::CallsOf([&] { StreamedWalk(counted); });
  ASSERT_GT(calls, 40);
  for (int n = 1; n <= calls; ++n) {
    const std::string when = "call " + std::to_string(n) + " failed";
    test::TempTree tree;
    MakeTree(tree);
    bool done = true;
    {
      std::atomic<int> seen = 0;  // over all of the walk's threads
      // A disk's fault, EIO or ERROR_WRITE_FAULT, as the systems' own sweeps fail calls with.
      const int fault = platform::PathDelim == '\\' ? 29 : 5;
      const platform::file_calls::ScopedHook hook(
          [&](Call, std::string_view) { return ++seen == n ? Outcome{fault} : Outcome{}; });
      try {
        StreamedWalk(tree);
      } catch (const platform::Exception&) {
        done = false;
      }
    }
    for (const std::string& name : kFiles) {
      const std::string text = tree.Read(name);
      if (done) {
        EXPECT_EQ(text, NewText()) << name << ", " << when << ", a walk that said Done";
      }
      // a.php goes through a temporary: old or new, never half; b.php, written in place, its record
      // finishes.
      if (name == "a.php") {
        EXPECT_TRUE(text == OldText() || text == NewText()) << name << ", " << when;
      }
    }
    EXPECT_NO_THROW(StreamedWalk(tree)) << when << ": the next walk";
    for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), NewText()) << name << ", " << when << ", then the next walk";
    EXPECT_EQ(test::IdOf(tree.Path("b.php")), test::IdOf(tree.Path("b.txt"))) << when;
    // Where the old file's removal failed after a walk that said Done, it stays under a temporary's
    // name, as Windows' replace left it; nothing tells it from a copy kept for the user.
    Names left = test::FolderNames(tree.Root());
    std::erase_if(left, [&](const std::string& name) { return done && platform::IsTemporaryName(name); });
    EXPECT_EQ(left, kFiles) << when;
  }
}

}  // namespace
}  // namespace common_streamed_rewrite_test
