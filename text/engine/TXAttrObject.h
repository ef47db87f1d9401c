// Attribute values keyed by four-character codes, and the reference-counted attribute object that style
// runs and rulers derive from. Attribute objects are shared: `Reference` adds a holder, `Free` drops
// one, and the last `Free` deletes the object. Value lists own the objects their owned values point to.
#pragma once

#include <cstdint>

#include "objects/Ref.h"
#include "text/engine/TXArray.h"

class RefVar;
class TXStream;

constexpr int kTXMaxAttrValueLength = 32;

// What an element's owned flag says the list releases with it.
constexpr uint8_t kTXValueOwnsObject = 1;  // the value's first 8 bytes are a `TXVirtualObject*`: deleted
constexpr uint8_t kTXValueHoldsAttr = 2;   // bytes 16 to 23 are a `TXAttrObject*` with a reference: freed
constexpr int kTXHeldAttrOffset = 16;

// One element of a `TXAttrValues` list (56 bytes).
struct SXAttrValue {
  unsigned long code;  // a four-character code, its first character in the most significant byte
  uint8_t owned;       // what the list releases with the element (0, or a kTXValue... code)
  int32_t length;      // bytes of `value` in use
  uint8_t value[kTXMaxAttrValueLength];
  uint8_t reserved[8];
};
static_assert(sizeof(SXAttrValue) == 56);

class TXAttrValues : public TXArray {
 public:
  TXAttrValues() : TXArray(sizeof(SXAttrValue), 1) {}
  ~TXAttrValues() override;

  // Appends one value: 0, -10007, or -102 for a length outside 0 to 32 (nothing added).
  long Add(unsigned long code, const void* value, int length, unsigned char owned);
  // Deletes the objects of owned elements, then removes the elements.
  long Remove(long at, long n) override;
  // Element i's code, value (at most 32 bytes; value may be null) and length.
  void GetIndAttrData(long i, unsigned long* code, void* value, int* length) const;
  // Overwrites element i; the owned flag stays. A length above 32 is cut to 32.
  void SetIndAttrData(long i, unsigned long code, const void* value, int length);
  // The first value with the code, copied out: 1, else 0.
  int GetValue(unsigned long code, void* value) const;

 private:
  const SXAttrValue* Element(long i) const { return reinterpret_cast<const SXAttrValue*>(GetElementPtr(i)); }
};

class TXAttrObject : public TXVirtualObject {
 public:
  TXAttrObject() = default;
  TXAttrObject(const TXAttrObject&) = delete;
  TXAttrObject& operator=(const TXAttrObject&) = delete;

  // Drops one reference; the last one frees the data and deletes the object. Answers the count left.
  virtual long Free();
  virtual void FreeData() {}
  virtual TXAttrObject* CreateNew() const = 0;
  // Adds a holder and answers the object the new holder is to keep: this object, or for objects that
  // are never shared a copy of it (null when none could be made).
  virtual TXAttrObject* Reference() {
    ++fReferences;
    return this;
  }
  virtual long GetCountReferences() { return fReferences; }
  virtual unsigned long GetClassId() const = 0;
  virtual unsigned long GetObjFlags() const { return 0; }
  virtual void GetAttributesValues(TXAttrValues*) {}
  virtual bool IsEqual(const TXAttrObject* other) const;
  virtual void Assign(const TXAttrObject* other) = 0;
  virtual int GetAttributeValue(unsigned long, void*) const { return 0; }
  virtual void SetAttributeValue(unsigned long, const void*) {}
  virtual Ref GetVSObject() const = 0;
  virtual void SetVSObject(const RefVar& frame) = 0;
  virtual unsigned long GetPublicType() const { return 0; }
  virtual long WritePublicData(TXStream*, long*) { return 0; }
  virtual long ReadPublicData(TXStream*, long) { return 0; }
  virtual int GetCommonAttrValue(unsigned long, void*) const { return 0; }
  virtual unsigned long GetAttributeFlags(unsigned long) const { return 0; }
  virtual void UpdateAttribute(unsigned long code, const void* value, long how);

  // Applies every value, last to first; answers the OR of their effect bits.
  unsigned long Update(const TXAttrValues* values, long how);
  // Keeps in `values` only what this object shares with them (values may be rewritten), last to first.
  void GetCommonAttrValues(TXAttrValues* values) const;

 protected:
  long fReferences = 1;
};

// A four-character code as a word.
constexpr unsigned long TXCode(const char (&text)[5]) {
  return static_cast<unsigned long>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<unsigned long>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<unsigned long>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}
