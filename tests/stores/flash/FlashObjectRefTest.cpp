// Objects of the flash store through their references: data written and read inside the object,
// state changes that survive a remount, and copies that are made again when they do not verify.
#include <gtest/gtest.h>

#include <string>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

using Formatted = FormattedFlashStore;

// The object holds 10 bytes. Six bytes at offset 2 end at 8 and fit; six at offset 6 would end at
// 12 and are refused.
TEST(FlashObjectRef, DataInsideTheObjectOnly) {
  Formatted f;
  TObjRef ref;
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateNew, 10, ref, false, false), 0);
  EXPECT_EQ(f.store.WriteObject(ref, "abcdef", 2, 6), 0);
  EXPECT_EQ(f.store.WriteObject(ref, "abcdef", 6, 6), kStoreErrOutOfObject);
  char back[10];
  EXPECT_EQ(f.store.ReadObject(ref, back, 0, 10), 0);
  // The bytes never written still read as erased flash, 0xFF, and the refused write has left no
  // part of its data behind.
  EXPECT_EQ(std::string(back, 10),
            "\xFF\xFF"
            "abcdef\xFF\xFF");
  // An offset past the end is refused even when no bytes are asked for.
  EXPECT_EQ(f.store.ReadObject(ref, back, 11, 0), kStoreErrOutOfObject);
  // In 32-bit arithmetic 4 + 0xFFFFFFFF wraps to 3, so a check that only added offset and length
  // would let this through.
  EXPECT_EQ(f.store.ReadObject(ref, back, 4, 0xFFFFFFFFUL), kStoreErrOutOfObject);
}

TEST(FlashObjectRef, StatesSurviveARemount) {
  Formatted f;
  TObjRef ref;
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateNew, 4, ref, false, false), 0);
  uint32_t id = ref.Id();
  // One object passes through the three states in turn. The same reference serves across the
  // remounts, because the object stays where it is in flash.
  for (long state : {kStateCommitted, kStateReplaced, kStateDeletedInTransaction}) {
    ASSERT_EQ(f.store.SetObjectState(ref, state), 0);
    ASSERT_EQ(f.Remount(), 0);
    TObjRef found;
    // kStateAny is needed here: a replaced or deleted object is hidden from a kStateVisible
    // lookup, as the last check of the loop shows.
    ASSERT_EQ(f.store.Lookup(id, kStateAny, found), 0);
    EXPECT_EQ(found.State(), state);
    EXPECT_EQ(f.store.Lookup(id, kStateVisible, found) == 0, state == kStateCommitted);
  }
}

TEST(FlashObjectRef, AReplacementAndTheObjectItReplaces) {
  Formatted f;
  TObjRef old;
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateCommitted, 6, old, false, false), 0);
  ASSERT_EQ(f.store.WriteObject(old, "123456", 0, 6), 0);
  TObjRef copy;
  // The copy is complete before the old object is marked replaced, and only then does the copy
  // become the replacement. The two searches below depend on both states being set.
  ASSERT_EQ(f.store.Clone(old, kStateCopyOfCommitted, copy, false), 0);
  ASSERT_EQ(f.store.SetObjectState(old, kStateReplaced), 0);
  ASSERT_EQ(f.store.SetObjectState(copy, kStateReplacement), 0);
  TObjRef found;
  ASSERT_EQ(f.store.FindSuperceeder(old, found), 0);
  EXPECT_EQ(found.offset, copy.offset);
  ASSERT_EQ(f.store.FindSuperceeded(copy, found), 0);
  EXPECT_EQ(found.offset, old.offset);
  char back[6];
  // `found` now refers to the old object, whose data stays readable after it has been replaced.
  ASSERT_EQ(f.store.ReadObject(found, back, 0, 6), 0);
  EXPECT_EQ(std::string(back, 6), "123456");
  ASSERT_EQ(f.store.SetCommittedState(copy), 0);
  EXPECT_EQ(copy.State(), kStateCommitted);
}

TEST(FlashObjectRef, ACopyThatDoesNotVerifyIsMadeAgain) {
  Formatted f;
  TObjRef old;
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateCommitted, 6, old, false, false), 0);
  ASSERT_EQ(f.store.WriteObject(old, "123456", 0, 6), 0);
  // The copy's writes: directory entry, header, offset into the entry, then the data, which is torn.
  f.flash.failWrite = f.flash.writes + 3;
  TObjRef copy;
  // Clone still answers 0, since the torn attempt is repeated inside it and the caller only sees
  // the copy that verified.
  ASSERT_EQ(f.store.Clone(old, kStateCopyOfCommitted, copy, false), 0);
  char back[6];
  ASSERT_EQ(f.store.ReadObject(copy, back, 0, 6), 0);
  EXPECT_EQ(std::string(back, 6), "123456");
  ASSERT_EQ(f.Remount(), 0);
  TObjRef found;
  // The lookup after the remount has to reach the same copy that Clone returned, not the remains
  // of the torn one.
  ASSERT_EQ(f.store.Lookup(old.Id(), kStateCopyOfCommitted, found), 0);
  EXPECT_EQ(found.offset, copy.offset);
}

TEST(FlashObjectRef, SeparateMembershipIsCleared) {
  Formatted f;
  TObjRef ref;
  // The fifth argument makes the object a member of a separate transaction.
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateNew, 4, ref, true, false), 0);
  EXPECT_TRUE(ref.header.IsSeparate());
  ASSERT_EQ(f.store.ClearSeparateTranny(ref), 0);
  EXPECT_TRUE(ref.header.IsTakenOut());
  TObjRef other;
  ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateNew, 4, other, true, false), 0);
  // Committing a separate object also takes it out of its separate transaction, without a call to
  // ClearSeparateTranny.
  ASSERT_EQ(f.store.SetCommittedState(other), 0);
  EXPECT_TRUE(other.header.IsTakenOut());
  EXPECT_EQ(other.State(), kStateCommitted);
}

}  // namespace
