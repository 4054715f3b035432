#include "platform/streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_io.h"

namespace quorvel::platform {
namespace {

using ::testing::ElementsAreArray;

// Every line until the first empty one (end of input).
std::vector<std::string> AllLines(Reader& reader) {
  std::vector<std::string> lines;
  for (;;) {
    Result<std::string> line = reader.ReadLine();
    EXPECT_TRUE(line.has_value());
    if (!line || line->empty()) return lines;
    lines.push_back(*line);
  }
}

struct LineCase {
  std::string name;
  std::string input;
  std::vector<std::string> lines;
};

const std::string kLong(LineReader::kBufferSize * 2 + 17, 'x');

const LineCase kLineCases[] = {
    {"Empty", "", {}},
    {"OneLine", "yes\n", {"yes\n"}},
    {"NoFinalLineFeed", "yes", {"yes"}},
    {"CarriageReturnKept", "YES\r\nno\r\n", {"YES\r\n", "no\r\n"}},
    {"EmptyLines", "\n\nx", {"\n", "\n", "x"}},
    {"LoneCarriageReturnIsNoBreak", "a\rb\n", {"a\rb\n"}},
    {"LongerThanBuffer", kLong + "\nnext\n", {kLong + "\n", "next\n"}},
    {"LongLastLine", "a\n" + kLong, {"a\n", kLong}},
    {"BytesPassUnchanged", std::string("\0\xff\xc3\n", 4), {std::string("\0\xff\xc3\n", 4)}},
};

// Sources that deliver a byte at a time, a few, a buffer's worth, or all.
const std::size_t kBytesPerRead[] = {1, 3, LineReader::kBufferSize, SIZE_MAX};

class LineReaderTest : public ::testing::TestWithParam<std::tuple<LineCase, std::size_t>> {};

TEST_P(LineReaderTest, SplitsAfterEachLineFeed) {
  const auto& [c, chunk] = GetParam();
  LineReader reader(std::make_unique<StringSource>(c.input, chunk));
  EXPECT_THAT(AllLines(reader), ElementsAreArray(c.lines));
  // At the end it stays at the end.
  EXPECT_EQ(reader.ReadLine(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LineReaderTest,
                         ::testing::Combine(::testing::ValuesIn(kLineCases),
                                            ::testing::ValuesIn(kBytesPerRead)),
                         [](const auto& test) {
                           const std::size_t chunk = std::get<1>(test.param);
                           return std::get<0>(test.param).name + "_" +
                                  (chunk == SIZE_MAX ? std::string("All") : std::to_string(chunk));
                         });

TEST(LineReader, ReadErrorEndsTheLineWhereItStands) {
  auto source = std::make_unique<StringSource>("first\npart", 2);
  source->FailAtEnd();
  LineReader reader(std::move(source));
  EXPECT_EQ(reader.ReadLine(), "first\n");
  EXPECT_EQ(reader.ReadLine(), "part");
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(LineReader, AnInterruptFailsTheLineAndDropsWhatWasTyped) {
  auto source = std::make_unique<StringSource>("first\npart", 2);
  source->InterruptAtEnd();
  LineReader reader(std::move(source));
  EXPECT_EQ(reader.ReadLine(), "first\n");
  const Result<std::string> interrupted = reader.ReadLine();
  ASSERT_FALSE(interrupted.has_value());
  EXPECT_TRUE(interrupted.error().Is<ErrInterrupted>());
}

// So that a line of any length can be read without being kept.
TEST(LineReader, HandsALongLineOverInPiecesNoLargerThanItsBuffer) {
  LineReader reader(std::make_unique<StringSource>(kLong + "\nnext\n"));
  std::string line;
  std::size_t largest = 0;
  const Status read = reader.ReadLineInPieces([&](std::string_view piece) {
    line += piece;
    largest = std::max(largest, piece.size());
  });
  EXPECT_TRUE(read.has_value());
  EXPECT_EQ(line, kLong + "\n");
  EXPECT_LE(largest, LineReader::kBufferSize);
  EXPECT_EQ(reader.ReadLine(), "next\n");
}

TEST(ToConsoleText, AnyTextConverts) {
  struct Case {
    std::string utf8;
    std::u16string units;
  };
  const Case cases[] = {
      {"", u""},
      {"Ünïcødé", u"Ünïcødé"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {std::string("a\0b\0", 4), std::u16string(u"a\0b\0", 4)},
      {"bad \xff end", u"bad \xFFFD end"},
      {"\xED\xA0\xBD", u"\xD83D"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToConsoleText(c.utf8), c.units) << c.utf8;
}

TEST(Utf16Joiner, JoinsSurrogatePairSplitAcrossPieces) {
  Utf16Joiner joiner;
  EXPECT_EQ(joiner.Feed(u"a\xD83D"), "a");
  EXPECT_EQ(joiner.Feed(u"\xDE00z"), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(joiner.Finish(), "");
}

TEST(Utf16Joiner, KeepsUnpairedSurrogatesAndNulUnits) {
  Utf16Joiner joiner;
  EXPECT_EQ(joiner.Feed(std::u16string_view(u"\xD83Dx\0y\xD83D", 5)),
            std::string("\xED\xA0\xBDx\0y", 6));
  EXPECT_EQ(joiner.Finish(), "\xED\xA0\xBD");
  EXPECT_EQ(joiner.Finish(), "");
}

}  // namespace
}  // namespace quorvel::platform
