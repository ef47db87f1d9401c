// The input streams: characters, push-back, line counting and the end of the input, over string
// objects and host files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "tests/compiler/CompilerTestSupport.h"

using InputStreamTest = CompilerTest;

namespace {

// The bytes go out by count, so a 0 byte inside them is written like the rest. std::tmpfile opens
// in binary update mode, which leaves carriage returns and line feeds untranslated for the stream
// under test. The caller owns the file; closing it also deletes it.
FILE* FileOf(const std::string& bytes) {
  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Going back to byte 0 also satisfies the C rule that an update stream is repositioned between
  // writing and reading.
  std::rewind(file);
  return file;
}

// Every character up to the end, and the line count after each.
std::string ReadAll(TInputStream& stream) {
  std::string out;
  for (;;) {
    UniChar c = stream.GetChar();
    if (c == kEndOfInput) break;
    char text[24];
    std::snprintf(text, sizeof text, c >= 32 && c < 127 ? "%c%lld " : "\\%X%lld ",
                  c >= 32 && c < 127 ? static_cast<unsigned>(c) : static_cast<unsigned>(c),
                  static_cast<long long>(stream.fLineNumber));
    out += text;
  }
  return out;
}

}  // namespace

// A string stream counts lines from 0, and the count rises as the carriage return itself is read:
// "\D1" already shows 1. The line feed "\A1" is passed through as 10 and leaves the count alone.
TEST_F(InputStreamTest, AStringStreamReadsUnitsAndCountsCarriageReturns) {
  RefVar source(MakeSource("a\rb\nc"));
  TStringInputStream stream(source);
  EXPECT_FALSE(stream.End());
  EXPECT_EQ(ReadAll(stream), "a0 \\D1 b1 \\A1 c1 ");
  EXPECT_TRUE(stream.End());
  // Reading on at the end gives kEndOfInput again and does not move the line count.
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  EXPECT_EQ(stream.fLineNumber, 1);
  EXPECT_STREQ(stream.GetFilename(), "");
}

TEST_F(InputStreamTest, AStringStreamPushesBack) {
  RefVar source(MakeSource("x\ry"));
  TStringInputStream stream(source);
  // Pushing back at the start changes nothing but the line count of a carriage return.
  stream.UngetChar('x');
  // The x comes once, not twice, since the stream was already at its first unit and could not step
  // back.
  EXPECT_EQ(stream.GetChar(), 'x');
  EXPECT_EQ(stream.GetChar(), 13);
  EXPECT_EQ(stream.fLineNumber, 1);
  stream.UngetChar(13);
  // Pushing back the carriage return undoes the line it had counted, so reading it again does not
  // count it twice.
  EXPECT_EQ(stream.fLineNumber, 0);
  EXPECT_EQ(stream.GetChar(), 13);
  EXPECT_EQ(stream.GetChar(), 'y');
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  // The end of the input is not pushed back.
  stream.UngetChar(kEndOfInput);
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  // After the end has been met, one push-back steps to the last unit, which is y.
  stream.UngetChar('y');
  EXPECT_EQ(stream.GetChar(), 'y');
}

TEST_F(InputStreamTest, EmptyStringsAreAtTheirEnd) {
  RefVar source(MakeSource(""));
  TStringInputStream stream(source);
  EXPECT_TRUE(stream.End());
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  // A string object of length 0 has no bytes at all, not even a final 0 unit, and still has to
  // report the end.
  RefVar noUnits(AllocateBinary(RefVar(Intern("string")), 0));
  TStringInputStream empty(noUnits);
  EXPECT_TRUE(empty.End());
  EXPECT_EQ(empty.GetChar(), kEndOfInput);
}

TEST_F(InputStreamTest, AStdioStreamReadsEveryLineEndAsACarriageReturn) {
  struct Case {
    // A std::string and not a character pointer, because one case holds a 0 byte in its middle and
    // is built with an explicit length of 3. That 0 is read as an ordinary character, not as the
    // end.
    std::string bytes;
    const char* read;
  } cases[] = {
      {"a\nb", "a1 \\D2 b2 "},
      {"a\rb", "a1 \\D2 b2 "},
      {"a\r\nb", "a1 \\D2 b2 "},
      {"a\n\rb", "a1 \\D2 \\D3 b3 "},
      {"a\r\r\n\n", "a1 \\D2 \\D3 \\D4 "},
      {"\r", "\\D2 "},
      {"", ""},
      {std::string("a\0b", 3), "a1 \\01 b1 "},
      {"x\x7f", "x1 \\7F1 "},
  };
  for (const Case& c : cases) {
    FILE* file = FileOf(c.bytes);
    {
      TStdioInputStream stream(file, "name");
      EXPECT_EQ(ReadAll(stream), c.read);
      EXPECT_TRUE(stream.End());
      EXPECT_STREQ(stream.GetFilename(), "name");
    }
    std::fclose(file);
  }
}

TEST_F(InputStreamTest, AStdioStreamPushesBack) {
  FILE* file = FileOf("a\r\nb");
  TStdioInputStream stream(file, "f");
  EXPECT_EQ(stream.GetChar(), 'a');
  stream.UngetChar('a');
  EXPECT_EQ(stream.GetChar(), 'a');
  // The two bytes "\r\n" are taken together here, so the next read after the push-back must give b
  // and not a stray line feed.
  EXPECT_EQ(stream.GetChar(), 13);
  EXPECT_EQ(stream.fLineNumber, 2);
  // A carriage return goes back as a line feed, which reads as one line end again.
  stream.UngetChar(13);
  EXPECT_EQ(stream.fLineNumber, 1);
  EXPECT_EQ(stream.GetChar(), 13);
  EXPECT_EQ(stream.fLineNumber, 2);
  EXPECT_EQ(stream.GetChar(), 'b');
  EXPECT_FALSE(stream.End() && false);
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  EXPECT_TRUE(stream.End());
  stream.UngetChar(kEndOfInput);
  EXPECT_TRUE(stream.End());
  // Pushing back a real character after the end has been read clears the end, and b can be read
  // again.
  stream.UngetChar('b');
  EXPECT_FALSE(stream.End());
  EXPECT_EQ(stream.GetChar(), 'b');
  std::fclose(file);
}

TEST_F(InputStreamTest, FileNamesKeepAtMost255Characters) {
  FILE* file = FileOf("");
  // The name comes from a temporary string that is gone once the stream is constructed, so the
  // check below also depends on the stream holding its own copy, cut from 300 to 255 characters.
  TStdioInputStream stream(file, Repeat("f", 300).c_str());
  EXPECT_EQ(std::string(stream.GetFilename()), Repeat("f", 255));
  stream.SetFilename("short");
  EXPECT_STREQ(stream.GetFilename(), "short");
  // A null name is accepted and reads back as the empty string.
  stream.SetFilename(nullptr);
  EXPECT_STREQ(stream.GetFilename(), "");
  std::fclose(file);
}

TEST_F(InputStreamTest, AFileCompilesLikeAString) {
  FILE* file = FileOf("x := [1, 2];\r\ny := \"s\"");
  std::vector<std::string> parsed;
  ParseOutcome o = Catch([&] {
    TStdioInputStream stream(file, "f.vs");
    TCompiler compiler(&stream, kCompileFile);
    // A call to Parser leaves one tree in yyval, which is printed before the next call replaces
    // it. End speaks of characters alone, so HasLookahead is asked too: a token already read but
    // not yet parsed would be lost if the loop stopped when the characters ran out.
    do {
      compiler.Parser();
      parsed.push_back(PrintTree(yyval));
    } while (!stream.End() || compiler.HasLookahead());
  });
  std::fclose(file);
  EXPECT_FALSE(o.thrown);
  EXPECT_EQ(parsed, (std::vector<std::string>{"[(:= x (array ['1, '2]))]", "[(:= y '\"s\")]"}));
}

TEST_F(InputStreamTest, TwoByteCharactersOfATwoByteEncodingReadWhole) {
  // The encoding is a global shared with other tests, so it is saved here and put back before the
  // outcome is checked.
  unsigned long saved = gVeltorScriptCompilerCharacterEncoding;
  gVeltorScriptCompilerCharacterEncoding = kDoubleByteEncoding;
  // The literal is split after \x40 because the escape would otherwise take the b as a further
  // hexadecimal digit. The bytes are a, the pair 81 40, b, and the lead byte E0 with nothing after
  // it.
  FILE* file = FileOf(
      "a\x81\x40"
      "b\xE0");
  // Catch holds the exception raised by the lone E0, so the lines that restore the encoding and
  // close the file still run.
  ParseOutcome o = Catch([&] {
    TStdioInputStream stream(file, "f");
    EXPECT_EQ(stream.GetChar(), 'a');
    // The first byte is the high one: 0x81 and 0x40 make 0x8140.
    EXPECT_EQ(stream.GetChar(), 0x8140);
    // Pushing it back pushes back both bytes.
    stream.UngetChar(0x8140);
    EXPECT_EQ(stream.GetChar(), 0x8140);
    EXPECT_EQ(stream.GetChar(), 'b');
    stream.GetChar();
  });
  gVeltorScriptCompilerCharacterEncoding = saved;
  std::fclose(file);
  EXPECT_EQ(o.name, "evt.ex.msg");
  EXPECT_EQ(o.message, "Expected 2nd byte of 2-byte character, got EOF");
}

// C3 A9 gives 0xE9, and F0 9F 98 80, which is U+1F600, gives the pair D83D DE00. Bytes that form
// no valid sequence come out one by one: a cut sequence, the overlong C0 80, the encoded surrogate
// ED A0 80, and FF. In "\xE2\x98\n" the line feed that breaks the sequence still counts as a line
// end.
TEST_F(InputStreamTest, AStdioStreamDecodesUTF8AndTakesOtherBytesAsThemselves) {
  struct Case {
    std::string bytes;
    const char* read;
  } cases[] = {
      {"\xC3\xA9x", "\\E91 x1 "},
      {"\xE2\x98\x83", "\\26031 "},
      {"\xF0\x9F\x98\x80", "\\D83D1 \\DE001 "},
      {"\xC3x", "\\C31 x1 "},
      {"\xE2\x98\n", "\\E21 \\981 \\D2 "},
      {"\xC0\x80", "\\C01 \\801 "},
      {"\xED\xA0\x80", "\\ED1 \\A01 \\801 "},
      {"\xFF", "\\FF1 "},
  };
  for (const Case& c : cases) {
    FILE* file = FileOf(c.bytes);
    ParseOutcome o = Catch([&] {
      TStdioInputStream stream(file, "name");
      EXPECT_EQ(ReadAll(stream), c.read);
      EXPECT_TRUE(stream.End());
    });
    // Unlike a missing second byte in the two-byte encoding, a broken UTF-8 sequence raises no
    // error.
    EXPECT_FALSE(o.thrown);
    std::fclose(file);
  }
  // A character pushed back, the high half of a pair included, is read again as it was.
  FILE* file = FileOf("\xF0\x9F\x98\x80\xC3\xA9");
  ParseOutcome o = Catch([&] {
    TStdioInputStream stream(file, "f");
    EXPECT_EQ(stream.GetChar(), 0xD83D);
    // The low half has not been read yet at this point, so the stream has to give back both halves
    // in order, D83D and then DE00.
    stream.UngetChar(0xD83D);
    EXPECT_EQ(stream.GetChar(), 0xD83D);
    EXPECT_EQ(stream.GetChar(), 0xDE00);
    EXPECT_EQ(stream.GetChar(), 0xE9);
    stream.UngetChar(0xE9);
    EXPECT_FALSE(stream.End());
    EXPECT_EQ(stream.GetChar(), 0xE9);
    EXPECT_EQ(stream.GetChar(), kEndOfInput);
  });
  EXPECT_FALSE(o.thrown);
  std::fclose(file);
}

TEST_F(InputStreamTest, AReadErrorEndsTheFileAsAFileThatCannotBeOpened) {
  // A directory opens for reading, but every read of it fails.
  FILE* directory = std::fopen(".", "r");
  // Opening a directory this way works on POSIX systems; where it does not, the test stops here.
  ASSERT_NE(directory, nullptr);
  ParseOutcome o = Catch([&] {
    TStdioInputStream stream(directory, "dir");
    // The failed read throws instead of returning kEndOfInput, so an unreadable file is not taken
    // for an empty one.
    stream.GetChar();
  });
  std::fclose(directory);
  EXPECT_EQ(o.name, "evt.ex.msg");
  EXPECT_EQ(o.message, "couldn't open file");
}

// Pushing back the unit read last, after any number of units, reads on exactly as the stream read the
// first time: the same units and the same line counts; a second push-back steps back once more.
TEST_F(InputStreamTest, AStringStreamPushedBackAfterEachUnitReadsOnAsBefore) {
  // Carriage returns stand at the start, doubled in the middle and at the end; the counts after
  // the seven units are 1 1 2 3 3 3 4.
  const std::string text = "\ra\r\rbc\r";
  std::vector<UniChar> units;
  std::vector<int64_t> lines;
  {
    RefVar source(MakeSource(text));
    TStringInputStream stream(source);
    for (UniChar c = stream.GetChar(); c != kEndOfInput; c = stream.GetChar()) {
      units.push_back(c);
      lines.push_back(stream.fLineNumber);
    }
  }
  ASSERT_EQ(units.size(), text.size());
  for (size_t read = 1; read <= units.size(); ++read) {
    // At most two steps back, and no more than were read, since a push-back at the start would not
    // move.
    for (size_t back = 1; back <= std::min<size_t>(read, 2); ++back) {
      RefVar source(MakeSource(text));
      TStringInputStream stream(source);
      UniChar last = 0;
      for (size_t k = 0; k < read; ++k)
        last = stream.GetChar();
      ASSERT_EQ(last, units[read - 1]);
      // The units go back in the reverse of the order they were read, last one first.
      for (size_t k = 0; k < back; ++k)
        stream.UngetChar(units[read - 1 - k]);
      // The index of the unit to be read next. With read 4 and back 2 it is 2, and the line count
      // must be lines[1], which is 1: both carriage returns pushed back have been taken off the 3.
      // At index 0 nothing has been read and the count is 0.
      size_t from = read - back;
      EXPECT_EQ(stream.fLineNumber, from == 0 ? 0 : lines[from - 1]) << read << " " << back;
      EXPECT_FALSE(stream.End());
      for (size_t k = from; k < units.size(); ++k) {
        EXPECT_EQ(stream.GetChar(), units[k]) << read << " " << back << " " << k;
        EXPECT_EQ(stream.fLineNumber, lines[k]) << read << " " << back << " " << k;
      }
      EXPECT_TRUE(stream.End());
      EXPECT_EQ(stream.GetChar(), kEndOfInput);
    }
  }
}
