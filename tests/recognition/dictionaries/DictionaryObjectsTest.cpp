// Dictionaries over the bytes of binary objects: read in place, refused when they are not dictionary
// data or not a binary at all.
#include <gtest/gtest.h>

#include "objects/Objects.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

using DictionaryObjects = ObjectHeapTest;

TEST_F(DictionaryObjects, ABinaryObjectIsReadInPlace) {
  RefVar binary(AllocateBinary(NILREF, static_cast<long>(kExample.size())));
  std::memcpy(BinaryData(binary.Get()), kExample.data(), kExample.size());
  LockRef(binary.Get());
  ZerithDictionary dictionary = ReadRefDictionary(binary);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(zerithResult, kZerithOK);
  EXPECT_EQ(reinterpret_cast<char*>(ZerithBlock(dictionary)->data), BinaryData(binary.Get()));
  EXPECT_EQ(Verify(dictionary, "at").result, kVerifyWordOnly);
  DisposDictionary(&dictionary);
  UnlockRef(binary.Get());
  // The bytes stay the object's.
  EXPECT_EQ(std::memcmp(BinaryData(binary.Get()), kExample.data(), kExample.size()), 0);
}

TEST_F(DictionaryObjects, OtherBytesAndOtherObjectsAreRefused) {
  RefVar binary(AllocateBinary(NILREF, 4));
  std::memcpy(BinaryData(binary.Get()), "\x61\x07\x61\x5F", 4);
  EXPECT_EQ(ReadRefDictionary(binary), nullptr);
  EXPECT_EQ(zerithResult, kZerithNotDictionary);
  RefVar frame(AllocateFrame());
  EXPECT_EQ(ReadRefDictionary(frame), nullptr);
  EXPECT_EQ(zerithResult, kZerithNotDictionary);
}
