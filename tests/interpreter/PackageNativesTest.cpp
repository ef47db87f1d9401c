// The package native registry: code hashes, rows by key, the hash cache and the trace of a miss.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interpreter/PackageNatives.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

Ref CodeBinary(const char* bytes, bool readOnly) {
  long length = static_cast<long>(std::strlen(bytes));
  Ref binary = AllocateBinary(gNoRef, length);
  std::memcpy(BinaryData(binary), bytes, static_cast<size_t>(length));
  if (readOnly) ObjectPtr(binary)->SetFlags(ObjectPtr(binary)->Flags() | kObjReadOnly);
  return binary;
}

char sFunctionA;
char sFunctionB;

Ref Fallback(const RefVar&, unsigned long, const RefVar&, long, const RefVar**) {
  return NILREF;
}

}  // namespace

using PackageNativesTest = InterpreterTest;

TEST_F(PackageNativesTest, CodeIsHashedWithFNV1a) {
  EXPECT_EQ(PackageNativeCodeHash("abc", 3), 0x1A47E90Bu);
  EXPECT_EQ(PackageNativeCodeHash("", 0), 0x811C9DC5u);
}

TEST_F(PackageNativesTest, HostFunctionsAreFoundByLengthHashAndOffset) {
  unsigned long hash = PackageNativeCodeHash("wxyz", 4);
  RegisterPackageNative(4, hash, 8, &sFunctionA, 1, "first");
  RegisterPackageNative(4, hash, 8, &sFunctionB, 2, "second");  // same key: replaced
  RegisterPackageNative(4, hash, 12, &sFunctionA, 3, "other offset");
  RefVar code(CodeBinary("wxyz", true));
  RefVar copy(CodeBinary("wxyz", false));
  long count = 0;
  PackageNativeKey key{};
  EXPECT_EQ(FindPackageNative(code, 8, &count, &key), &sFunctionB);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(key.length, 4u);
  EXPECT_EQ(key.hash, hash);
  EXPECT_EQ(key.offset, 8u);
  EXPECT_EQ(FindPackageNative(copy, 8, nullptr, nullptr), &sFunctionB);  // the same bytes
  EXPECT_EQ(FindPackageNative(copy, 12, &count, nullptr), &sFunctionA);
  EXPECT_EQ(count, 3);
  count = 99;
  EXPECT_EQ(FindPackageNative(code, 16, &count, nullptr), nullptr);
  EXPECT_EQ(count, 99);

  EXPECT_EQ(GetPackageNativeFallback(), nullptr);
  SetPackageNativeFallback(Fallback);
  EXPECT_EQ(GetPackageNativeFallback(), Fallback);
  SetPackageNativeFallback(nullptr);
}

// A read-only binary is hashed once: later lookups at other offsets take the cached hash.
TEST_F(PackageNativesTest, ReadOnlyCodeIsHashedOnce) {
  RefVar code(CodeBinary("hash", true));
  unsigned long hash = PackageNativeCodeHash("hash", 4);
  RegisterPackageNative(4, hash, 0, &sFunctionA, 0, "cached");
  RegisterPackageNative(4, hash, 4, &sFunctionB, 0, "cached too");
  EXPECT_EQ(FindPackageNative(code, 0, nullptr, nullptr), &sFunctionA);
  BinaryData(code)[0] = 'X';  // not hashed again: the cache answers
  EXPECT_EQ(FindPackageNative(code, 4, nullptr, nullptr), &sFunctionB);
  GC();  // the entry follows the binary
  EXPECT_EQ(FindPackageNative(code, 0, nullptr, nullptr), &sFunctionA);
}

// A binary that dies takes its cache entry with it: a new binary of the same length at the same address
// is hashed afresh and cannot reach the host functions of the old code.
TEST_F(PackageNativesTest, ANewBinaryAtAFreedAddressDoesNotInheritAHash) {
  GC();  // compacted: the next object is placed where the free space begins, and so is its successor
  RefVar old(CodeBinary("code", true));
  unsigned long hash = PackageNativeCodeHash("code", 4);
  RegisterPackageNative(4, hash, 0, &sFunctionA, 0, "old code");
  EXPECT_EQ(FindPackageNative(old, 0, nullptr, nullptr), &sFunctionA);
  Ref oldAddress = old.Get();
  old = NILREF;
  GC();
  RefVar fresh(CodeBinary("evil", true));
  ASSERT_EQ(fresh.Get(), oldAddress) << "the new binary should take the freed place";
  EXPECT_EQ(FindPackageNative(fresh, 0, nullptr, nullptr), nullptr);
}

TEST_F(PackageNativesTest, AMissIsTracedWhenAsked) {
  RefVar code(CodeBinary("abc", false));
  setenv("VELTOR_TRACE_PACKAGE_NATIVES", "", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindPackageNative(code, 4, nullptr, nullptr), nullptr);
  unsetenv("VELTOR_TRACE_PACKAGE_NATIVES");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[package natives] none for code length 3, FNV-1a 0x1a47e90b, offset 0x4\n");
  testing::internal::CaptureStderr();
  FindPackageNative(code, 4, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
