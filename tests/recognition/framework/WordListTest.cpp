// Word lists: the text layout, finds and words against a model list of strings, the 16-guess limit,
// both reorder cases exactly, and the pool of 12 records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recognition/framework/RecObjects.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/WordList.h"

namespace word_list_test {
namespace {

// The handle holds one extra unit for the terminator, so "cat" takes (3 + 1) * 2 = 8 bytes. The
// caller owns it and must delete it.
Handle Text(const std::string& word) {
  Handle handle = MakeHandle(static_cast<long>(word.size() + 1) * 2);
  auto* text = reinterpret_cast<uint16_t*>(*handle);
  for (size_t i = 0; i < word.size(); ++i)
    text[i] = static_cast<uint8_t>(word[i]);
  text[word.size()] = 0;
  return handle;
}

// Reads up to the zero terminator and narrows each unit to one byte, which suffices for the ASCII
// words used here. The handle stays the caller's.
std::string String(Handle handle) {
  std::string out;
  for (auto* text = reinterpret_cast<const uint16_t*>(*handle); *text != 0; ++text)
    out += static_cast<char>(*text);
  return out;
}

// The text is deleted right after the insert, so every later read in these tests depends on the
// list holding its own characters.
void Insert(TWordList* list, const std::string& word, long score, long label) {
  Handle text = Text(word);
  list->InsertLast(text, score, label);
  DeleteHandle(text);
}

// Returns the word's index, or -1 when it is absent. The search text is temporary and freed here.
long FindWord(TWordList* list, const std::string& word) {
  Handle text = Text(word);
  long index = list->Find(text);
  DeleteHandle(text);
  return index;
}

// Word hands out a handle that the caller must free, so each one is deleted once its characters
// are in the vector.
std::vector<std::string> Words(TWordList* list) {
  std::vector<std::string> words;
  for (long i = 0; i < list->Count(); ++i) {
    Handle word = list->Word(i);
    words.push_back(String(word));
    DeleteHandle(word);
  }
  return words;
}

TEST(WordList, ANewListIsEmpty) {
  auto* list = new TWordList;
  EXPECT_EQ(list->Count(), 0);
  // An empty list must not match even the empty word, although its text has no characters either.
  EXPECT_EQ(FindWord(list, "cat"), -1);
  EXPECT_EQ(FindWord(list, ""), -1);
  // An index past the end still yields a handle: 2 bytes holding just the terminator. It has to be
  // deleted like any other.
  Handle word = list->Word(0);
  EXPECT_EQ(SizeOfHandle(word), 2);
  EXPECT_EQ(String(word), "");
  DeleteHandle(word);
  delete list;
}

TEST(WordList, WordsAreSeparatedInOneText) {
  auto* list = new TWordList;
  Insert(list, "cat", 10, 1);
  Insert(list, "cot", 20, 2);
  Insert(list, "cut", 30, 3);
  // Words are joined by 0xFFFF and the text ends with one zero. The comparison covers 12 units,
  // terminator included.
  const uint16_t expected[] = {'c', 'a', 't', 0xFFFF, 'c', 'o', 't', 0xFFFF, 'c', 'u', 't', 0};
  EXPECT_EQ(std::memcmp(*list->strings, expected, sizeof expected), 0);
  // The second word starts 4 units in, after "cat" and its separator.
  EXPECT_EQ(list->ScanTo(1), reinterpret_cast<uint16_t*>(*list->strings) + 4);
  EXPECT_EQ(list->ScanTo(3), nullptr);
  // A find must match a whole word: "co" is a prefix of "cot", and "cots" runs past its end.
  EXPECT_EQ(FindWord(list, "co"), -1);
  EXPECT_EQ(FindWord(list, "cots"), -1);
  EXPECT_EQ(FindWord(list, "cot"), 1);
  long score = 0;
  long label = 0;
  Handle word = list->Ith(2, &score, &label);
  EXPECT_EQ(String(word), "cut");
  EXPECT_EQ(SizeOfHandle(word), 8);
  EXPECT_EQ(score, 30);
  EXPECT_EQ(label, 3);
  DeleteHandle(word);
  delete list;
}

TEST(WordList, HoldsAtMostSixteenGuesses) {
  auto* list = new TWordList;
  for (int i = 0; i < 16; ++i)
    Insert(list, std::string(1, static_cast<char>('a' + i)), i, i);
  // The words "a" to "p" fill the list. The size taken now shows that the seventeenth insert, the
  // new word "q", leaves the text untouched as well as the count.
  long size = SizeOfHandle(list->strings);
  Insert(list, "q", 99, 99);
  EXPECT_EQ(list->Count(), 16);
  EXPECT_EQ(SizeOfHandle(list->strings), size);
  delete list;
}

TEST(WordList, RandomInsertsFindsAndReordersAgreeWithAModel) {
  // The fixed seed makes each run draw the same words, so a failure can be repeated.
  std::mt19937 random(121);
  const char* alphabet = "01OoIl|1/ab";
  for (int round = 0; round < 50; ++round) {
    auto* list = new TWordList;
    std::vector<std::string> model;
    std::vector<long> scores;
    int inserts = static_cast<int>(random() % 20);
    for (int i = 0; i < inserts; ++i) {
      std::string word;
      // Lengths run from 0 to 2, so the empty word is inserted too, and single characters, which
      // Reorder may move, are common.
      int length = static_cast<int>(random() % 3);
      for (int k = 0; k < length; ++k)
        word += alphabet[random() % std::strlen(alphabet)];
      // Skipping words already present keeps the model free of duplicates.
      if (FindWord(list, word) >= 0) continue;
      long score = static_cast<long>(random() % 1000);
      Insert(list, word, score, i);
      // The model follows the list's limit: a word offered to a full list is dropped by both,
      // along with its score.
      if (model.size() < 16) {
        model.push_back(word);
        scores.push_back(score);
      }
    }
    ASSERT_EQ(Words(list), model);
    for (size_t i = 0; i < model.size(); ++i) {
      size_t first = 0;
      // The loop needs no bound, since it stops at i at the latest, where the word equals itself.
      while (model[first] != model[i])
        ++first;
      EXPECT_EQ(FindWord(list, model[i]), static_cast<long>(first));
    }
    // Reordering moves single characters only: the multiset of words, the longer words' places and
    // every score stay.
    ClearTryString();
    AddTryString(random() % 2 == 0 ? 'a' : '7');
    list->Reorder();
    std::vector<std::string> after = Words(list);
    ASSERT_EQ(after.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      if (model[i].size() != 1) {
        EXPECT_EQ(after[i], model[i]);
      }
      EXPECT_EQ(after[i].size(), model[i].size());
      // Scores belong to positions, not to words: a word that moves takes on the score of its new
      // place.
      EXPECT_EQ(list->Score(static_cast<long>(i)), scores[i]);
    }
    std::vector<std::string> sortedBefore = model;
    std::vector<std::string> sortedAfter = after;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_EQ(sortedAfter, sortedBefore);
    delete list;
  }
  // The try string is shared by all lists, so it is emptied here lest it steer a later test's
  // reorder.
  ClearTryString();
}

// Look-alikes trade places within their own group. After the letter "a", 0 O o becomes O o 0 and 1
// l becomes l 1; after "7" or "/" the digits lead again. After "-" or an empty try string the
// order stays.
TEST(WordList, ReorderByTheTryString) {
  struct Case {
    const char* tried;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {"a", {"0", "O", "o", "1", "l"}, {"O", "o", "0", "l", "1"}},
      {"7", {"O", "o", "0", "l", "1"}, {"0", "O", "o", "1", "l"}},
      {"/", {"O", "o", "0", "l", "1"}, {"0", "O", "o", "1", "l"}},
      {"-", {"0", "O", "o", "1", "l"}, {"0", "O", "o", "1", "l"}},
      {"", {"0", "O", "o", "1", "l"}, {"0", "O", "o", "1", "l"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tried);
    ClearTryString();
    if (c.tried[0] != 0) AddTryString(static_cast<uint16_t>(c.tried[0]));
    auto* list = new TWordList;
    // Scores rise from 100 in insertion order, so Score(i) == 100 + i after the reorder proves
    // that the scores stayed put while the words moved.
    long score = 100;
    for (const std::string& word : c.before)
      Insert(list, word, score++, 7);
    list->Reorder();
    EXPECT_EQ(Words(list), c.after);
    for (long i = 0; i < list->Count(); ++i)
      EXPECT_EQ(list->Score(i), 100 + i);
    delete list;
  }
  ClearTryString();
}

// The test counts on an empty pool at its start, which is why each list made in this file has to
// be deleted.
TEST(WordList, TheFirstTwelveComeFromThePool) {
  std::vector<TWordList*> lists;
  for (int i = 0; i < 13; ++i)
    lists.push_back(new TWordList);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(WordListInPool(lists[i]));
  EXPECT_FALSE(WordListInPool(lists[12]));
  TWordList* pooled = lists[4];
  delete pooled;
  // With the other eleven pool records still in use, the new list must land in the one just
  // released, at the same address.
  auto* again = new TWordList;
  EXPECT_EQ(again, pooled);
  lists[4] = again;
  for (TWordList* list : lists)
    delete list;
}

}  // namespace
}  // namespace word_list_test
