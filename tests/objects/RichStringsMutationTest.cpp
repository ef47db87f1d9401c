// Seeded random tests of the rich-string view: range edits checked against a model of characters and
// ink items, and every operation run over malformed strings made by mutating good ones, where nothing
// may read outside the object (the sanitizer build checks that) and every edit leaves a sound string.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "tests/objects/RichStringTestSupport.h"

namespace rich_strings_mutation_test {

namespace {

using namespace string_test;

using RichStringsRandom = StringTest;

// One character of the model: its code and, for an ink word of a rich string, its data.
struct ModelChar {
  UniChar c;
  std::optional<Bytes> ink;
};
using Model = std::vector<ModelChar>;

bool IsRichModel(const Model& m) {
  for (const ModelChar& mc : m)
    if (mc.ink) return true;
  return false;
}

Bytes ModelLayout(const Model& m) {
  UString text;
  std::vector<Bytes> inks;
  bool rich = IsRichModel(m);
  for (const ModelChar& mc : m) {
    text.push_back(mc.c);
    if (rich && mc.c == kInk) inks.push_back(mc.ink ? *mc.ink : Bytes{});
  }
  return rich ? RichLayout(text, inks) : PlainLayout(text);
}

// Replaces count characters from start by source's characters from sourceStart; a plain source's ink
// character gets empty data when the result is rich.
Model ModelMunge(const Model& m, long start, long count, const Model& source, long sourceStart,
                 long sourceCount) {
  Model result(m.begin(), m.begin() + start);
  result.insert(result.end(), source.begin() + sourceStart, source.begin() + sourceStart + sourceCount);
  result.insert(result.end(), m.begin() + start + count, m.end());
  bool rich = IsRichModel(result);
  for (ModelChar& mc : result)
    if (rich && mc.c == kInk && !mc.ink) mc.ink = Bytes{};
  return result;
}

class TRandomStrings {
 public:
  explicit TRandomStrings(uint32_t seed) : fRandom(seed) {}

  long Below(long n) { return n <= 0 ? 0 : std::uniform_int_distribution<long>(0, n - 1)(fRandom); }

  Model RandomModel(bool allowInk) {
    static const UniChar kAlphabet[] = {'a', 'b', 'A', '-', ' ', 0xE9, kInk};
    Model m;
    long n = Below(12);
    bool rich = allowInk && Below(3) != 0;
    for (long i = 0; i < n; ++i) {
      UniChar c = kAlphabet[Below(rich ? 7 : 6)];
      if (!rich && Below(10) == 0) c = kInk;  // a plain string's ink character has no data
      ModelChar mc{c, std::nullopt};
      if (rich && c == kInk) {
        Bytes data(Below(10));
        for (uint8_t& b : data)
          b = static_cast<uint8_t>(Below(256));
        mc.ink = data;
      }
      m.push_back(mc);
    }
    if (!IsRichModel(m))
      for (ModelChar& mc : m)
        mc.ink.reset();
    return m;
  }

 private:
  std::mt19937 fRandom;
};

TEST_F(RichStringsRandom, RangeEditsMatchTheModel) {
  TRandomStrings random(1234);
  for (int round = 0; round < 300; ++round) {
    Model m = random.RandomModel(true);
    RefVar str(MakeBinary(ModelLayout(m)));
    TRichString view(str);
    for (int step = 0; step < 6; ++step) {
      long n = static_cast<long>(m.size());
      switch (random.Below(3)) {
        case 0: {  // replace a range by a range of another string
          Model other = random.RandomModel(true);
          RefVar otherStr(MakeBinary(ModelLayout(other)));
          TRichString otherView(otherStr);
          long on = static_cast<long>(other.size());
          long start = random.Below(n + 1), count = random.Below(n - start + 1);
          long sourceStart = random.Below(on + 1), sourceCount = random.Below(on - sourceStart + 1);
          view.MungeRange(start, count, &otherView, sourceStart, sourceCount);
          m = ModelMunge(m, start, count, other, sourceStart, sourceCount);
          break;
        }
        case 1: {  // insert a range of the string into itself
          long at = random.Below(n + 1);
          long sourceStart = random.Below(n + 1), sourceCount = random.Below(n - sourceStart + 1);
          view.InsertRange(&view, sourceStart, sourceCount, at);
          m = ModelMunge(m, at, 0, Model(m), sourceStart, sourceCount);
          break;
        }
        case 2: {  // set a character
          if (n == 0) break;
          long i = random.Below(n);
          UniChar c = random.Below(4) == 0 ? kInk : static_cast<UniChar>('k');
          view.SetChar(i, c);
          if (IsRichModel(m) && (m[i].c == kInk || c == kInk)) {
            Model one = {{c, std::nullopt}};
            m = ModelMunge(m, i, 1, one, 0, 1);
          } else {
            m[i].c = c;
          }
          break;
        }
      }
      ASSERT_EQ(ObjectBytes(str), ModelLayout(m)) << "round " << round << " step " << step;
      ASSERT_EQ(view.Length(), static_cast<long>(m.size()));
      ASSERT_FALSE(view.Verify());
    }
  }
}

// Every reading and editing operation over one view, with indexes in and around the text.
void Exercise(TRichString& view, TRandomStrings& random, const RefVar& other) {
  long n = view.TextCount();
  auto index = [&] { return random.Below(n + 4) - 2; };
  for (int k = 0; k < 4; ++k) {
    long start = index(), count = index();
    view.GetChar(index());
    view.NumInkWordsInRange(start, count);
    view.InkWordNoAtOffset(index());
    view.GetInkWordNoInfoOffset(index());
    long offset, size;
    view.GetInkData(start, count, &offset, &size);
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset + size, view.InkSize());
    long runs = view.NumInkAndTextRunsInRange(start, count);
    std::vector<int16_t> lengths(runs + 1);
    std::vector<const uint8_t*> data(runs + 1);
    view.GetLengthsAndDataInRange(start, count, lengths.data(), data.data());
    for (long r = 0; r < runs; ++r) {
      // An item's address is given only when the whole item lies inside the ink data.
      if (data[r] == nullptr) continue;
      const uint8_t* inkEnd =
          reinterpret_cast<const uint8_t*>(view.Data()) + view.InkOffset() + view.InkSize();
      EXPECT_LE(data[r] + 2 + Get16(data[r], 0), inkEnd);
    }
    RefVar ink(view.CloneInkWordNo(index()));
    EXPECT_TRUE(IsInkWord(ink));
  }
  view.NumInkWords();
  UString text(view.TextCount() + 1, 0);
  std::vector<uint8_t> inkData(view.InkSize() + 1);
  long textBytes, inkBytes;
  view.DoStringerStuff(text.data(), &textBytes, inkData.data(), &inkBytes);
  TRichString otherView(other);
  view.CompareSubStringCommon(&otherView, index(), index(), random.Below(2) != 0);
  otherView.CompareSubStringCommon(&view, 0, -1, false);
  view.CompareSubStringCommon(&view, 0, -1, true);
  RefVar textSlot(view.MakeParagraphTextSlot());
  RefVar styles(view.MakeParagraphStylesSlot(RefVar(NILREF)));
}

TEST_F(RichStringsRandom, MalformedStringsAreReadWithinTheirBytes) {
  TRandomStrings random(98765);
  for (int round = 0; round < 2000; ++round) {
    Bytes bytes = ModelLayout(random.RandomModel(true));
    // Mutations: bytes changed (the length word and item lengths among them), the end cut or grown.
    long mutations = 1 + random.Below(4);
    for (long k = 0; k < mutations; ++k) {
      switch (random.Below(5)) {
        case 0:
        case 1:
          if (!bytes.empty()) bytes[random.Below(static_cast<long>(bytes.size()))] ^= 1 << random.Below(8);
          break;
        case 2:
          if (bytes.size() >= 4) {
            long at = static_cast<long>(bytes.size()) - 1 - random.Below(4);
            bytes[at] = static_cast<uint8_t>(random.Below(256));
          }
          break;
        case 3:
          bytes.resize(random.Below(static_cast<long>(bytes.size()) + 1));
          break;
        case 4:
          bytes.resize(bytes.size() + random.Below(6), static_cast<uint8_t>(random.Below(256)));
          break;
      }
    }
    RefVar str(MakeBinary(bytes));
    RefVar other(MakeRich(U(u"a\uF700b"), {{1, 2, 3}}));
    TRichString view(str);
    EXPECT_LE(2 * view.TextCount(), view.ByteLength());
    EXPECT_LE(view.InkOffset() + view.InkSize(), view.ByteLength());
    view.Verify();
    Exercise(view, random, other);

    // Edits write a sound layout whatever they started from.
    TRichString otherView(other);
    long n = view.TextCount();
    bool munged = true;
    switch (random.Below(4)) {
      case 0:
        view.MungeRange(random.Below(n + 2), random.Below(n + 2), &otherView, random.Below(4),
                        random.Below(4));
        break;
      case 1:
        view.InsertRange(&view, random.Below(n + 1), random.Below(n + 1), random.Below(n + 1));
        break;
      case 2:
        view.DeleteRange(random.Below(n + 1), random.Below(n + 1));
        break;
      case 3:
        // A plain character stored into plain text goes in place and leaves the rest as it was.
        munged = false;
        if (n > 0) view.SetChar(random.Below(n), random.Below(2) ? kInk : 'x');
        break;
    }
    if (munged) {
      TRichString fresh(str);
      EXPECT_FALSE(fresh.Verify()) << "round " << round;
      if (fresh.Format() == kRichStringFormat) {
        Parsed parsed = ParseObject(str);
        long inkChars = 0;
        for (UniChar c : parsed.text)
          inkChars += c == kInk;
        EXPECT_EQ(static_cast<long>(parsed.inks.size()), inkChars) << "round " << round;
      }
    }
    Exercise(view, random, other);
    // A view on the same string made from the mutated bytes, reading a buffer instead of an object.
    Bytes copy = bytes;
    copy.resize(copy.size() + 2);
    TRichString buffer(reinterpret_cast<UniChar*>(copy.data()), static_cast<long>(bytes.size()));
    buffer.NumInkWords();
    buffer.GetChar(random.Below(8));
    long offset, size;
    buffer.GetInkData(0, 100, &offset, &size);
    EXPECT_LE(offset + size, buffer.InkSize());
  }
}

TEST_F(RichStringsRandom, MakeRichStringRoundTripsThroughParagraphSlots) {
  TRandomStrings random(4242);
  RefVar style(Intern("style"));
  for (int round = 0; round < 300; ++round) {
    Model m = random.RandomModel(true);
    // Only a rich string's ink characters survive the trip as ink words.
    if (!IsRichModel(m))
      for (ModelChar& mc : m)
        if (mc.c == kInk) mc.c = 'z';
    RefVar str(MakeBinary(ModelLayout(m)));
    TRichString view(str);
    RefVar text(view.MakeParagraphTextSlot());
    RefVar styles(view.MakeParagraphStylesSlot(style));
    RefVar back(MakeRichString(text, styles));
    ASSERT_EQ(ObjectBytes(back), ObjectBytes(str)) << "round " << round;
  }
}

}  // namespace

}  // namespace rich_strings_mutation_test
