// The drawing state of shape lists: a style frame's pen, fill, text appearance, clipping shape and
// transform applied to the current port, with the clip and the scaling undone level by level, one level
// per nested shape array. One `TStyleSave` lives for one drawing call.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "objects/RefHandles.h"

// One pattern held while a shape is drawn; freed with it when it was made for it.
struct TPattern {
  TPattern() = default;
  ~TPattern();
  TPattern(const TPattern&) = delete;
  TPattern& operator=(const TPattern&) = delete;

  // The default when the value is NIL, else what `GetPattern` makes of it on this object's fields.
  long GetFillPattern(const RefVar& value, long defaultValue);

  PatternHandle pattern = nullptr;
  bool owned = false;
  bool installed = false;
};

// One nesting level, kept on the stack of whoever opens it.
struct SaveLevel {
  void Init(SaveLevel* enclosing) {
    previous = enclosing;
    savedClip = nullptr;
    reserved = 0;
    flags = 0;
  }
  SaveLevel* previous = nullptr;
  RgnHandle savedClip = nullptr;
  long reserved = 0;
  uint64_t flags = 0;
};
constexpr uint64_t kLevelStartedScaling = 1;
constexpr uint64_t kLevelSavedClip = 2;

// Bits of a cache entry's slot mask, in the order the slots are looked up.
enum EStyleSlot : long {
  kStyleTransferMode,
  kStyleFillPattern,
  kStylePenPattern,
  kStyleTextPattern,
  kStylePenSize,
  kStyleJustification,
  kStyleFont,
  kStyleClipping,
  kStyleTransform,
  kStyleSelection,
  kStyleSlotCount
};

// `SetStyle` options.
constexpr long kStyleKeepTransform = 1;  // leave `transform` alone
constexpr long kStyleHitTesting = 2;     // only clipping, transform, selection, pensize and fill

class TStyleSave {
 public:
  struct CacheEntry {
    RefStruct style;
    uint64_t slotMask = 0;
  };

  TStyleSave();
  ~TStyleSave();
  TStyleSave(const TStyleSave&) = delete;
  TStyleSave& operator=(const TStyleSave&) = delete;

  // Applies a style frame; answers nonzero when what is drawn next can be seen.
  long SetStyle(const RefVar& style, Point origin, long options);
  void BeginLevel(SaveLevel* level);
  void EndLevel();
  CacheEntry* LookupCache();

  uint8_t framed = 0;
  uint8_t filled = 0;
  uint8_t textPatterned = 0;
  long selection = 0;
  long transferMode = 1;
  TPattern fillPattern;
  TPattern penPattern;
  TPattern textPattern;
  long reserved = 0;
  Fixed justification = 0;
  RefStruct font;
  SaveLevel* level;
  SaveLevel baseLevel;
  long clipDepth = 0;
  long scaleDepth = 0;
  GrafPort* port = nullptr;
  RefStruct style;
  CacheEntry cache[3];
  long cacheNext = 0;

 private:
  Ref ReadSlot(CacheEntry* entry, long bit, const RefVar& tag);
  long ApplyClipping(const RefVar& value, Point origin);
  void ApplyTransform(const RefVar& value, Point origin);
};

// Restores the port's pen state when it goes.
class TPenStateSaver {
 public:
  TPenStateSaver() { GetPenState(&fState); }
  ~TPenStateSaver() { SetPenState(&fState); }
  TPenStateSaver(const TPenStateSaver&) = delete;
  TPenStateSaver& operator=(const TPenStateSaver&) = delete;

 private:
  PenState fState{};
};

// Opens a level of a `TStyleSave` and ends it when it goes (also when an exception passes).
class TStyleLevel {
 public:
  explicit TStyleLevel(TStyleSave* save) : fSave(save) { fSave->BeginLevel(&fLevel); }
  ~TStyleLevel() { fSave->EndLevel(); }
  TStyleLevel(const TStyleLevel&) = delete;
  TStyleLevel& operator=(const TStyleLevel&) = delete;

 private:
  TStyleSave* fSave;
  SaveLevel fLevel;
};
