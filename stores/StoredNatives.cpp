// Plain native functions written to and read from stored objects.
#include "stores/StoredNatives.h"

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"

namespace {

bool IsPlainNative(Ref array) {
  return IsArray(array) && Length(array) > kCFunctionPtrSlot &&
         GetArraySlotRef(array, 0) == kPlainCFunctionClass;
}

// The argument count a plain native function declares, or -1 when it declares none.
long DeclaredArgCount(Ref native) {
  if (Length(native) <= kCFunctionNumArgsSlot) return -1;
  Ref count = GetArraySlotRef(native, kCFunctionNumArgsSlot);
  return ISINT(count) ? static_cast<long>(RINT(count)) : -1;
}

}  // namespace

Ref StoredArrayElement(Ref array, long index, Ref element) {
  if (index != kCFunctionPtrSlot || !IsPlainNative(array)) return element;
  Ref stored = NILREF;
  if (!StoredNativeWord(element, DeclaredArgCount(array), &stored)) ThrowOSErr(kStoreErrUnstorable);
  return stored;
}

void BindStoredNative(Ref array) {
  if (!IsPlainNative(array)) return;
  Ref word = GetArraySlotRef(array, kCFunctionPtrSlot);
  SetArraySlotRef(array, kCFunctionPtrSlot, BoundNativeWord(word, DeclaredArgCount(array)));
}
