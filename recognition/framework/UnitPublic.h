// The public unit view: the read-only face of a winning unit that unit handlers, views and scripts
// see. It wraps one unit (not owned) and caches what is costly to derive: the view under the unit, the
// public stroke, the word list, the word info frame, the word base and the polygon shapes. While it
// lives its address is registered as a live unit, so that an address travelling in a command or held
// by a script is checked before use.
#pragma once

#include <cstdint>

#include "objects/Objects.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "views/core/PenInput.h"
#include "views/core/Views.h"

class TView;
class TWordList;

// The input-mask bits of the text services.
constexpr unsigned long kTextServices = 0x17EF000;

class TUnitPublic : public PUnitPublic {
 public:
  TUnitPublic(TUnit* unit, unsigned long unused = 0);
  ~TUnitPublic() override;
  TUnitPublic(const TUnitPublic&) = delete;
  TUnitPublic& operator=(const TUnitPublic&) = delete;

  // PUnitPublic.
  void Bounds(Rect* bounds) override;
  PStrokePublic* Stroke() override;
  Ref Strokes() override;
  Ref WordInfo() override;

  unsigned long GetType() override { return fUnit->fType; }
  unsigned long StartTime() override { return fUnit->fStartTime; }
  unsigned long EndTime() override;
  unsigned long ContextID() override { return fUnit->ContextID(); }
  TStrokePublic* StrokeView();
  bool IsTap();
  TView* FindView(unsigned long mask);
  void SetViewHit(TView* view, unsigned long mask);
  unsigned long RequiredMask();
  unsigned long InputMask();
  void Cleanup();
  void Invalidate();
  long CaretType() override;
  Point GesturePoint(long index) override;
  long GestureAngle() override;
  void SetWordBase();
  long ShapeType() override;
  Handle RoughShape();
  // The beautified polygon of a shape unit (cached), or null.
  Handle CleanShape() override;

  // A new word list of the unit's word interpretations, owned by the caller; null when the unit is
  // not of the active word recognizer's type or memory runs out.
  TWordList* MakeWordList(bool singleChar, bool useTryString);
  // Builds the cached word list when there is none.
  void ExtractWords();
  // A copy of the first word (the caller deletes it), or null; its score, 0 without words.
  Handle Word() override;
  long WordScore();
  // Hands the word list over to the caller and forgets it.
  TWordList* Words();

  TUnit* fUnit;
  TWordList* fWordList = nullptr;
  Handle fCleanShape = nullptr;
  Handle fRoughShape = nullptr;
  TStrokePublic* fStroke = nullptr;
  Point fWordBase[2];
  RefStruct* fWordInfo = nullptr;  // made when word information is first built; NIL until then
  TView* fViewHit = nullptr;
  unsigned long fViewHitMask = 0;
  bool fViewFound = false;

 private:
  class StrokeFace;
  StrokeFace* fStrokeFace = nullptr;
};

long CountGesturePoints(TUnitPublic* unit);

// What word lists ask of the dictionaries; null until the dictionaries install them (a word is then
// never known and has no expansion).
struct TWordDictionaryHooks {
  // The dictionary that knows the word (a 0-ended text), -1 when none does.
  long (*lookupWord)(const UniChar* word);
  // The word's expansion in a new handle, or null.
  Handle (*expandWord)(const UniChar* word);
};
extern TWordDictionaryHooks gWordDictionaryHooks;
// The public unit at an address when it is a live one, else null.
TUnitPublic* LiveUnitPublic(const void* address);

// Installs the public unit view's answers to the hit test (required mask, the view under a unit, its
// input mask, clean-up) and the view system's live-unit check.
void InstallUnitPublicHooks();
void RemoveUnitPublicHooks();
