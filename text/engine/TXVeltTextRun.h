// The style run of ordinary characters: a font family, a size and a face, measured, broken, drawn and
// hit-tested through the graphics subsystem's text layout, and converted to and from the script
// world's font specs. The run holds its family in a reference handle: runs must be gone before the
// object heap is taken down.
#pragma once

#include "graphics/fonts/FontSpecs.h"
#include "objects/RefHandles.h"
#include "text/engine/TXRun.h"

constexpr unsigned long kTXTextRunClass = TXCode("text");
constexpr unsigned long kTXFontAttr = TXCode("font");
constexpr unsigned long kTXSizeAttr = TXCode("size");
constexpr unsigned long kTXFaceAttr = TXCode("face");

// `UpdateAttribute`'s `how` bits for 'face': add the value's bits, or (without 4) remove them.
constexpr long kTXFaceAdd = 4;
constexpr long kTXFaceRemove = 8;

// The value of a 'font' attribute: the family, owned by the value list that holds it.
class TXVeltFontFamilyInfo : public TXVirtualObject {
 public:
  explicit TXVeltFontFamilyInfo(const RefVar& family) : fFamily(family) {}
  RefStruct fFamily;
};

class TXVeltTextRun : public TXRun {
 public:
  // A run in the user's font (the preference 'userFont); may throw when the heap is full.
  TXVeltTextRun();

  TXAttrObject* CreateNew() const override;
  unsigned long GetClassId() const override { return kTXTextRunClass; }
  void GetAttributesValues(TXAttrValues* values) override;
  bool IsEqual(const TXAttrObject* other) const override;
  void Assign(const TXAttrObject* source) override;
  int GetAttributeValue(unsigned long code, void* value) const override;
  void SetAttributeValue(unsigned long code, const void* value) override;
  Ref GetVSObject() const override;
  void SetVSObject(const RefVar& spec) override;
  int GetCommonAttrValue(unsigned long code, void* value) const override;
  unsigned long GetAttributeFlags(unsigned long code) const override;
  void UpdateAttribute(unsigned long code, const void* value, long how) override;

  bool IsTextRun() const override { return true; }
  void GetHeightInfo(int* ascent, int* descent, int* leading) override;
  void PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) override;
  Fixed CharToPixel(const TXLineRunDisplayInfo& info, long offset) override;
  void Draw(const TXLineRunDisplayInfo& info, int x, const Rect& lineRect, int baseline) override;
  Fixed FullJustifPortion(const TXLineRunDisplayInfo& info) override;
  long VisibleLen(const unsigned short* chars, long length) override;
  Fixed MeasureWidth(const TXLineRunDisplayInfo& info) override;
  int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                long* count) override;

  virtual void AddFace(long face, long* faces) { *faces |= face; }
  void RemoveFace(long face, long* faces) const { *faces &= ~face; }
  // The style record of the run's font; the caller disposes of it (`DisposeStyleRecord`).
  void GetVeltStyleRecord(StyleRecord* style) const;

  Ref Family() const { return fFamily.Get(); }
  long Size() const { return fSize; }
  long Face() const { return fFace; }
  // Whether the metrics are cached (for tests of the lazy measuring).
  bool IsMeasured() const { return fAscent != -1; }

 private:
  void Unmeasure() { fAscent = fDescent = fLeading = -1; }

  RefStruct fFamily;
  long fSize = 0;
  long fFace = 0;
  long fAscent = -1;
  long fDescent = -1;
  long fLeading = -1;
};

// The holder of the locale's line-break table that text runs break lines with, made and filled by the
// first run made (NIL when the locale has none), and its value. Disposing it is for a process that takes
// its object heap down (tests).
extern RefStruct* gTXLineBreakTable;
Ref TXLineBreakTable();
void TXDisposeLineBreakTable();

// A new value list (the caller owns it) from a script font frame: 'font' when the frame names a
// family, 'size' and 'face' when its slots hold integers. The font spec must be a frame.
TXAttrValues* TXGetRunAttrValues(const RefVar& spec);
