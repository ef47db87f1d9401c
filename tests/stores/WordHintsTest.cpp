// Word hints: the chunk count, the word finder, both hashing schemes bit for bit against a plain
// restatement of their formulas, case and mark folding, query hints and the switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "stores/WordHints.h"
#include "tests/base/UnicodeTestTables.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

// Checks the hint handlers, the word finder, query hints and the chunk writer. `U` and `Units`
// turn a C string into 16-bit text, `Hints` runs one handler over a word, and `Oracle` computes
// the same two words of bits independently for comparison. The handlers live in the global table
// `gHintsHandlers`, slot 0 for the old scheme and slot 1 for the default, so InitHintsHandlers
// must run before a test uses them. WordHintsTest does this in SetUp; tests on the character
// tables call Install and then do it themselves.
std::u16string U(const char* text) {
  std::u16string out;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xC9 becomes
  // 0x00C9, not 0xFFC9.
  for (const char* at = text; *at != 0; ++at)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*at)));
  return out;
}

// The pointer borrows the string's buffer, so the string must be a variable that outlives its use.
const UniChar* Units(const std::u16string& text) {
  return reinterpret_cast<const UniChar*>(text.c_str());
}

// The bit-setting rule and both schemes written out plainly, as the oracle.
uint32_t Rot(uint32_t v, uint32_t n) {
  // Counts wrap at 32, so 33 rotates by 1. Zero is handled apart because shifting a 32-bit value
  // by 32 is undefined.
  n &= 31;
  return n == 0 ? v : (v >> n) | (v << (32 - n));
}
// The top six bits of the hash pick one of 64 bits: the highest picks the word, the next five the
// position counted from the top. For 0x9E3779B9 they are 100111, so word 1 and position 7, which
// is 1 << 24.
void Set(uint32_t* chunk, uint32_t v) {
  chunk[v >> 31] |= 1u << (31 - ((v >> 26) & 31));
}
// Expects bytes already folded to upper case. Words of fewer than three characters set no bits in
// either scheme.
std::vector<uint32_t> Oracle(const std::string& upper, bool old) {
  std::vector<uint32_t> chunk(2, 0);
  const uint32_t K = 0x9E3779B9;
  auto c = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(upper[i])); };
  size_t n = upper.size();
  if (n < 3) return chunk;
  if (old) {
    // The marker sits above the first two characters. The first shift lifts it to 0x20000000, over
    // three characters; the second pushes it out of the 32 bits, leaving four plain characters.
    uint32_t q = c(0) << 8 | c(1) | 0x200000;
    for (size_t i = 2; i < n; ++i) {
      // Each shift drops the oldest character, so `q` holds the last four. One bit is set for each
      // character from the third on, at most 3 for "melon".
      q = q << 8 | c(i);
      Set(chunk.data(), Rot(q, uint32_t(i)) * K);
    }
    return chunk;
  }
  // The first three letters with the marker, rotated by 2, give the same first bit as the old
  // scheme.
  uint32_t t = c(0) << 16 | c(1) << 8 | c(2);
  uint32_t v = Rot(t | 0x20000000, 2) * K;
  Set(chunk.data(), v);
  // Each hash is fed back in to give the next, so the first three letters set up to four bits.
  for (int k = 0; k < 3; ++k) {
    v = Rot(v, 2) * K;
    Set(chunk.data(), v);
  }
  if (n < 4) return chunk;
  // Built from `t` without the marker; this group of four sets up to three bits.
  uint32_t q = t << 8 | c(3);
  v = Rot(q, 3) * K;
  Set(chunk.data(), v);
  for (int k = 0; k < 2; ++k) {
    v = Rot(v, 3) * K;
    Set(chunk.data(), v);
  }
  // From the fifth character on each adds a single bit, so "melon" sets at most 4 + 3 + 1 = 8.
  for (size_t i = 4; i < n; ++i) {
    q = q << 8 | c(i);
    Set(chunk.data(), Rot(q, uint32_t(i)) * K);
  }
  return chunk;
}

std::vector<uint32_t> Hints(THintsHandler& handler, const char* word) {
  std::u16string text = U(word);
  // Starts at zero so that the result holds this word's bits alone.
  int chunk[2] = {0, 0};
  handler.SetHints(chunk, Units(text), static_cast<long>(text.size()));
  return {static_cast<uint32_t>(chunk[0]), static_cast<uint32_t>(chunk[1])};
}

class WordHintsTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    InitHintsHandlers();
  }
};

TEST_F(WordHintsTest, TheTableHoldsTheTwoHandlersWithDefaultOne) {
  EXPECT_NE(dynamic_cast<TOldWordHintsHandler*>(gHintsHandlers[0]), nullptr);
  EXPECT_NE(dynamic_cast<TWordHintsHandler*>(gHintsHandlers[1]), nullptr);
  // The cast above would also succeed for a class derived from TWordHintsHandler, so slot 1 is
  // checked not to be the old handler too.
  EXPECT_EQ(dynamic_cast<TOldWordHintsHandler*>(gHintsHandlers[1]), nullptr);
  EXPECT_EQ(gHintsHandlers[2], nullptr);
  EXPECT_EQ(gHintsHandlers[3], nullptr);
  EXPECT_EQ(gMaxHintsHandlerId, 1);
  EXPECT_EQ(gDefaultHintsHandlerId, 1);
}

TEST_F(WordHintsTest, TheSwitchIsOnWhenTheVariableIsSetEvenEmpty) {
  const char* before = std::getenv("VELTOR_NO_WORD_HINTS");
  // Copied at once because later changes to the environment may invalidate the pointer from
  // getenv. Afterwards `before` is only compared with null.
  std::string saved = before != nullptr ? before : "";
  unsetenv("VELTOR_NO_WORD_HINTS");
  EXPECT_FALSE(ReadNoWordHintsSwitch());
  setenv("VELTOR_NO_WORD_HINTS", "", 1);
  EXPECT_TRUE(ReadNoWordHintsSwitch());
  // A variable that was unset must be unset again, not set to empty, since the switch treats those
  // two differently.
  if (before != nullptr)
    setenv("VELTOR_NO_WORD_HINTS", saved.c_str(), 1);
  else
    unsetenv("VELTOR_NO_WORD_HINTS");
}

TEST_F(WordHintsTest, ChunkCountsFollowTheTextLength) {
  struct Case {
    long characters;
    long chunks;
  };
  // The count is characters / 32, rounded down, plus 1: 100 gives 3 + 1 = 4 and 8159 gives 254 + 1
  // = 255. 8160 would need 256, so from there on the count falls back to 1, while `perChunk` still
  // reports 32.
  for (Case c :
       {Case{0, 1}, Case{31, 1}, Case{32, 2}, Case{100, 4}, Case{8159, 255}, Case{8160, 1}, Case{70000, 1}}) {
    long perChunk = 0;
    EXPECT_EQ(gHintsHandlers[1]->GetNumHintChunks(c.characters, &perChunk), c.chunks) << c.characters;
    EXPECT_EQ(perChunk, 32);
  }
}

TEST_F(WordHintsTest, FindHintWordSkipsShortWordsAndStopsAtZero) {
  struct Case {
    std::u16string text;
    long remaining;
    std::vector<std::string> words;
  };
  std::u16string withZero = U("ab cde");
  withZero.push_back(0);
  withZero += U(" fghij");
  // Words under three characters are skipped. In `withZero` the search ends at the 0 character, so
  // "fghij" is not found although `remaining` covers it.
  const std::vector<Case> cases = {
      {U("a bc defg hi jklm"), 17, {"defg", "jklm"}},
      {U("  ... ab"), 8, {}},
      {withZero, static_cast<long>(withZero.size()), {"cde"}},
      {U("abcdef"), 4, {"abcd"}},  // the run ends where the characters do
      {U("xyz"), 0, {}},
  };
  for (const Case& c : cases) {
    const UniChar* at = Units(c.text);
    long remaining = c.remaining;
    long length = 0;
    std::vector<std::string> found;
    // The call moves `at` to the start of a word and sets `length`. The loop steps over the word
    // but leaves `remaining` alone, so the call itself must have taken the word off it.
    while (gHintsHandlers[1]->FindHintWord(at, length, remaining)) {
      std::string word;
      for (long i = 0; i < length; ++i)
        word.push_back(static_cast<char>(at[i]));
      found.push_back(word);
      at += length;
    }
    EXPECT_EQ(found, c.words);
  }
}

TEST_F(WordHintsTest, BothSchemesSetTheBitsOfTheirFormulas) {
  for (const char* word : {"abc", "melon", "Zebra", "pen", "handheld", "x1y2z3w4", "ab"}) {
    std::string upper;
    for (const char* at = word; *at != 0; ++at)
      upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*at))));
    EXPECT_EQ(Hints(*gHintsHandlers[1], word), Oracle(upper, false)) << word;
    EXPECT_EQ(Hints(*gHintsHandlers[0], word), Oracle(upper, true)) << word;
  }
  // Four bits for three letters, three more for the fourth (collisions aside).
  std::vector<uint32_t> three = Hints(*gHintsHandlers[1], "abc");
  EXPECT_EQ(__builtin_popcount(three[0]) + __builtin_popcount(three[1]), 4);
  // Rotating 1 by 0 leaves 1, so the result is the multiplier itself. In the next check 33 wraps
  // to 1 and turns 2 into 1, which gives the same product.
  EXPECT_EQ(HashQuadgram(1, 0), 0x9E3779B9u);
  EXPECT_EQ(HashQuadgram(2, 33), 0x9E3779B9u);
}

TEST_F(WordHintsTest, CaseNeverMattersAndMarksOnlyWithTheCharacterTables) {
  EXPECT_EQ(Hints(*gHintsHandlers[1], "Melon"), Hints(*gHintsHandlers[1], "melon"));
  EXPECT_EQ(CanonicalCharacter('a'), 'A');
  // "MÉLON" in Latin-1 units.
  std::string marked = "M\xC9LON";
  // Without the tables É keeps a canonical value different from E, so the hints differ.
  EXPECT_NE(Hints(*gHintsHandlers[1], marked.c_str()), Hints(*gHintsHandlers[1], "MELON"));
}

class WordHintsWithTablesTest : public unicode_test::UnicodeFixture {};

TEST_F(WordHintsWithTablesTest, MarkedLettersFoldToTheirBaseLetter) {
  // The tables must be in place before a marked letter is hinted. This fixture does not derive
  // from WordHintsTest, so the handlers are set up here as well.
  Install();
  InitHintsHandlers();
  std::string marked = "M\xC9LON";
  EXPECT_EQ(Hints(*gHintsHandlers[1], marked.c_str()), Hints(*gHintsHandlers[1], "melon"));
  EXPECT_EQ(Hints(*gHintsHandlers[0], marked.c_str()), Hints(*gHintsHandlers[0], "Melon"));
}

// Each character of a word hints as its own canonical byte, whatever the word's length (past the
// words folded whole at once) and wherever a 0 character lies in it (where a fold of the whole word
// would stop), with the character tables and without.
void ExpectEachCharacterHintsAsItsCanonicalByte() {
  const UniChar letters[] = {'a', 'Q', 0xE9, '7', 0xC9, 0x4E00, 'z', 0xFC, '-'};
  std::vector<std::u16string> words;
  for (size_t length : {3, 4, 5, 31, 63, 64, 65, 66, 100, 150}) {
    std::u16string word;
    // A step of 5 through nine letters visits them all in any nine successive positions, and
    // adding the length varies the starting letter.
    for (size_t i = 0; i < length; ++i)
      word.push_back(static_cast<char16_t>(letters[(i * 5 + length) % std::size(letters)]));
    words.push_back(word);
  }
  // The positions include the first and last characters of the 64-character word.
  for (size_t at : {0, 1, 3, 4, 10, 62, 63}) {
    std::u16string word = words[5];  // 64 characters
    word[at] = 0;
    words.push_back(word);
  }
  // The expected bytes are folded one character at a time, and std::string keeps the zero ones, so
  // the oracle works over the full length.
  for (const std::u16string& word : words) {
    std::string canonical;
    for (char16_t c : word)
      canonical.push_back(static_cast<char>(CanonicalCharacter(c)));
    for (long handler : {0, 1}) {
      int chunk[2] = {0, 0};
      gHintsHandlers[handler]->SetHints(chunk, Units(word), static_cast<long>(word.size()));
      std::vector<uint32_t> hints = {static_cast<uint32_t>(chunk[0]), static_cast<uint32_t>(chunk[1])};
      EXPECT_EQ(hints, Oracle(canonical, handler == 0))
          << "handler " << handler << ", " << word.size() << " characters";
    }
  }
}

TEST_F(WordHintsTest, AWordOfAnyLengthOrWithAZeroCharacterHintsEachCharacterAsItsCanonicalByte) {
  ExpectEachCharacterHintsAsItsCanonicalByte();
}

TEST_F(WordHintsWithTablesTest, AWordOfAnyLengthOrWithAZeroCharacterHintsEachCharacterAsItsCanonicalByte) {
  Install();
  InitHintsHandlers();
  ExpectEachCharacterHintsAsItsCanonicalByte();
}

TEST_F(WordHintsTest, QueryHintsHoldOneEntryPerHandlerAndWord) {
  RefVar none(MakeArray(0));
  EXPECT_EQ(GetWordsHints(none), nullptr);
  RefVar shortWords(MakeArray(2));
  SetArraySlotRef(shortWords, 0, MakeString("an"));
  SetArraySlotRef(shortWords, 1, MakeString("of it"));
  // Null also comes back when there are strings but none holds a word of three characters or more.
  EXPECT_EQ(GetWordsHints(shortWords), nullptr);

  RefVar words(MakeArray(2));
  SetArraySlotRef(words, 0, MakeString("melon"));
  // "x" is too short to hint, so this string contributes "pen" alone.
  SetArraySlotRef(words, 1, MakeString("x pen"));
  char* hints = GetWordsHints(words);
  ASSERT_NE(hints, nullptr);
  // Entries are grouped by handler, then by word. With two words, entry(1, 0) is the third, at 2 *
  // kHintChunkSize.
  auto entry = [&](long h, long j) {
    const int* at = reinterpret_cast<const int*>(hints + (h * 2 + j) * kHintChunkSize);
    return std::vector<uint32_t>{static_cast<uint32_t>(at[0]), static_cast<uint32_t>(at[1])};
  };
  EXPECT_EQ(entry(0, 0), Hints(*gHintsHandlers[0], "melon"));
  EXPECT_EQ(entry(1, 0), Hints(*gHintsHandlers[1], "melon"));
  EXPECT_EQ(entry(1, 1), Hints(*gHintsHandlers[1], "pen"));
  // The caller owns the array and must release it with delete[].
  delete[] hints;
}

TEST_F(WordHintsTest, AQueryWordIsReadOnlyWithinItsStringsBytes) {
  // A string that lost its terminator: the word ends with the string's bytes.
  RefVar word(MakeString("melons"));
  // The length is in bytes: five units cut off both the "s" and the terminator, so only the length
  // marks the end of the word.
  SetLength(word, 5 * static_cast<long>(sizeof(UniChar)));
  RefVar words(MakeArray(1));
  SetArraySlotRef(words, 0, word);
  char* hints = GetWordsHints(words);
  ASSERT_NE(hints, nullptr);
  // With a single word, handler 1's entry comes straight after handler 0's.
  const int* at = reinterpret_cast<const int*>(hints + kHintChunkSize);
  EXPECT_EQ((std::vector<uint32_t>{uint32_t(at[0]), uint32_t(at[1])}), Hints(*gHintsHandlers[1], "melon"));
  delete[] hints;
}

TEST_F(WordHintsTest, TheChunkWriterAdvancesEvery32CharactersAndFillsTheLast) {
  // Three chunks of two ints, filled with 7 so that any chunk the writer fails to clear shows up.
  int chunks[6] = {7, 7, 7, 7, 7, 7};
  THintChunkWriter writer;
  writer.Start(chunks, 3, 32);
  std::u16string first = U("melon ");  // 5 characters to the end of its word
  writer.AddText(Units(first), static_cast<long>(first.size()));
  EXPECT_EQ(std::vector<uint32_t>({uint32_t(chunks[0]), uint32_t(chunks[1])}),
            Hints(*gHintsHandlers[1], "melon"));
  std::u16string far = U("                                        apple");  // past 32: advance
  writer.AddText(Units(far), static_cast<long>(far.size()));
  // The second chunk has been cleared but holds no bit of "apple".
  EXPECT_EQ(std::vector<uint32_t>({uint32_t(chunks[2]), uint32_t(chunks[3])}), std::vector<uint32_t>({0, 0}));
  // The third chunk had not been reached, so Finish must clear its leftover 7s.
  writer.Finish();
  EXPECT_EQ(chunks[4], 0);
  // Far beyond the last chunk's share: all ones.
  std::u16string more(200, u' ');
  more += U("grape");
  writer.AddText(Units(more), static_cast<long>(more.size()));
  // Two runs of 205 characters go far past the 96 that three chunks cover. The last chunk then
  // gets all its bits set, and so contains the bits of any word.
  writer.AddText(Units(more), static_cast<long>(more.size()));
  EXPECT_EQ(chunks[4], -1);
  EXPECT_EQ(chunks[5], -1);
}

}  // namespace
