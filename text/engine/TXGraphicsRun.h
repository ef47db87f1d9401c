// Graphics runs: a picture standing in the text as one character of its own size. `TXGraphicsRun`
// turns a picture's dimensions into run metrics, line breaks, a run rectangle and an exclusive-or
// hilite frame; `TXVeltGraphicsRun` is the run whose picture is a script shape (a frame of class
// 'graphics whose 'shape slot is drawn). Graphics runs are unique: never shared, never merged.
#pragma once

#include "objects/RefHandles.h"
#include "text/engine/TXRun.h"

constexpr unsigned long kTXGraphicsRunClass = TXCode("graf");
constexpr unsigned long kTXGraphicsPublicType = TXCode("shap");
constexpr unsigned long kTXGraphicsAttr = TXCode("graf");

// Where a run stands in drawing coordinates: top and height in pixels, left and width 16.16.
struct TXRunPositionInfo {
  long top = 0;
  long height = 0;
  Fixed left = 0;
  Fixed width = 0;
};

class TXGraphicsRun : public TXRun {
 public:
  // A graphics run is never shared: a new run with this one's attributes, or null.
  TXAttrObject* Reference() override;
  unsigned long GetObjFlags() const override {
    return TXRun::GetObjFlags() | kTXObjOwnHilite | kTXObjIndivisible | kTXObjUnique;
  }
  bool IsTextRun() const override { return false; }
  void GetHeightInfo(int* ascent, int* descent, int* leading) override;
  void PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) override;
  Fixed CharToPixel(const TXLineRunDisplayInfo& info, long offset) override;
  void Draw(const TXLineRunDisplayInfo& info, int x, const Rect& lineRect, int baseline) override;
  Fixed MeasureWidth(const TXLineRunDisplayInfo& info) override;
  int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                long* count) override;
  void SetHilite(char state, const TXRunPositionInfo& position, unsigned char draw) override;
  void DrawHilite(const TXRunPositionInfo& position) override;

  // The picture's size in pixels.
  virtual void GetDimensions(int* height, int* width) = 0;
  virtual int GetHiliteInset() { return (GetObjFlags() & kTXObjOwnHilite) != 0 ? 2 : 0; }
  virtual void DrawContent(const Rect& rect) = 0;

  void GetTotalDimensions(int* height, int* width);
  void GetRunRect(const TXRunPositionInfo& position, Rect* rect);
  void AdjustRunRect(Rect* rect);

  long WidthAdjustment() const { return fWidthAdjustment; }
  unsigned char HiliteState() const { return fHiliteState; }

 protected:
  long fWidthAdjustment = 0;
  unsigned char fHiliteState = 0;
};

class TXVeltGraphicsRun : public TXGraphicsRun {
 public:
  TXVeltGraphicsRun() = default;

  TXAttrObject* CreateNew() const override { return new TXVeltGraphicsRun; }
  unsigned long GetClassId() const override { return kTXGraphicsRunClass; }
  unsigned long GetPublicType() const override { return kTXGraphicsPublicType; }
  unsigned long GetObjFlags() const override {
    return (TXRun::GetObjFlags() | kTXObjIndivisible | kTXObjUnique) & ~kTXObjOwnHilite;
  }
  unsigned long GetAttributeFlags(unsigned long code) const override;
  void Assign(const TXAttrObject* source) override;
  Ref GetVSObject() const override { return fObject.Get(); }
  void SetVSObject(const RefVar& frame) override { fObject = frame.Get(); }
  void GetDimensions(int* height, int* width) override;
  void DrawContent(const Rect& rect) override;

 private:
  RefStruct fObject;
};

// The system clock in ticks of 1/60 second.
unsigned long TXCurrentTicks();
