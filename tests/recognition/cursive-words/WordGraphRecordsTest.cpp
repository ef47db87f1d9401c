// The word graph and answer records: their stored sizes and byte places, the arrays of a graph and
// their release, and the answers of a list up to the first empty one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/WordGraphRecords.h"

namespace word_graph_records_test {
namespace {

// Pins the stored form of the word graph and answer records and the lifetime of a graph's arrays.
// Sizes and offsets are checked first, then the answer fields through their setters, raw bytes and
// getters. An answer list carries no count of its own, so its length comes from the first record
// with an empty word. A graph's two arrays are allocated together and released together, with the
// count of blocks in use as the witness.
TEST(WordGraphRecords, TheStoredLayoutsHaveTheirSizesAndPlaces) {
  EXPECT_EQ(sizeof(RWS_type), 16u);
  EXPECT_EQ(offsetof(RWS_type, type), 2u);
  EXPECT_EQ(offsetof(RWS_type, weight), 6u);
  EXPECT_EQ(offsetof(RWS_type, dict_id), 10u);
  EXPECT_EQ(offsetof(RWS_type, attr), 13u);
  EXPECT_EQ(offsetof(RWS_type, word_beg), 14u);
  EXPECT_EQ(sizeof(RWGAliasList), 52u);
  EXPECT_EQ(sizeof(rec_w_type), 80u);
  EXPECT_EQ(offsetof(rec_w_type, nvar), 24u);
  EXPECT_EQ(offsetof(rec_w_type, linp), 48u);
  EXPECT_EQ(offsetof(rec_w_type, weight), 72u);
  EXPECT_EQ(offsetof(rec_w_type, dict_id), 74u);
  EXPECT_EQ(offsetof(rec_w_type, attr), 76u);
}

TEST(WordGraphRecords, AnswerFieldsAreBigEndian) {
  rec_w_type answer{};
  SetRecWordWeight(&answer, 97);
  // The dictionary number is signed: -3 is stored as the bytes FF FD and must come back as -3, not
  // 65533.
  SetRecWordDictionary(&answer, kRWSNoDictionary);
  SetRecWordAttribute(&answer, 0x00C0);
  EXPECT_EQ(answer.weight[0], 0);
  EXPECT_EQ(answer.weight[1], 97);
  EXPECT_EQ(answer.dict_id[0], 0xFF);
  EXPECT_EQ(answer.dict_id[1], 0xFD);
  EXPECT_EQ(answer.attr[1], 0xC0);
  EXPECT_EQ(RecWordWeight(&answer), 97);
  EXPECT_EQ(RecWordDictionary(&answer), -3);
  EXPECT_EQ(RecWordAttribute(&answer), 0xC0);
}

TEST(WordGraphRecords, AListEndsAtItsFirstEmptyAnswer) {
  rec_w_type answers[kRecWordsInList] = {};
  EXPECT_EQ(CountRecWords(answers), 0);
  std::strcpy(reinterpret_cast<char*>(answers[0].word), "cat");
  std::strcpy(reinterpret_cast<char*>(answers[1].word), "cut");
  // Record 2 stays empty, so this word in record 3 is out of reach and the count is 2, not 3.
  std::strcpy(reinterpret_cast<char*>(answers[3].word), "cot");
  EXPECT_EQ(CountRecWords(answers), 2);
  for (auto& answer : answers)
    std::strcpy(reinterpret_cast<char*>(answer.word), "x");
  EXPECT_EQ(CountRecWords(answers), kRecWordsInList);
}

TEST(WordGraphRecords, AGraphsArraysAreZeroedAndFreedWithTheirPointers) {
  long blocks = HWRMemoryBlocksInUse();
  RWG_type graph{};
  graph.type = kRWGList;
  ASSERT_EQ(AllocRWGMem(&graph, 5), 0);
  EXPECT_EQ(graph.size, 5);
  ASSERT_NE(graph.rws_mem, nullptr);
  ASSERT_NE(graph.ppd_mem, nullptr);
  // The bound is inclusive: a graph of size 5 has six zeroed elements in each array, indices 0 to
  // 5.
  for (long k = 0; k <= 5; ++k) {
    EXPECT_EQ(graph.rws_mem[k].type, 0);
    EXPECT_EQ(graph.ppd_mem[k].entry[0].type, kAliasEnd);
  }
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks + 2);
  FreeRWGMem(&graph);
  EXPECT_EQ(graph.rws_mem, nullptr);
  EXPECT_EQ(graph.ppd_mem, nullptr);
  EXPECT_EQ(graph.type, kRWGList);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
  FreeRWGMem(&graph);  // twice is harmless
  // A negative size is refused with 1, and the pointer stays null.
  EXPECT_EQ(AllocRWGMem(&graph, -1), 1);
  EXPECT_EQ(graph.rws_mem, nullptr);
}

}  // namespace
}  // namespace word_graph_records_test
