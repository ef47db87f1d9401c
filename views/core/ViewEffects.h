// View effects: a view grows, slides or wipes into place when shown and away when hidden, a deleted
// view is crumpled and thrown into the trash can, scrubbed items vanish in a puff of clouds. `TAnimate`
// captures the view's image off screen, saves the screen under the animation, plays the frames paced by
// ticks with a sound, and leaves the screen valid. One effect object lives for one effect, on the stack.
#pragma once

#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "objects/Objects.h"

class TView;
class TBits;
class TSaveScreenBits;

// The kinds of effect; bit k of the enable mask (the complement of the user's `nofx`) enables kind k.
enum EffectKind : long {
  kEffectPlain = 0,
  kEffectTrash = 1,
  kEffectSlide = 2,
  kEffectPoof = 3,
};

// The effect word's fields (a view's `viewEffect`).
constexpr unsigned long kEffectColumnsMask = 0x1F;         // columns - 1
constexpr unsigned long kEffectRowsShift = 5;              // rows - 1, 5 bits
constexpr unsigned long kEffectHPhase = 1UL << 10;         // starting horizontal phase
constexpr unsigned long kEffectVPhase = 1UL << 11;         // starting vertical phase
constexpr unsigned long kEffectHToggleColumn = 1UL << 12;  // toggles after each column
constexpr unsigned long kEffectVToggleColumn = 1UL << 13;
constexpr unsigned long kEffectHToggleRow = 1UL << 14;  // toggles after each row
constexpr unsigned long kEffectVToggleRow = 1UL << 15;
constexpr unsigned long kEffectHMotion = 1UL << 16;
constexpr unsigned long kEffectVMotion = 1UL << 17;
constexpr unsigned long kEffectEdgeLine = 1UL << 18;  // the moving edge drawn as thick as the frame
constexpr unsigned long kEffectWipe = 1UL << 19;      // wipe instead of slide; inverts the phases
constexpr unsigned long kEffectStepsShift = 21;       // steps - 1, 4 bits (0: 3 steps)
constexpr unsigned long kEffectTicksShift = 25;       // ticks between steps, 4 bits (0: 3)

// The sizes and paces of the effects.
constexpr long kPoofWidth = 89;
constexpr long kPoofHeight = 54;
constexpr long kEffectHeightCap = 32766;

class TAnimate {
 public:
  TAnimate();
  ~TAnimate();
  TAnimate(const TAnimate&) = delete;
  TAnimate& operator=(const TAnimate&) = delete;

  void SetupPlainEffect(TView* view, bool show, long effect);
  void SetupSlideEffect(TView* view, const Rect& r, long distance, long mode);
  void SetupTrashEffect(TView* view);
  void SetupPoofEffect(TView* view, const Rect& r);
  void SetupDragEffect(TView* view);
  void PreSetup(TView* view, EffectKind kind);
  void Disabled(TView* view);
  // Runs the prepared effect; sound names a slot of the view's frame or is a sound itself.
  void DoEffect(const RefVar& sound);
  static void PlaySound(const RefVar& frame, const RefVar& sound);

  bool Enabled(EffectKind kind) const { return (fEnableMask & (1UL << kind)) != 0; }
  TBits* Image() const { return fImage; }
  RgnHandle Mask() const { return fMask; }
  const Rect& EffectRect() const { return fR; }

 private:
  void PostSetup(const Rect& a, const Rect& b, const Rect& c);
  void DrawViewIntoImage(const Rect& area);
  void MultiStep(const RefVar& sound);
  void Poof();
  void Crumple();
  void CrumpleSprite(Rect* sprite, Rect* last);
  void RestoreSaved(const Rect& area);

  TBits* fImage = nullptr;
  TSaveScreenBits* fSaveBits = nullptr;
  RgnHandle fMask = nullptr;
  Rect fR{};
  Rect fFrom{};
  Rect fSaveRect{};
  Rect fRedrawRect{};
  Point fRedrawOffset{};
  TView* fView = nullptr;
  RefStruct fContext;
  EffectKind fKind = kEffectPlain;
  long fMinHeight = 0;
  long fMinWidth = 0;
  long fHeightCap = kEffectHeightCap;
  unsigned long fEffectWord = 0;
  bool fShow = false;
  bool fImageReady = false;
  unsigned long fEnableMask = ~0UL;
};

// Points the view base's show and hide effect hooks at `TAnimate`.
void InstallViewEffectHooks();
