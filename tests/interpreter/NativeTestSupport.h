// What the tests of the built-in natives share: checking a native's answer against a held value
// without reading the value before the call (the call may move objects), and marking an object
// read-only the way the ROM's objects are.
#pragma once

#include <gtest/gtest.h>

#include "objects/Objects.h"

// Runs the call, then compares its answer with what the handle holds.
template <typename Call>
void ExpectAnswers(const RefVar& expected, Call&& call) {
  Ref answer = call();
  EXPECT_EQ(answer, expected.Get());
}

inline void MakeReadOnly(Ref object) {
  ObjHeader* header = ObjectPtr(object);
  header->SetFlags(header->Flags() | kObjReadOnly);
}
