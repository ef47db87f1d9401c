// What the engine's tests share: a small attribute object with one value ('font') and chosen object
// flags, which counts its live instances so that a test sees every reference dropped.
#pragma once

#include <cstring>

#include "objects/Objects.h"
#include "text/engine/TXAttrObject.h"

namespace engine_test_support {

// Provides an attribute object simple enough to check by hand: its font value takes part in
// comparison, assignment and lookup, while its flags are fixed at construction. The constructor
// and destructor keep the count behind LiveAttrs, so a test can note the count first and compare
// it after dropping its references.
constexpr unsigned long kFont = TXCode("font");
constexpr unsigned long kSize = TXCode("size");
constexpr unsigned long kTestClass = TXCode("test");

// The static inside an inline function is one counter for the whole program, shared by the source
// files that use it.
inline long& LiveAttrs() {
  static long live = 0;
  return live;
}

class TTestAttr : public TXAttrObject {
 public:
  explicit TTestAttr(long font = 0, unsigned long flags = 0) : fFont(font), fFlags(flags) { ++LiveAttrs(); }
  ~TTestAttr() override { --LiveAttrs(); }

  // The new object keeps the flags but starts with font 0.
  TXAttrObject* CreateNew() const override { return new TTestAttr(0, fFlags); }
  unsigned long GetClassId() const override { return kTestClass; }
  unsigned long GetObjFlags() const override { return fFlags; }
  bool IsEqual(const TXAttrObject* other) const override {
    if (other == this) return true;
    if (other == nullptr || other->GetClassId() != kTestClass) return false;
    return static_cast<const TTestAttr*>(other)->fFont == fFont;
  }
  // Unlike IsEqual, this does not check its argument, which must be a TTestAttr and not null.
  void Assign(const TXAttrObject* other) override { fFont = static_cast<const TTestAttr*>(other)->fFont; }
  int GetAttributeValue(unsigned long code, void* value) const override {
    if (code != kFont) return 0;
    std::memcpy(value, &fFont, sizeof fFont);
    return 1;
  }
  void SetAttributeValue(unsigned long code, const void* value) override {
    if (code == kFont) std::memcpy(&fFont, value, sizeof fFont);
  }
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  int GetCommonAttrValue(unsigned long code, void* value) const override {
    if (code != kFont) return 0;
    long other;
    std::memcpy(&other, value, sizeof other);
    return other == fFont;
  }
  // Font answers 1 and other codes 4, separate bits that remain visible when effects are ORed
  // together.
  unsigned long GetAttributeFlags(unsigned long code) const override { return code == kFont ? 1 : 4; }

  long fFont;
  unsigned long fFlags;
};

}  // namespace engine_test_support
