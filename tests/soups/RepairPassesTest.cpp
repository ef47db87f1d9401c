// The repair passes: reals, shape data and text turned to the handheld's byte order only where they
// read wrongly, down to the deepest level looked at; entries written back with their modification
// times; entries without word hints written again; the standard-error lines; and the stores left
// alone.
#include <cstring>
#include <string>

#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/RepairPasses.h"
#include "soups/SoupIndexing.h"
#include "stores/StoreObjects.h"
#include "stores/WordHints.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Runs the repair code at two levels: RepairOrderIn on single objects built byte by byte, and
// RepairHostByteOrder and RepairWordHints on whole soups in the fixture's store. The static
// helpers build and read raw bytes, so the expected layouts assume a little-endian host. Store
// tests first write entries in a damaged or hintless form, then capture standard error around the
// pass, and read the result back from the store. Many of them run a pass a second time to show
// what it still finds to do.
class RepairPassesTest : public SoupLayerTest {
 protected:
  // The switch is a global, so it is cleared here too: a test that leaves early would otherwise
  // make later tests write entries without hints.
  void TearDown() override {
    gHostWriteNoWordHints = false;
    SoupLayerTest::TearDown();
  }
  // MakeReal lays the value out in host order; swapping bytes 0 and 7, 1 and 6, 2 and 5, 3 and 4
  // gives the opposite order. Reversed, 1.5 starts with 3F F8 on a little-endian host.
  static Ref RealBytes(double value, bool reversed) {
    RefVar real(MakeReal(value));
    if (reversed) {
      auto* bytes = reinterpret_cast<uint8_t*>(BinaryData(real.Get()));
      for (int k = 0; k < 4; ++k)
        std::swap(bytes[k], bytes[7 - k]);
    }
    return real.Get();
  }
  // Reads the eight bytes in host order, so the object must hold at least eight; the copy avoids
  // reading a double through a character pointer.
  static double RealOf(Ref real) {
    double value;
    std::memcpy(&value, BinaryData(real), sizeof value);
    return value;
  }
  static Ref Binary(const char* className, std::initializer_list<uint8_t> bytes) {
    RefVar binary(AllocateBinary(RefVar(Intern(className)), static_cast<long>(bytes.size())));
    std::memcpy(BinaryData(binary.Get()), std::data(bytes), bytes.size());
    return binary.Get();
  }
  // The length is passed explicitly because the data contains zero bytes, which would end a C
  // string early.
  static std::string BytesOf(Ref binary) {
    return std::string(BinaryData(binary), static_cast<size_t>(Length(RefVar(binary))));
  }
  Ref NewSoup(const char* name) {
    return StoreCreateSoup(Frame(), RefVar(MakeString(name)), RefVar(ArrayOf({IndexSpec("n", "int")})));
  }
  // Entries 0 to count - 1 of the soup, each with a text.
  static void AddTextEntries(const RefVar& soup, long count) {
    for (long n = 0; n < count; ++n) {
      RefVar frame(AllocateFrame());
      SetSlot(frame, "n", MAKEINT(n));
      SetSlot(frame, "text", RefVar(MakeString("some words to hint")));
      PlainSoupAdd(soup, frame);
    }
  }
  // Reads the header straight from the store, so it shows what was written and not what the entry
  // holds in memory.
  StoreObjectHeader HeaderOf(const RefVar& entry) {
    uint8_t bytes[kStoreObjectHeaderSize];
    EXPECT_EQ(fStore->Read(EntryObjectId(entry), 0, reinterpret_cast<char*>(bytes), kStoreObjectHeaderSize),
              0);
    StoreObjectHeader header;
    header.ReadFrom(bytes);
    return header;
  }
};

TEST_F(RepairPassesTest, RealsAreTurnedOnlyWhenTheyReadWronglyInThisOrder) {
  // Exponent fields: 1.5 has 1023; a reversed real's host reading has the exponent of its first bytes.
  struct SCase {
    const char* what;
    Ref real;
    bool repaired;
    double after;
  };
  const SCase cases[] = {
      {"right", RealBytes(1.5, false), false, 1.5},
      {"reversed", RealBytes(1.5, true), true, 1.5},
      {"zero", RealBytes(0.0, false), false, 0.0},
      {"negative zero", RealBytes(-0.0, false), false, 0.0},
      {"reversed negative", RealBytes(-3.25, true), true, -3.25},
      // Host reading exponent 26 (too small), big-endian reading exponent 0x12 (too small too).
      {"neither", Binary("real", {0x01, 0x20, 0, 0, 0, 0, 0xA0, 0x01}), false, 0},
      {"short", Binary("real", {0x3F, 0xF8, 0, 0}), false, 0},
  };
  for (const SCase& c : cases) {
    RefVar real(c.real);
    std::string before = BytesOf(real.Get());
    EXPECT_EQ(RepairOrderIn(real.Get(), 0), c.repaired) << c.what;
    // An unrepaired case with an expected value of 0 is compared by bytes: the short binary is too
    // small to read as a double, and 0.0 == -0.0 would hide a changed sign.
    if (c.repaired || c.after != 0) {
      EXPECT_EQ(RealOf(real.Get()), c.after) << c.what;
    } else {
      EXPECT_EQ(BytesOf(real.Get()), before) << c.what;
    }
  }
}

TEST_F(RepairPassesTest, ExponentWindowEdges) {
  // A real whose host reading has exponent e (sign 0, mantissa bytes 1) and whose big-endian reading
  // has exponent 1023.
  auto withHostExponent = [](long e) {
    // The low four exponent bits go in the upper half of byte 6 and the other seven in byte 7. For
    // 27 (0x1B) these are B0 and 01, which a little-endian host reads as 01 B0, exponent 0x01B;
    // the leading 3F F0 gives 1023 the other way round.
    return Binary(
        "real", {0x3F, 0xF0, 0, 0, 0, 0, static_cast<uint8_t>((e & 0xF) << 4), static_cast<uint8_t>(e >> 4)});
  };
  struct SCase {
    long exponent;
    bool repaired;
  };
  // Host exponents 27 to 2019 count as plausible and keep the real as it is, even though its
  // big-endian reading is plausible too. Both limits lie 996 from the bias of 1023.
  for (const SCase& c : {SCase{26, true}, SCase{27, false}, SCase{2019, false}, SCase{2020, true}}) {
    RefVar real(withHostExponent(c.exponent));
    EXPECT_EQ(RepairOrderIn(real.Get(), 0), c.repaired) << c.exponent;
  }
}

TEST_F(RepairPassesTest, ShapeDataAlwaysTurnsAndOrdinaryTextNever) {
  // Shape data is swapped in 16-bit pairs with no check of how it reads, so 1 2 3 4 becomes 2 1 4
  // 3.
  RefVar shape(Binary("boundsRect", {1, 2, 3, 4}));
  EXPECT_TRUE(RepairOrderIn(shape.Get(), 0));
  EXPECT_EQ(BytesOf(shape.Get()), std::string("\x02\x01\x04\x03", 4));
  RefVar text(Binary("string", {0, 'a', 0, 'b', 0, 'c', 0, 0}));
  EXPECT_FALSE(RepairOrderIn(text.Get(), 0));
  EXPECT_EQ(BytesOf(text.Get()), std::string("\0a\0b\0c\0\0", 8));
  RefVar plain(Binary("data", {1, 2}));
  EXPECT_FALSE(RepairOrderIn(plain.Get(), 0));
  RefVar readOnly(RealBytes(1.5, true));
  // The same reversed real would be turned if it were writable; only the flag holds the repair
  // back.
  ObjectPtr(readOnly.Get())->sizeAndFlags |= kObjReadOnly;
  EXPECT_FALSE(RepairOrderIn(readOnly.Get(), 0));
  ObjectPtr(readOnly.Get())->sizeAndFlags &= ~kObjReadOnly;
  EXPECT_FALSE(RepairOrderIn(MAKEINT(4), 0));
}

TEST_F(RepairPassesTest, GraphsAreRepairedDownToDepth32) {
  for (int depth : {31, 32, 33}) {
    RefVar real(RealBytes(1.5, true));
    RefVar top(real);
    // Wraps the real in depth frames, so with top at level 0 the real sits at level depth. At 32
    // it is still reached; at 33 it is not.
    for (int k = 0; k < depth; ++k) {
      RefVar frame(AllocateFrame());
      SetSlot(frame, "down", top);
      top = frame;
    }
    EXPECT_EQ(RepairOrderIn(top.Get(), 0), depth <= kMaxRepairDepth) << depth;
  }
}

TEST_F(RepairPassesTest, TheByteOrderPassWritesBackWhatItTurned) {
  RefVar soup(NewSoup("Reals"));
  RefVar wrong(AllocateFrame());
  SetSlot(wrong, "n", MAKEINT(1));
  SetSlot(wrong, "r", RefVar(MakeReal(1.5)));
  SetSlot(wrong, "shape", RefVar(Binary("rectangle", {0, 1, 0, 2})));
  // The frame passed in becomes the soup's entry, so wrong and right serve as entry references
  // from here on.
  PlainSoupAdd(soup, wrong);
  RefVar right(AllocateFrame());
  SetSlot(right, "n", MAKEINT(2));
  SetSlot(right, "r", RefVar(MakeReal(2.5)));
  PlainSoupAdd(soup, right);
  // The first entry as a store written in the host's order holds it: its real reversed.
  RefVar loaded(FollowFaultBlock(wrong));
  // Swaps the bytes inside the loaded entry's own real, so the write below stores them reversed.
  auto* bytes = reinterpret_cast<uint8_t*>(BinaryData(GetSlot(loaded, "r")));
  for (int k = 0; k < 4; ++k)
    std::swap(bytes[k], bytes[7 - k]);
  // A recognisable time, written as it stands by EntryChangeWithModTime; finding it again after
  // the pass shows that the repair did not stamp a new one.
  SetSlot(wrong, "_modTime", MAKEINT(1234));
  EntryChangeWithModTime(wrong);
  // Drops the loaded frames, so that the pass and the later checks read from the store and not
  // from memory.
  EntryUndoChanges(wrong);
  EntryUndoChanges(right);
  std::string rightBefore = StoreContents(fStore.get())[EntryObjectId(right)];
  testing::internal::CaptureStderr();
  EXPECT_EQ(RepairHostByteOrder(Frame()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[host] turned the reals and text of 1 entries to a Quenbook's byte order\n");
  EntryUndoChanges(wrong);
  EXPECT_EQ(RealOf(GetSlot(wrong, "r")), 1.5);
  EXPECT_EQ(GetSlot(wrong, "_modTime"), MAKEINT(1234));
  EXPECT_EQ(StoreContents(fStore.get())[EntryObjectId(right)], rightBefore);
  // Turned once more: the shape data turns at each pass; the reals are right now.
  testing::internal::CaptureStderr();
  // The count is 1 again because of the shape alone: 0 1 0 2 became 1 0 2 0 in the first pass and
  // returns to 0 1 0 2 in this one.
  EXPECT_EQ(RepairHostByteOrder(Frame()), 1);
  testing::internal::GetCapturedStderr();
  EntryUndoChanges(wrong);
  EXPECT_EQ(RealOf(GetSlot(wrong, "r")), 1.5);
  EXPECT_EQ(BytesOf(GetSlot(wrong, "shape")), std::string("\0\1\0\2", 4));
}

TEST_F(RepairPassesTest, EntriesWithoutWordHintsAreWrittenAgain) {
  RefVar soup(NewSoup("Hints"));
  // The switch acts twice: the three adds store no hints, and while it stays set RepairWordHints
  // does nothing.
  gHostWriteNoWordHints = true;
  AddTextEntries(soup, 3);
  // Switched off: nothing at all.
  testing::internal::CaptureStderr();
  RepairWordHints(Frame());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  gHostWriteNoWordHints = false;
  RefVar hinted(AllocateFrame());
  SetSlot(hinted, "n", MAKEINT(9));
  SetSlot(hinted, "text", RefVar(MakeString("already hinted words")));
  // Added with the switch off, this entry already has hints, so the pass must count 3 and not 4.
  PlainSoupAdd(soup, hinted);
  auto before = StoreContents(fStore.get());
  testing::internal::CaptureStderr();
  RepairWordHints(Frame());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host] rewrote word hints for 3 entries\n");
  EXPECT_NE(StoreContents(fStore.get()), before);
  EXPECT_EQ(HeaderOf(hinted).GetHintsHandlerId(), gDefaultHintsHandlerId);
  testing::internal::CaptureStderr();
  RepairWordHints(Frame());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A store that already holds entries has their word hints rewritten when it is registered; one
// formatted as it registers has none to rewrite.
TEST_F(RepairPassesTest, ARegisteredStoreWithEntriesHasTheirWordHintsRewritten) {
  RefVar soup(NewSoup("Hints"));
  gHostWriteNoWordHints = true;
  AddTextEntries(soup, 2);
  gHostWriteNoWordHints = false;
  // The soup and store frame references are let go so that registration starts from the store's
  // contents alone.
  soup = NILREF;
  RemoveTStore(fStore.get());
  fStoreFrame = NILREF;
  testing::internal::CaptureStderr();
  // Assigned back to the fixture's member, so that teardown finds the store registered as usual.
  fStoreFrame = RegisterTStore(fStore.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host] rewrote word hints for 2 entries\n");
  testing::internal::CaptureStderr();
  HostStorePtr fresh = NewStore();
  RefVar freshFrame(RegisterTStore(fresh.get()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(IsArray(StoreGetSoupNames(freshFrame)));
  EXPECT_EQ(Length(RefVar(StoreGetSoupNames(freshFrame))), 0);
  // Teardown knows only fStore, so this second store must be unregistered here, before its pointer
  // goes out of scope.
  RemoveTStore(fresh.get());
}

TEST_F(RepairPassesTest, StoresWithoutEntriesOrFramesLeftAlone) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(RepairHostByteOrder(Frame()), 0);
  RepairWordHints(Frame());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Works on a clone, since clearing _proto on the fixture's own frame would break the store that
  // teardown still has to unregister.
  RefVar dead(Clone(Frame()));
  SetSlot(dead, "_proto", NILREF);
  EXPECT_EQ(CatchError([&] { RepairHostByteOrder(dead); }).error, kSoupErrDeadStoreFrame);
  EXPECT_EQ(CatchError([&] { RepairWordHints(dead); }).error, kSoupErrDeadStoreFrame);
}

}  // namespace
