// TEMPORARY: stand-ins for the script-object operations that compiler/ObjectsPending.h declares,
// until the object library provides them.
#include "compiler/ObjectsPending.h"

#include <cstring>

#include "base/UnicodeText.h"

Ref MakeString(const char* text) {
  // The count includes the closing zero, so "ab" gives 3 units in 6 bytes, and the loop copies the
  // zero as well.
  long count = static_cast<long>(std::strlen(text)) + 1;
  RefVar stringClass(Intern("string"));
  Ref string = AllocateBinary(stringClass, count * 2);
  UniChar* units = reinterpret_cast<UniChar*>(BinaryData(string));
  for (long i = 0; i < count; ++i)
    units[i] = static_cast<unsigned char>(text[i]);
  return string;
}

Ref MakeReal(double value) {
  RefVar realClass(Intern("real"));
  Ref real = AllocateBinary(realClass, sizeof(double));
  std::memcpy(BinaryData(real), &value, sizeof value);
  return real;
}

double CDouble(Ref real) {
  double value;
  std::memcpy(&value, BinaryData(real), sizeof value);
  return value;
}

void AddArraySlot(const RefVar& array, const RefVar& value) {
  // The old length is read before the array grows because it becomes the new value's index: 3
  // slots grow to 4 and index 3 is filled.
  long length = Length(array);
  SetLength(array, length + 1);
  Slots(array)[length] = value;
}

Ref GetArraySlotRef(Ref array, long index) {
  return Slots(array)[index];
}

void SetClass(const RefVar& object, const RefVar& objClass) {
  ObjectPtr(object)->objClass = objClass;
}

bool EQRef(Ref a, Ref b) {
  return a == b;
}
