// Which binaries are held in host byte order, the swap itself, the guard that lends a binary to code
// that reads the handheld's order, and the switch for stores in the old order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "objects/HostByteOrder.h"
#include "tests/objects/ObjectTestSupport.h"

extern Ref gInheritanceFrame;

namespace {

class HostByteOrderTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    if (fInheritanceRooted) RemoveGCRoot(gInheritanceFrame);
    gInheritanceFrame = NILREF;
    ObjectHeapTest::TearDown();
  }

  static Ref Binary(const char* className, long length) {
    RefVar objClass(Intern(className));
    return AllocateBinary(objClass, length);
  }
  // Makes the inheritance frame hold each pair {class, superclass}.
  void Inherit(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    gInheritanceFrame = AllocateFrame();
    AddGCRoot(gInheritanceFrame);
    fInheritanceRooted = true;
    for (auto [sub, super] : pairs) {
      RefVar frame(gInheritanceFrame);
      RefVar tag(Intern(sub));
      RefVar value(Intern(super));
      SetFrameSlot(frame, tag, value);
    }
  }
  bool fInheritanceRooted = false;
};

TEST_F(HostByteOrderTest, KindsFollowTheClassOfABinary) {
  RefVar frame(AllocateFrame());
  RefVar array(AllocateArray(NILREF, 2));
  EXPECT_EQ(HostOrderOf(frame), kHostOrderNone);
  EXPECT_EQ(HostOrderOf(array), kHostOrderNone);
  EXPECT_EQ(HostOrderOf(MAKEINT(7)), kHostOrderNone);
  EXPECT_EQ(HostOrderOf(NILREF), kHostOrderNone);
  struct Case {
    const char* className;
    EHostOrder kind;
  } cases[] = {{"string", kHostOrderText},      {"String", kHostOrderText},   {"string.note", kHostOrderText},
               {"stringfoo", kHostOrderNone},   {"textData", kHostOrderText}, {"TEXTBOX", kHostOrderText},
               {"real", kHostOrderReal},        {"polygon", kHostOrderShape}, {"boundsRect", kHostOrderShape},
               {"regionData", kHostOrderShape}, {"sound", kHostOrderNone}};
  for (const Case& c : cases) {
    RefVar binary(Binary(c.className, 8));
    EXPECT_EQ(HostOrderOf(binary), c.kind) << c.className;
    EXPECT_EQ(HostOrderOfClassName(c.className), c.kind) << c.className;
  }
  RefVar symbol(Intern("string"));
  EXPECT_EQ(HostOrderOf(symbol), kHostOrderNone);  // a symbol's own class is no text class
  EXPECT_EQ(HostOrderOfClass(MAKEINT(3)), kHostOrderNone);
  EXPECT_EQ(HostOrderOfClassName(nullptr), kHostOrderNone);
}

TEST_F(HostByteOrderTest, NamesAreMatchedWholeOrAsADottedPrefix) {
  struct Case {
    const char* name;
    const char* base;
    bool named;
  } cases[] = {{"string", "string", true},
               {"STRING", "string", true},
               {"string.foo", "string", true},
               {"String.A.b", "string", true},
               {"stringfoo", "string", false},
               {"strin", "string", false},
               {"string.", "string", true},
               {".x", "", true},
               {"x", "", false},
               {"strong.foo", "string", false},
               {"str.ing", "string", false}};
  for (const Case& c : cases)
    EXPECT_EQ(ClassNameIsNamed(c.name, c.base), c.named) << c.name << " / " << c.base;
}

TEST_F(HostByteOrderTest, TheInheritanceFrameMakesSubclassesOfString) {
  EXPECT_EQ(HostOrderOfClassName("note"), kHostOrderNone);
  Inherit({{"note", "memo"}, {"memo", "string"}, {"loopA", "loopB"}, {"loopB", "loopA"}});
  EXPECT_EQ(HostOrderOfClassName("note"), kHostOrderText);
  EXPECT_EQ(HostOrderOfClassName("memo"), kHostOrderText);
  RefVar note(Binary("note", 4));
  EXPECT_EQ(HostOrderOf(note), kHostOrderText);
  // A cycle in the inheritance frame ends the walk instead of hanging it.
  RefVar looped(Binary("loopA", 4));
  EXPECT_EQ(HostOrderOf(looped), kHostOrderNone);
  EXPECT_EQ(HostOrderOfClassName("loopB"), kHostOrderNone);
}

// Answers are remembered between reads; every change to the inheritance frame between two reads must
// be seen by the second. The symbols are made first, so that no change below allocates (collections,
// which are forced here, would otherwise hide a stale answer).
TEST_F(HostByteOrderTest, AChangeToTheInheritanceFrameBetweenReadsIsSeen) {
  Inherit({{"note", "memo"}, {"memo", "other"}});
  RefVar frame(gInheritanceFrame);
  RefVar memo(Intern("memo"));
  RefVar other(Intern("other"));
  RefVar string(Intern("string"));
  RefVar real(Intern("real"));
  RefVar note(Binary("note", 4));
  RefVar number(Binary("real", 8));
  RefVar noteClass(ClassOf(note));
  struct Step {
    const char* change;
    Ref tag;
    Ref value;
    EHostOrder note;
    EHostOrder number;
  } steps[] = {
      {"none yet", NILREF, NILREF, kHostOrderNone, kHostOrderReal},
      {"a superclass changed in place", memo.Get(), string.Get(), kHostOrderText, kHostOrderReal},
      {"changed back", memo.Get(), other.Get(), kHostOrderNone, kHostOrderReal},
      {"a slot added for a class that had none", real.Get(), string.Get(), kHostOrderNone, kHostOrderText},
      {"the class itself made a subclass", noteClass.Get(), string.Get(), kHostOrderText, kHostOrderText},
  };
  for (const Step& step : steps) {
    if (NOTNIL(step.tag)) {
      RefVar tag(step.tag);
      RefVar value(step.value);
      SetFrameSlot(frame, tag, value);
    }
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(HostOrderOf(note), step.note) << step.change;
      EXPECT_EQ(HostOrderOf(number), step.number) << step.change;
    }
  }
  // Another frame put in its place is seen too, also one that is not a frame.
  RefVar empty(AllocateFrame());
  RefVar elsewhere(AllocateFrame());
  gInheritanceFrame = empty;
  EXPECT_EQ(HostOrderOf(note), kHostOrderNone);
  EXPECT_EQ(HostOrderOf(number), kHostOrderReal);
  gInheritanceFrame = frame;
  EXPECT_EQ(HostOrderOf(note), kHostOrderText);
  EXPECT_EQ(HostOrderOf(number), kHostOrderText);
  // A change to a frame while another one, not read before, is in its place is seen when it comes back.
  gInheritanceFrame = elsewhere;
  EXPECT_EQ(HostOrderOf(number), kHostOrderReal);
  {
    RefVar tag(noteClass);
    SetFrameSlot(frame, tag, other);
  }
  gInheritanceFrame = frame;
  EXPECT_EQ(HostOrderOf(note), kHostOrderNone);
  gInheritanceFrame = NILREF;
  EXPECT_EQ(HostOrderOf(number), kHostOrderReal);
  EXPECT_EQ(HostOrderOf(note), kHostOrderNone);
  gInheritanceFrame = frame;
}

TEST_F(HostByteOrderTest, SwapsWholeUnitsOnly) {
  unsigned char text[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(SwapHostOrder(kHostOrderText, text, 5), kHostOrderText);
  EXPECT_EQ(std::vector<unsigned char>(text, text + 5), (std::vector<unsigned char>{2, 1, 4, 3, 5}));
  unsigned char real[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  SwapHostOrder(kHostOrderReal, real, 12);
  EXPECT_EQ(std::vector<unsigned char>(real, real + 12),
            (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1, 9, 10, 11, 12}));
  unsigned char none[] = {1, 2};
  SwapHostOrder(kHostOrderNone, none, 2);
  EXPECT_EQ(none[0], 1);
}

// The word-at-a-time path agrees with swapping unit by unit, at every length and alignment.
TEST_F(HostByteOrderTest, FastSwapAgreesWithUnitByUnitSwap) {
  std::mt19937 random(117);
  for (long length = 0; length < 80; ++length) {
    for (long misalign = 0; misalign < 3; ++misalign) {
      std::vector<unsigned char> data(length + misalign);
      for (auto& byte : data)
        byte = static_cast<unsigned char>(random());
      std::vector<unsigned char> expected = data;
      for (long k = 0; k + 1 < length; k += 2)
        std::swap(expected[misalign + k], expected[misalign + k + 1]);
      std::vector<unsigned char> swapped = data;
      SwapHostOrder(kHostOrderShape, swapped.data() + misalign, length);
      EXPECT_EQ(swapped, expected) << length;
      SwapHostOrder(kHostOrderShape, swapped.data() + misalign, length);
      EXPECT_EQ(swapped, data) << length;
    }
  }
}

TEST_F(HostByteOrderTest, GuardLendsABinaryInTheHandheldsOrderAndTakesItBack) {
  RefVar string(Binary("string", 4));
  char16_t host[] = {u'A', u'B'};
  std::memcpy(BinaryData(string), host, 4);
  {
    TBinaryBytesAsROM guard(string);
    EXPECT_EQ(guard.Kind(), kHostOrderText);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(string));
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{0, 'A', 0, 'B'}));
  }
  EXPECT_EQ(std::memcmp(BinaryData(string), host, 4), 0);

  // An exception passing through the block still swaps back, over the length at that moment.
  CaughtError caught = CatchError([&] {
    TBinaryBytesAsROM guard(string);
    SetLength(string, 6);
    BinaryData(string)[4] = 0;
    BinaryData(string)[5] = 'C';
    ThrowMsg("lent");
  });
  EXPECT_TRUE(caught.thrown);
  char16_t expected[] = {u'A', u'B', u'C'};
  EXPECT_EQ(std::memcmp(BinaryData(string), expected, 6), 0);

  RefVar sound(Binary("sound", 2));
  BinaryData(sound)[0] = 1;
  {
    TBinaryBytesAsROM guard(sound);
    EXPECT_EQ(BinaryData(sound)[0], 1);
  }
}

// The switch is read once per process, so each case runs in a child of its own.
TEST(HostWriteOldByteOrderTest, SetToAnythingEvenEmptyMeansTheOldOrder) {
  EXPECT_EXIT(
      {
        setenv("VELTOR_OLD_BYTE_ORDER", "", 1);
        bool first = HostWriteOldByteOrder();
        unsetenv("VELTOR_OLD_BYTE_ORDER");
        std::exit(first && HostWriteOldByteOrder() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("VELTOR_OLD_BYTE_ORDER");
        std::exit(HostWriteOldByteOrder() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
