// The standard progress procedure: its first call makes the progress frame without calling the
// script; later calls fill it in and call the script, whose exceptions are dropped.
#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

Ref sSeen = NILREF;
long sCalls = 0;

Ref Record(const RefVar&, const RefVar& progress) {
  ++sCalls;
  sSeen = progress.Get();
  return NILREF;
}

Ref Refuse(const RefVar&, const RefVar&) {
  ++sCalls;
  ThrowMsg("refused");
}

TEST_F(SoupLayerTest, ProgressFrameIsMadeFirstThenHandedToTheScript) {
  TLOCallback callback;
  AddGCRoot(callback.scriptFunction);
  AddGCRoot(callback.progressFrame);
  AddGCRoot(sSeen);
  sCalls = 0;
  callback.scriptFunction = MakeCFunction(Record, 1, nullptr);
  const uint16_t name[] = {0x5000, 0x6B00, 0};  // "Pk", big-endian
  TLOCallbackInfo info;
  info.totalSize = 100;
  info.numberOfParts = 2;
  info.packageName = name;
  TLOCallback::Callback(&callback, &info);
  EXPECT_EQ(sCalls, 0);
  RefVar frame(callback.progressFrame);
  ASSERT_TRUE(IsFrame(frame.Get()));
  EXPECT_EQ(GetSlot(frame, "packageSize"), MAKEINT(100));
  EXPECT_EQ(GetSlot(frame, "numberOfParts"), MAKEINT(2));
  EXPECT_EQ(Text(GetSlot(frame, "packageName")), "Pk");
  EXPECT_EQ(GetSlot(frame, "amountRead"), NILREF);

  info.amountDone = 50;
  info.currentPartNumber = 1;
  TLOCallback::Callback(&callback, &info);
  EXPECT_EQ(sCalls, 1);
  EXPECT_EQ(sSeen, frame.Get());
  EXPECT_EQ(GetSlot(frame, "amountRead"), MAKEINT(50));
  EXPECT_EQ(GetSlot(frame, "currentPartNumber"), MAKEINT(1));

  // A script that throws does not stop the progress.
  callback.scriptFunction = MakeCFunction(Refuse, 1, nullptr);
  TLOCallback::Callback(&callback, &info);
  EXPECT_EQ(sCalls, 2);
  RemoveGCRoot(sSeen);
  RemoveGCRoot(callback.progressFrame);
  RemoveGCRoot(callback.scriptFunction);
  sSeen = NILREF;
}

}  // namespace
