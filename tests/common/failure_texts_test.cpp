// The words of each failure, byte for byte as the users of this tool have always read them, with the
// value each failure carries beside them. Every other test asks a failure's value; this one asks its
// text on purpose.
#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/system_error.h"
#include "tests/support/support.h"

namespace common_failure_texts_test {
namespace {

using platform::FailureKind;
using platform::SysErrorMessage;

TEST(FailureTexts, AreTheWordsUsersHaveAlwaysSeen) {
  // A path with a blank, a quote and a byte above 127, as it stands in the message.
  const test::TempTree tree;
  const std::string path = tree.Path("ä \"b\".php");
  const int code = test::kCodes.read_only;
  const struct {
    const char* what;
    platform::Exception failure;
    std::string message;
    platform::Failure value;
    std::string below;  // the path the failure box shows below the message
  } cases[] = {
      {"open", platform::FileOpenError(path, code),
       "Datei " + path + " kann nicht geöffnet werden. " + SysErrorMessage(code), {FailureKind::kOpen, path, code}, ""},
      {"create", platform::FileCreateError(path, code),
       "Datei \"" + path + "\" kann nicht erstellt werden. " + SysErrorMessage(code), {FailureKind::kCreate, path, code},
       ""},
      {"in use", platform::FileInUseError(path),
       "Datei " + path + " kann nicht geöffnet werden. " + SysErrorMessage(test::kCodes.in_use),
       {FailureKind::kInUse, path, test::kCodes.in_use}, ""},
      {"changed", platform::FileChangedError(path),
       "Datei " + path + " kann nicht geöffnet werden. " + SysErrorMessage(test::kCodes.changed),
       {FailureKind::kChanged, path, test::kCodes.changed}, ""},
      {"read", platform::StreamReadError(), "Stream-Lesefehler", {FailureKind::kRead, "", 0}, ""},
      {"write", platform::StreamWriteError(), "Stream-Schreibfehler", {FailureKind::kWrite, "", 0}, ""},
      {"capacity", platform::MemoCapacityError(), "Text überschreitet Memo-Kapazität", {FailureKind::kCapacity, "", 0},
       ""},
      {"memory", platform::OutOfMemoryError(path), SysErrorMessage(test::kCodes.out_of_memory),
       {FailureKind::kOutOfMemory, path, test::kCodes.out_of_memory}, path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure.Message(), c.message);
    EXPECT_EQ(c.failure.Value(), c.value);
    EXPECT_EQ(c.failure.PathBelow(), c.below);
    // The same failure, travelled as a value to where it leaves the file layer.
    try {
      platform::Raise(c.value);
    } catch (const platform::Exception& raised) {
      EXPECT_EQ(raised.Message(), c.message);
      EXPECT_EQ(raised.Value(), c.value);
      EXPECT_EQ(raised.PathBelow(), c.below);
    }
  }
}

// Whether the value is raised as a `Class`.
template <typename Class>
bool RaisedAs(const platform::Failure& value) {
  try {
    platform::Raise(value);
  } catch (const Class&) {
    return true;
  } catch (...) {
  }
  return false;
}

platform::Exception Raised(const platform::Failure& value) {
  try {
    platform::Raise(value);
  } catch (const platform::Exception& e) {
    return e;
  }
  return platform::Exception("not raised");
}

// A value raised at the edge of the file layer is of the class its kind has always had, and names
// its file below the message where the words name none.
TEST(FailureTexts, AValueIsRaisedInTheClassOfItsKind) {
  const test::TempTree tree;
  const std::string path = tree.Path("a.php");
  EXPECT_TRUE(RaisedAs<platform::EFOpenError>(test::OpenFailure(path, test::kCodes.not_found)));
  EXPECT_TRUE(RaisedAs<platform::EFOpenError>(test::InUseFailure(path, test::kCodes.in_use)));
  EXPECT_TRUE(RaisedAs<platform::EFOpenError>(test::ChangedFailure(path, test::kCodes.changed)));
  EXPECT_TRUE(RaisedAs<platform::EFCreateError>(test::CreateFailure(path, test::kCodes.read_only)));
  EXPECT_TRUE(RaisedAs<platform::EReadError>(test::ReadFailure(path)));
  EXPECT_TRUE(RaisedAs<platform::EWriteError>(test::WriteFailure(path)));
  EXPECT_TRUE(RaisedAs<platform::EInvalidOperation>(test::CapacityFailure(path)));
  EXPECT_TRUE(RaisedAs<platform::EOutOfMemory>(test::OutOfMemoryFailure(path)));
  EXPECT_EQ(Raised(test::WriteFailure(path)).Message(), "Stream-Schreibfehler");
  EXPECT_EQ(Raised(test::WriteFailure(path)).PathBelow(), path);
  EXPECT_EQ(Raised(test::CreateFailure(path, test::kCodes.read_only)).PathBelow(), "") << "the words name it";
}

// The system's text inside a message, as the system gives it less its trailing blanks, control
// characters and periods, so that the message can go on after it.
TEST(FailureTexts, TheSystemsTextLosesOnlyWhatWouldEndTheMessage) {
  for (const int code : {test::kCodes.not_found, test::kCodes.is_folder, test::kCodes.read_only,
                         test::kCodes.protected_file, test::kCodes.in_use, test::kCodes.changed,
                         test::kCodes.out_of_memory}) {
    SCOPED_TRACE(code);
    const std::string full = platform::SystemText(code);
    const std::string trimmed = SysErrorMessage(code);
    ASSERT_FALSE(trimmed.empty());
    EXPECT_EQ(full.substr(0, trimmed.size()), trimmed);
    for (const char c : full.substr(trimmed.size())) {
      EXPECT_TRUE(c == '.' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f) << static_cast<int>(c);
    }
    const unsigned char last = static_cast<unsigned char>(trimmed.back());
    EXPECT_TRUE(last > ' ' && last != '.' && last != 0x7f) << trimmed;
  }
}

}  // namespace
}  // namespace common_failure_texts_test
