// Word tails and word lists: the free-list order of new tables and released chains, saturated counts,
// the strings written across word breaks with the beginning of a long string kept, the comparison of
// chains, the two store limits, and random reference operations against a plain model.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintWordTails.h"

namespace print_word_tails_test {
namespace {

class PrintWordTails : public testing::Test {
 protected:
  void SetUp() override { WordListFreeAll(); }
  void TearDown() override {
    WordTailDeallocateGlobals();
    EXPECT_EQ(wordTails, nullptr);
    EXPECT_EQ(wordTailFrees, kWordTailNone);
  }

  // A chain holding text after prev (which gains one reference), each of its tails held once by
  // the next; the caller holds the last tail's reference.
  static unsigned short Chain(const std::string& text, unsigned short prev = kWordTailNone) {
    unsigned short id = prev;
    for (char c : text) {
      unsigned short next = WordTailTake(static_cast<unsigned char>(c), id);
      if (id != prev) WordTailDeleteRef(id);
      id = next;
    }
    return id;
  }

  static std::string Sprint(unsigned short id, long size = 256, bool afterBreakOnly = false) {
    std::vector<unsigned char> buf(static_cast<size_t>(size > 0 ? size : 1), 0xEE);
    long n = afterBreakOnly ? WordTailSprint2(id, buf.data(), size) : WordTailSprint(id, buf.data(), size);
    EXPECT_EQ(n, WordTailSprintCount(id, size, afterBreakOnly));
    if (size > 0) {
      EXPECT_EQ(buf[static_cast<size_t>(n)], 0);
    }
    return std::string(buf.begin(), buf.begin() + n);
  }

  static long WordTailSprintCount(unsigned short id, long size, bool afterBreakOnly) {
    return afterBreakOnly ? WordTailSprint2(id, nullptr, size) : WordTailSprint(id, nullptr, size);
  }

  // A word list of the given words (best first), each word holding one reference of the list.
  static unsigned short List(const std::vector<unsigned short>& words) {
    WordList* list = WordListTake();
    list->count = static_cast<uint8_t>(words.size());
    for (size_t i = 0; i < words.size(); ++i)
      list->tails[i] = words[i];
    return WordListId(list);
  }
};

TEST_F(PrintWordTails, NewTablesHandOutSlot31AndChainTheRestFrom30Down) {
  EXPECT_EQ(WordTailTake('a', kWordTailNone), 31);
  EXPECT_EQ(wordTailTables, 1);
  EXPECT_EQ(wordTailFrees, 30);
  for (unsigned short expected = 30;; --expected) {
    EXPECT_EQ(WordTailTake('b', kWordTailNone), expected);
    if (expected == 0) break;
  }
  EXPECT_EQ(wordTailFrees, kWordTailNone);
  // The next table puts slot 0 in front of the old head.
  WordTailDeleteRef(5);
  EXPECT_EQ(WordTailTake('c', kWordTailNone), 5);
  WordTailDeleteRef(7);
  EXPECT_EQ(WordTailBlockAllocate(), 63);
  EXPECT_EQ(wordTailFrees, 62);
  EXPECT_EQ(WordTailAt(32)->prev, 7);
  EXPECT_EQ(WordTailAt(62)->prev, 61);
}

TEST_F(PrintWordTails, ReleasingTheLastReferenceFreesTheChainBackToAHeldTail) {
  unsigned short ab = Chain("ab");
  unsigned short abc = WordTailTake('c', ab);
  unsigned short abd = WordTailTake('d', ab);
  WordTailDeleteRef(ab);  // ab is now held by abc and abd only
  unsigned short before = wordTailFrees;
  WordTailDeleteRef(abc);
  EXPECT_EQ(wordTailFrees, abc);
  EXPECT_EQ(WordTailAt(abc)->prev, before);
  EXPECT_EQ(WordTailAt(ab)->refs, 1);
  EXPECT_EQ(Sprint(abd), "abd");
  // The last holder goes: d, then b and a; they reach the free list a first, d last.
  unsigned short a = WordTailAt(ab)->prev;
  WordTailDeleteRef(abd);
  EXPECT_EQ(wordTailFrees, abd);
  EXPECT_EQ(WordTailAt(abd)->prev, ab);
  EXPECT_EQ(WordTailAt(ab)->prev, a);
  EXPECT_EQ(WordTailAt(a)->prev, abc);
  EXPECT_EQ(WordTailAt(a)->refs, 0);
  // A free tail has no reference left to give.
  WordTailDeleteRef(a);
  EXPECT_EQ(wordTailFrees, abd);
}

TEST_F(PrintWordTails, SaturatedCountsStayAndAreNeverFreed) {
  unsigned short x = Chain("x");
  for (int i = 0; i < 300; ++i)
    WordTailAddRef(x);
  EXPECT_EQ(WordTailAt(x)->refs, 255);
  for (int i = 0; i < 400; ++i)
    WordTailDeleteRef(x);
  EXPECT_EQ(WordTailAt(x)->refs, 255);
  EXPECT_NE(wordTailFrees, x);
  unsigned short list = List({x});
  for (int i = 0; i < 300; ++i)
    WordTailAddRef(list);
  EXPECT_EQ(WordListAt(list)->refs, 255);
  WordTailDeleteRef(list);
  EXPECT_EQ(WordListAt(list)->refs, 255);
  EXPECT_NE(freeWordLists, WordListAt(list));
  // None is a no-op for both.
  WordTailAddRef(kWordTailNone);
  WordTailDeleteRef(kWordTailNone);
}

TEST_F(PrintWordTails, ListsAreTakenFrom49DownAndReleasedToTheHead) {
  EXPECT_EQ(WordListId(freeWordLists), 0xF000 + 49);
  std::vector<unsigned short> taken;
  for (int i = 0; i < 50; ++i)
    taken.push_back(WordListId(WordListTake()));
  EXPECT_EQ(taken.front(), 0xF000 + 49);
  EXPECT_EQ(taken.back(), 0xF000);
  EXPECT_EQ(freeWordLists, nullptr);
  TExceptionHandler handler;
  Exception* e = handler.Run([] { WordListTake(); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.Tessaly");
  EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), 1);
  // Releasing a list gives back one reference on each of its words.
  unsigned short w1 = Chain("one");
  unsigned short w2 = Chain("two");
  WordList* list = WordListAt(taken[3]);
  list->count = 2;
  list->tails[0] = w1;
  list->tails[1] = w2;
  WordTailDeleteRef(taken[3]);
  EXPECT_EQ(freeWordLists, list);
  EXPECT_EQ(WordTailAt(w1)->refs, 0);
  EXPECT_EQ(WordTailAt(w2)->refs, 0);
  EXPECT_EQ(WordListId(WordListTake()), taken[3]);
}

TEST_F(PrintWordTails, MoreThan4096LiveTailsThrowData0) {
  for (int i = 0; i < 4096; ++i)
    WordTailTake('z', kWordTailNone);
  EXPECT_EQ(wordTailTables, 128);
  TExceptionHandler handler;
  Exception* e = handler.Run([] { WordTailTake('z', kWordTailNone); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.Tessaly");
  EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), 0);
  EXPECT_EQ(wordTailTables, 128);
  // A freed tail is used again without a new table.
  WordTailDeleteRef(4095);
  EXPECT_EQ(WordTailTake('y', kWordTailNone), 4095);
}

TEST_F(PrintWordTails, StringsRunAcrossWordBreaksAndKeepTheirBeginning) {
  const std::string brk(1, static_cast<char>(kWordBreakChar));
  unsigned short hello = Chain("hello");
  unsigned short help = Chain("help");
  unsigned short first = List({hello, help});
  unsigned short world = Chain("world", first);
  unsigned short empty = List({});
  unsigned short afterEmpty = Chain("xy", empty);
  unsigned short second = List({world});
  unsigned short third = Chain("again", second);
  unsigned short longWord = Chain(std::string(40, 'k'));
  struct Case {
    const char* name;
    unsigned short id;
    long size;
    bool afterBreakOnly;
    std::string expected;
  } cases[] = {
      {"one word", hello, 256, false, "hello"},
      {"a list gives its best word and a break", first, 256, false, "hello" + brk},
      {"a word after a list", world, 256, false, "hello" + brk + "world"},
      {"two breaks", third, 256, false, "hello" + brk + "world" + brk + "again"},
      {"only after the last break", third, 256, true, "again"},
      {"a list alone after the last break", second, 256, true, ""},
      {"an empty list adds nothing", afterEmpty, 256, false, "xy"},
      {"none", kWordTailNone, 256, false, ""},
      {"36 bytes keep 35 characters", longWord, 36, false, std::string(35, 'k')},
      {"the beginning is kept", third, 8, false, "hello" + brk + "w"},
      {"one byte holds the zero", hello, 1, false, ""},
      {"exact fit", hello, 6, false, "hello"},
      {"one short", hello, 5, false, "hell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sprint(c.id, c.size, c.afterBreakOnly), c.expected);
  }
  // A zero-sized buffer is left alone.
  unsigned char untouched = 0xEE;
  EXPECT_EQ(WordTailSprint(hello, &untouched, 0), 0);
  EXPECT_EQ(untouched, 0xEE);
  unsigned char buf[32];
  EXPECT_EQ(WordListSprint(WordListAt(first), buf, sizeof buf), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "hello" + brk);
  EXPECT_EQ(WordListSprint(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(WordListSprint(WordListAt(empty), buf, sizeof buf), 0);
}

TEST_F(PrintWordTails, CompareWalksBothChainsBackwards) {
  unsigned short ab = Chain("ab");
  unsigned short abc1 = WordTailTake('c', ab);
  unsigned short abc2 = WordTailTake('c', ab);
  unsigned short abc3 = Chain("abc");
  unsigned short abd = WordTailTake('d', ab);
  unsigned short zc = Chain("zc");
  unsigned short list1 = List({Chain("w")});
  unsigned short list2 = List({Chain("w")});
  unsigned short afterList1 = Chain("q", list1);
  unsigned short afterList2 = Chain("q", list2);
  unsigned short afterList1b = Chain("q", list1);
  struct Case {
    const char* name;
    unsigned short a;
    unsigned short b;
    long expected;
  } cases[] = {
      {"the same id", abc1, abc1, 0},
      {"same characters, same origin", abc1, abc2, 0},
      {"same characters, separate chains", abc1, abc3, 0},
      {"a lower last character", abc1, abd, -1},
      {"a higher last character", abd, abc1, 1},
      {"an earlier character decides", abc1, zc, -1},
      {"a shorter string first", ab, abc1, -1},
      {"a longer string first", abc1, ab, 1},
      {"none against a string", kWordTailNone, ab, -1},
      {"a string against none", ab, kWordTailNone, 1},
      {"same word after different lists", afterList1, afterList2, list1 > list2 ? 1 : -1},
      {"same word after the same list", afterList1, afterList1b, 0},
      {"a list against a tail", list1, ab, 1},
      {"a tail against a list", ab, list1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordTailCompare(c.a, c.b), c.expected);
  }
}

// The plain model: tails and lists as maps, free lists as stacks, releases done recursively.
struct ModelTail {
  unsigned char ch;
  int refs;
  unsigned short prev;
};

struct Model {
  std::map<unsigned short, ModelTail> tails;
  std::vector<unsigned short> freeTails;  // back = head
  long tables = 0;

  unsigned short Take(unsigned char ch, unsigned short prev) {
    unsigned short id;
    if (!freeTails.empty()) {
      id = freeTails.back();
      freeTails.pop_back();
    } else {
      auto base = static_cast<unsigned short>(tables * 32);
      ++tables;
      // The free list is empty here: slot 0 goes deepest, slot 30 to the head, slot 31 is answered.
      for (unsigned short s = 0; s < 31; ++s)
        freeTails.push_back(static_cast<unsigned short>(base + s));
      id = static_cast<unsigned short>(base + 31);
    }
    tails[id] = {ch, 1, prev};
    AddRef(prev);
    return id;
  }
  void AddRef(unsigned short id) {
    if (id == kWordTailNone) return;
    ModelTail& t = tails.at(id);
    if (t.refs != 255) ++t.refs;
  }
  void DeleteRef(unsigned short id) {
    if (id == kWordTailNone) return;
    ModelTail& t = tails.at(id);
    if (t.refs == 255 || t.refs == 0) return;
    if (--t.refs == 0) {
      DeleteRef(t.prev);
      freeTails.push_back(id);
    }
  }
  std::string Text(unsigned short id) const {
    std::string s;
    while (id != kWordTailNone) {
      const ModelTail& t = tails.at(id);
      s.insert(s.begin(), static_cast<char>(t.ch));
      id = t.prev;
    }
    return s;
  }
};

TEST_F(PrintWordTails, RandomReferenceOperationsFollowThePlainModel) {
  std::mt19937 rng(20261217);
  Model model;
  std::vector<unsigned short> held;  // ids the test holds one reference on
  for (int step = 0; step < 6000; ++step) {
    unsigned op = rng() % 10;
    if (op < 5 || held.empty()) {
      unsigned short prev = held.empty() || rng() % 4 == 0 ? kWordTailNone : held[rng() % held.size()];
      auto ch = static_cast<unsigned char>('a' + rng() % 26);
      unsigned short got = WordTailTake(ch, prev);
      ASSERT_EQ(got, model.Take(ch, prev)) << "step " << step;
      held.push_back(got);
    } else if (op < 7) {
      size_t i = rng() % held.size();
      // Add many references now and then so that some counts saturate.
      int times = rng() % 50 == 0 ? 300 : 1;
      for (int t = 0; t < times; ++t) {
        WordTailAddRef(held[i]);
        model.AddRef(held[i]);
      }
      held.push_back(held[i]);
    } else {
      size_t i = rng() % held.size();
      WordTailDeleteRef(held[i]);
      model.DeleteRef(held[i]);
      held[i] = held.back();
      held.pop_back();
    }
    ASSERT_EQ(wordTailTables, model.tables);
    ASSERT_EQ(wordTailFrees, model.freeTails.empty() ? kWordTailNone : model.freeTails.back());
    if (step % 97 == 0) {
      for (unsigned short id : held) {
        ASSERT_EQ(WordTailAt(id)->refs, model.tails.at(id).refs);
        ASSERT_EQ(Sprint(id, 5000), model.Text(id));
      }
      // The free list holds exactly the model's free tails, head first.
      unsigned short at = wordTailFrees;
      for (auto it = model.freeTails.rbegin(); it != model.freeTails.rend(); ++it) {
        ASSERT_EQ(at, *it);
        at = WordTailAt(at)->prev;
      }
      ASSERT_EQ(at, kWordTailNone);
    }
  }
}

}  // namespace
}  // namespace print_word_tails_test
