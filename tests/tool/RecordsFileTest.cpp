// The records-file reader and the split of a record's text into constants and main text: headers,
// line ends, long lines, records left open or started afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/RecordsFile.h"

namespace {

std::vector<SRecord> Read(const std::string& text) {
  std::vector<SRecord> records;
  ReadRecords(text.data(), text.size(), [&](const SRecord& record) { records.push_back(record); });
  return records;
}

}  // namespace

TEST(RecordsFile, HeadersGiveTheAddressAndWhetherNamesAreKept) {
  std::vector<SRecord> records = Read(
      "ignored\n@@ 3f2a1\nfunc() 1\n@@end\n@@ 0x10 names\nfunc(a) a\n@@end trailing\n@@end\n@@ "
      "0XABC\n\n@@end");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].address, 0x3f2a1ul);
  EXPECT_FALSE(records[0].keepNames);
  EXPECT_EQ(records[0].text, "func() 1\n");
  EXPECT_EQ(records[1].address, 0x10ul);
  EXPECT_TRUE(records[1].keepNames);
  EXPECT_EQ(records[1].text, "func(a) a\n");
  EXPECT_EQ(records[2].address, 0xabcul);
  EXPECT_EQ(records[2].text, "\n");
}

TEST(RecordsFile, CRLFEndsALineLikeLF) {
  std::vector<SRecord> records = Read("@@ 1\r\nfunc()\r\n  2\r\n@@end\r\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "func()\n  2\n");
  // A CR alone stays.
  EXPECT_EQ(Read("@@ 1\na\rb\n@@end\n")[0].text, "a\rb\n");
}

TEST(RecordsFile, UnclosedRecordsAreDroppedAndASecondHeaderStartsAfresh) {
  EXPECT_TRUE(Read("@@ 1\nfunc() 1\n").empty());
  EXPECT_TRUE(Read("@@end\n@@end\n").empty());
  std::vector<SRecord> records = Read("@@ 1 names\nfirst\n@@ 2\nsecond\n@@end\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].address, 2ul);
  EXPECT_FALSE(records[0].keepNames);
  EXPECT_EQ(records[0].text, "second\n");
  EXPECT_TRUE(Read("").empty());
}

TEST(RecordsFile, OnlyARealLineStartIsAMarker) {
  // Markers deep inside a long line, also where a 4096-byte line buffer would begin a piece, are text.
  std::string longLine(4095, 'x');
  longLine += "@@end";
  longLine += std::string(4091, 'y');
  longLine += "@@ 77\n";
  std::vector<SRecord> records = Read("@@ 5\n" + longLine + "@@end\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].address, 5ul);
  EXPECT_EQ(records[0].text, longLine);
  // Nor is " names" past the header's first 4096 bytes any different from one within them.
  EXPECT_TRUE(Read("@@ 5" + std::string(5000, ' ') + " names\n\n@@end\n")[0].keepNames);
}

TEST(RecordsFile, ARecordTextSplitsIntoConstantsAndMain) {
  SRecordParts plain = SplitRecordText("func() 1\n@@const x\n");
  EXPECT_TRUE(plain.wellFormed);
  EXPECT_TRUE(plain.constants.empty());
  EXPECT_EQ(plain.main, "func() 1\n@@const x\n");

  SRecordParts parts = SplitRecordText("@@const kA\n  42\n@@const kF 7\nfunc(x)\n x\n@@main\nfunc() kA\n");
  EXPECT_TRUE(parts.wellFormed);
  ASSERT_EQ(parts.constants.size(), 2u);
  EXPECT_EQ(parts.constants[0].name, "kA");
  EXPECT_EQ(parts.constants[0].definition, "\n  42\n");
  EXPECT_EQ(parts.constants[1].name, "kF");
  EXPECT_EQ(parts.constants[1].definition, " 7\nfunc(x)\n x\n");
  EXPECT_EQ(parts.main, "func() kA\n");

  EXPECT_FALSE(SplitRecordText("@@const kA\n1\n").wellFormed);
  EXPECT_FALSE(SplitRecordText("@@const kA\n1\n@@other\nfunc() 1\n").wellFormed);
  EXPECT_EQ(SplitRecordText("@@const kA\n1\n@@main").main, "");
}
