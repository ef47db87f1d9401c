// The host's shared-memory objects: publishing, the copy rules at the capacity and the recorded size,
// permissions, and holders that own or merely refer to an object.
#include "kernel/SharedMem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/KernelErrors.h"

namespace {

// Four bytes at offset 8 of a 10-byte buffer leave room for two. Those two are written although
// the call returns an error, so a caller must not take the error to mean that nothing changed.
TEST(SharedMemTest, CopyIntoTheEndCopiesWhatFitsAndReportsTheCut) {
  unsigned char buffer[10] = {};
  TUSharedMem memory;
  ASSERT_EQ(memory.Init(), 0);
  ASSERT_EQ(memory.SetBuffer(buffer, sizeof buffer, 0), 0);
  const unsigned char bytes[] = {1, 2, 3, 4};
  EXPECT_EQ(memory.CopyToShared(bytes, 4, 8), kOSErrSizeTooLargeError);
  EXPECT_EQ(buffer[8], 1);
  EXPECT_EQ(buffer[9], 2);
  unsigned long size = 0;
  void* address = nullptr;
  ASSERT_EQ(memory.GetSize(&size, &address), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(address, buffer);
  EXPECT_EQ(memory.CopyToShared(bytes, 1, 11), kOSErrSizeTooLargeError);  // starts past the end: nothing
  // The size can shrink: a copy ending at 0 + 2 lowers it from 10 to 2.
  EXPECT_EQ(memory.CopyToShared(bytes, 2, 0), 0);  // the recorded size follows the copy's end
  ASSERT_EQ(memory.GetSize(&size), 0);
  EXPECT_EQ(size, 2u);
}

// Read-only refuses the copy before a byte is written. With kSMemNoSizeChange the bytes go in, but
// the size stays at the 8 that SetBuffer recorded instead of dropping to 2.
TEST(SharedMemTest, PermissionsRefuseCopiesOrKeepTheSize) {
  unsigned char buffer[8] = {};
  const unsigned char bytes[] = {9, 9};
  TUSharedMem readOnly;
  ASSERT_EQ(readOnly.Init(), 0);
  ASSERT_EQ(readOnly.SetBuffer(buffer, sizeof buffer, kSMemReadOnly), 0);
  EXPECT_EQ(readOnly.CopyToShared(bytes, 2, 0), kOSErrNoPermission);
  EXPECT_EQ(buffer[0], 0);
  TUSharedMem keepsSize;
  ASSERT_EQ(keepsSize.Init(), 0);
  ASSERT_EQ(keepsSize.SetBuffer(buffer, sizeof buffer, kSMemNoSizeChange), 0);
  EXPECT_EQ(keepsSize.CopyToShared(bytes, 2, 0), 0);
  unsigned long size = 0;
  ASSERT_EQ(keepsSize.GetSize(&size), 0);
  EXPECT_EQ(size, 8u);
}

// Reading past the end is no error, unlike writing: 8 bytes asked for at offset 2 of 6 give 4, and
// offset 6 gives none. The returned count is the only sign of a short copy.
TEST(SharedMemTest, CopyFromStaysWithinTheRecordedSize) {
  unsigned char buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  TUSharedMem memory;
  ASSERT_EQ(memory.Init(), 0);
  ASSERT_EQ(memory.SetBuffer(buffer, sizeof buffer, 0), 0);
  unsigned char out[8] = {};
  // Starts at a value no copy here yields, so the count must come from the call.
  unsigned long copied = 99;
  EXPECT_EQ(memory.CopyFromShared(&copied, out, 8, 2), 0);
  EXPECT_EQ(copied, 4u);
  EXPECT_EQ(std::memcmp(out, "cdef", 4), 0);
  EXPECT_EQ(memory.CopyFromShared(&copied, out, 3, 6), 0);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(memory.CopyFromShared(&copied, out, 1, 0, reinterpret_cast<TUMsgToken*>(out)),
            kOSErrNotImplemented);
}

// The object count shows who destroys what: it stays one higher when the referring holder goes out
// of scope and falls back when the owner does.
TEST(SharedMemTest, HoldersDestroyOnlyWhatTheyCreated) {
  size_t before = HostSharedMemCount();
  unsigned long id = 0;
  {
    TUSharedMem owner;
    ASSERT_EQ(owner.Init(), 0);
    EXPECT_EQ(owner.Init(), kOSErrAlreadyOwnsObject);
    id = owner.GetId();
    EXPECT_TRUE(owner.IsOwner());
    {
      TUSharedMem other;
      other.CopyObject(id);
      EXPECT_FALSE(other.IsOwner());
      // An object without a buffer reports size 0; the 7 shows that the call wrote it.
      unsigned long size = 7;
      EXPECT_EQ(other.GetSize(&size), 0);
      EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(HostSharedMemCount(), before + 1);
  }
  EXPECT_EQ(HostSharedMemCount(), before);
  // An id that outlives its object is refused by each call, and DestroyObject still clears it from
  // the holder.
  TUSharedMem stale;
  stale.CopyObject(id);
  unsigned long size = 0;
  EXPECT_EQ(stale.GetSize(&size), kOSErrBadObjectId);
  EXPECT_EQ(stale.CopyToShared("x", 1, 0), kOSErrBadObjectId);
  EXPECT_EQ(stale.SetBuffer(nullptr, 0, 0), kOSErrBadObjectId);
  stale.DestroyObject();
  EXPECT_EQ(stale.GetId(), 0u);
}

}  // namespace
