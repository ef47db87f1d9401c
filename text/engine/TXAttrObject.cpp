// Attribute value lists and the attribute objects' reference counting and bulk updates.
#include "text/engine/TXAttrObject.h"

#include <algorithm>
#include <cstring>

#include "text/engine/TXErrors.h"

// The release has to happen here: the base destructor disposes of the block without looking at
// what its elements own.
TXAttrValues::~TXAttrValues() {
  TXAttrValues::Remove(0, fCount);
}

// A bad length is refused, not cut as in SetIndAttrData. After a failure the list holds nothing,
// so an object meant to be owned is still the caller's to release.
long TXAttrValues::Add(unsigned long code, const void* value, int length, unsigned char owned) {
  if (length < 0 || length > kTXMaxAttrValueLength) return kTXErrNotHeld;
  SXAttrValue element{};
  element.code = code;
  element.owned = owned;
  element.length = length;
  if (value != nullptr && length > 0) std::memcpy(element.value, value, static_cast<size_t>(length));
  return Insert(&element, 1, -1) == nullptr ? kTXErrOutOfMemory : 0;
}

// Owned objects are released before the base call, which overwrites the elements holding their
// pointers. A shared attribute object loses one reference; any other owned object is deleted
// outright.
long TXAttrValues::Remove(long at, long n) {
  for (long i = at; i < at + n; ++i) {
    const SXAttrValue* element = Element(i);
    if (element->owned == kTXValueHoldsAttr) {
      TXAttrObject* held = nullptr;
      std::memcpy(&held, element->value + kTXHeldAttrOffset, sizeof held);
      if (held != nullptr) held->Free();
      continue;
    }
    if (!element->owned) continue;
    TXVirtualObject* object = nullptr;
    std::memcpy(&object, element->value, sizeof object);
    delete object;
  }
  return TXArray::Remove(at, n);
}

// An owned pointer is copied out as plain bytes with no reference added, so the list remains its
// owner.
void TXAttrValues::GetIndAttrData(long i, unsigned long* code, void* value, int* length) const {
  const SXAttrValue* element = Element(i);
  if (code != nullptr) *code = element->code;
  int size = std::clamp<int>(element->length, 0, kTXMaxAttrValueLength);
  if (value != nullptr && size > 0) std::memcpy(value, element->value, static_cast<size_t>(size));
  if (length != nullptr) *length = size;
}

void TXAttrValues::SetIndAttrData(long i, unsigned long code, const void* value, int length) {
  auto* element = reinterpret_cast<SXAttrValue*>(GetElementPtr(i));
  int size = std::clamp(length, 0, kTXMaxAttrValueLength);
  element->code = code;
  element->length = size;
  if (value != nullptr && size > 0) std::memmove(element->value, value, static_cast<size_t>(size));
}

// The length is not reported and up to 32 bytes are written, so value needs room for the longest
// value expected under that code.
int TXAttrValues::GetValue(unsigned long code, void* value) const {
  for (long i = 0; i < fCount; ++i) {
    if (Element(i)->code != code) continue;
    GetIndAttrData(i, nullptr, value, nullptr);
    return 1;
  }
  return 0;
}

long TXAttrObject::Free() {
  if (--fReferences > 0) return fReferences;
  // FreeData runs before the delete because a virtual call from the base destructor would no
  // longer reach the derived override.
  FreeData();
  delete this;
  return 0;
}

// Only the class is compared here; a class whose objects differ in their values must override this
// to tell them apart.
bool TXAttrObject::IsEqual(const TXAttrObject* other) const {
  return other == this || (other != nullptr && other->GetClassId() == GetClassId());
}

void TXAttrObject::UpdateAttribute(unsigned long code, const void* value, long) {
  SetAttributeValue(code, value);
}

unsigned long TXAttrObject::Update(const TXAttrValues* values, long how) {
  unsigned long flags = 0;
  // Going backwards, the first of several values with the same code is applied last and so
  // prevails under plain setting, matching the one GetValue finds.
  for (long i = values->Count() - 1; i >= 0; --i) {
    unsigned long code = 0;
    uint8_t value[kTXMaxAttrValueLength] = {};
    values->GetIndAttrData(i, &code, value, nullptr);
    UpdateAttribute(code, value, how);
    flags |= GetAttributeFlags(code);
  }
  return flags;
}

void TXAttrObject::GetCommonAttrValues(TXAttrValues* values) const {
  // Removing element i shifts only elements already visited, so the walk skips none. Calling this
  // on one object after another narrows the list to what they all share.
  for (long i = values->Count() - 1; i >= 0; --i) {
    unsigned long code = 0;
    int length = 0;
    uint8_t value[kTXMaxAttrValueLength] = {};
    values->GetIndAttrData(i, &code, value, &length);
    if (GetCommonAttrValue(code, value))
      values->SetIndAttrData(i, code, value, length);
    else
      values->Remove(i, 1);
  }
}
