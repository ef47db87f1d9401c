/*
 * Answers what handlers, views and scripts ask about a winning unit, working most answers out on
 * demand from the unit, its recognizer and the root view. The recognizer's services give a mask,
 * the mask finds the view under the unit, and that view's flags steer which words are offered.
 * Strokes, shapes, word info and words are cached in the object and released by its destructor,
 * except a word list that `Words` has handed over. The hooks installed at the end answer the hit
 * test through short-lived public units.
 */
#include "recognition/framework/UnitPublic.h"

#include <cstdlib>
#include <cstring>

#include "base/CharCase.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"

#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/WordInfo.h"
#include "recognition/framework/WordList.h"
#include "recognition/framework/WordUnits.h"
#include "views/core/RootView.h"

namespace unit_public_cpp {
namespace {

// Marks a rectangle or word base that has not been worked out. `Invalidate` tests the top edge for
// it before using the bounds.
constexpr short kUnsetBase = -32768;
constexpr long kFindSlop = 10;

// Rounds 16.16 fixed point to the nearest integer, halves upward: 2.5 gives 3 and -2.5 gives -2.
// The sum is made in 64 bits so that values near the top of the range do not overflow.
short RoundFixed(Fixed value) {
  return static_cast<short>((static_cast<int64_t>(value) + 0x8000) >> 16);
}

TRecognizer* RecognizerOf(TUnit* unit) {
  return gRecognizerList != nullptr ? gRecognizerList->FindRecognizer(unit->fType) : nullptr;
}

bool WordReplaying() {
  return gController != nullptr && gController->fArbiter != nullptr && gController->fArbiter->fWordReplay != 0;
}

// The edges are added as ints, so two large short values do not overflow before the division.
Point Center(const Rect& r) {
  return Point{static_cast<short>((r.top + r.bottom) / 2), static_cast<short>((r.left + r.right) / 2)};
}

bool EmptyRect(const Rect& r) {
  return r.bottom <= r.top || r.right <= r.left;
}

void Union(Rect* into, const Rect& r, bool* empty) {
  // The first rectangle is taken whole. Joining it to a zeroed one would stretch the result to the
  // origin.
  if (*empty) {
    *into = r;
    *empty = false;
    return;
  }
  if (r.top < into->top) into->top = r.top;
  if (r.left < into->left) into->left = r.left;
  if (r.bottom > into->bottom) into->bottom = r.bottom;
  if (r.right > into->right) into->right = r.right;
}

// Characters of a text handle up to its 0 (or its end).
long WordLength(Handle text) {
  if (text == nullptr || *text == nullptr) return 0;
  const auto* chars = reinterpret_cast<const UniChar*>(*text);
  // The size of the handle bounds the scan, so a text without a closing 0 is not read past its
  // end.
  long limit = SizeOfHandle(text) / static_cast<long>(sizeof(UniChar));
  long n = 0;
  while (n < limit && chars[n] != 0)
    ++n;
  return n;
}

// A text handle that ends in 0 within its size (words of units are read as 0-ended texts).
bool Terminated(Handle text) {
  // Three characters of room holding two letters and a 0 give 2 < 3 and pass. Three letters
  // without a 0 give 3 < 3 and fail.
  return WordLength(text) < SizeOfHandle(text) / static_cast<long>(sizeof(UniChar));
}

bool IsDecimalDigit(UniChar c) {
  return c >= '0' && c <= '9';
}

// Without a dictionary hook no word is known. The hook reads up to the closing 0, so callers must
// have checked `Terminated` first.
bool KnownWord(Handle word) {
  return gWordDictionaryHooks.lookupWord != nullptr &&
         gWordDictionaryHooks.lookupWord(reinterpret_cast<const UniChar*>(*word)) != -1;
}

constexpr long kWordListTarget = 5;  // words after which a pass ends
// The single-character list accepts only this label. In the word list the same label makes a text
// that starts with a letter subject to the dictionary check.
constexpr long kSingleCharacterLabel = 40;
constexpr long kNoWordScore = 1000;

}  // namespace
}  // namespace unit_public_cpp

TWordDictionaryHooks gWordDictionaryHooks{};

using namespace unit_public_cpp;

// The stroke of the unit as the view system's tracking code sees it.
class TUnitPublic::StrokeFace : public PStrokePublic {
 public:
  // The face only borrows the stroke. The public unit owns both and deletes the face first.
  explicit StrokeFace(TStrokePublic* stroke) : fStroke(stroke) {}
  Point FirstPoint() override { return fStroke->FirstPoint(); }
  Point FinalPoint() override { return fStroke->FinalPoint(); }
  bool Done() override { return fStroke->Done(); }
  long Size() override { return fStroke->Size(); }
  Point GetPoint(long index) override { return fStroke->GetPoint(index); }
  void InkOff(bool erase) override { fStroke->InkOff(erase ? 1 : 0); }

  TStrokePublic* fStroke;
};

TUnitPublic::TUnitPublic(TUnit* unit, unsigned long) : fUnit(unit) {
  fWordBase[0] = Point{kUnsetBase, 0};
  fWordBase[1] = Point{kUnsetBase, 0};
  // Registration comes last, when the fields are set, because from here on the address passes the
  // live-unit check.
  RegisterPublicUnit(this);
}

TUnitPublic::~TUnitPublic() {
  // Unregistering comes first, so that no lookup can find the object while its parts are being
  // freed. The wrapped unit is not owned and is left alone.
  UnregisterPublicUnit(this);
  delete fStrokeFace;
  delete fStroke;
  if (fCleanShape != nullptr) DeleteHandle(fCleanShape);
  if (fRoughShape != nullptr) DeleteHandle(fRoughShape);
  delete fWordList;
  delete fWordInfo;
}

// The end is that of the unit's last stroke. When the controller or that stroke is gone, the
// unit's own start and duration stand in.
unsigned long TUnitPublic::EndTime() {
  if (gController != nullptr)
    if (TUnit* stroke = gController->GetIndexedStroke(fUnit->fLastStroke))
      return stroke->fStartTime + stroke->fDuration;
  return fUnit->fStartTime + fUnit->fDuration;
}

TStrokePublic* TUnitPublic::StrokeView() {
  // A missing stroke is not remembered, so a later call tries again. Once made, the same public
  // stroke is returned until the unit's destructor deletes it.
  if (fStroke == nullptr) {
    TStroke* stroke = fUnit->GetStroke(0);
    if (stroke == nullptr) return nullptr;
    fStroke = TStrokePublic::Make(stroke, false);
  }
  return fStroke;
}

PStrokePublic* TUnitPublic::Stroke() {
  TStrokePublic* stroke = StrokeView();
  if (stroke == nullptr) return nullptr;
  if (fStrokeFace == nullptr) fStrokeFace = new StrokeFace(stroke);
  return fStrokeFace;
}

// The word info is made on first use and kept: the same frame goes into the correction info.
Ref TUnitPublic::WordInfo() {
  // A nil frame counts as not yet built. In that case the existing holder is refilled rather than
  // replaced, which would leak it.
  if (fWordInfo == nullptr || ISNIL(fWordInfo->Get())) {
    RefVar info(MakeWordInfo(this));
    if (fWordInfo == nullptr)
      fWordInfo = new RefStruct(info);
    else
      *fWordInfo = info;
  }
  return fWordInfo->Get();
}

Ref TUnitPublic::Strokes() {
  RefVar info(WordInfo());
  return IsFrame(info) ? GetFrameSlotRef(info.Get(), Intern("strokes")) : NILREF;
}

void TUnitPublic::Bounds(Rect* bounds) {
  // A unit without a recognizer (or stroke) has no bounds: all of the rectangle is set, never left as
  // the caller had it.
  *bounds = Rect{kUnsetBase, 0, kUnsetBase, 0};
  TRecognizer* recognizer = RecognizerOf(fUnit);
  if (recognizer == nullptr) return;
  // Recognizers with this flag take the bounds from the first stroke, and the others from the
  // unit's box, rounded to whole pixels.
  if (recognizer->TestFlags(0x08)) {
    TStrokePublic* stroke = StrokeView();
    if (stroke == nullptr) return;
    stroke->Bounds(bounds);
  } else {
    FRect box;
    fUnit->GetBBox(&box);
    *bounds = Rect{RoundFixed(box.top), RoundFixed(box.left), RoundFixed(box.bottom), RoundFixed(box.right)};
  }
  // The right and bottom edges lie one past the last pixel: a box from 10 to 14 becomes 10 to 15,
  // and a single point becomes a 1 by 1 rectangle instead of an empty one.
  bounds->bottom = static_cast<short>(bounds->bottom + 1);
  bounds->right = static_cast<short>(bounds->right + 1);
}

bool TUnitPublic::IsTap() {
  Rect r;
  Bounds(&r);
  // Both sides must be under 6 pixels. The unsigned cast turns a negative size such as -1 into
  // 65535, so an inverted rectangle fails the test.
  return static_cast<uint16_t>(r.bottom - r.top) < 6 && static_cast<uint16_t>(r.right - r.left) < 6;
}

TView* TUnitPublic::FindView(unsigned long mask) {
  // The cache holds one answer for one mask. A call with another mask searches again and replaces
  // it.
  if (fViewFound && fViewHitMask == mask) return fViewHit;
  TView* view = nullptr;
  if (gRootView != nullptr) {
    if (WordReplaying()) {
      // During word replay the unit's position is not used: the view is looked for at the center
      // of the root view, under a mask of its own.
      view = gRootView->FindView(Center(gRootView->viewBounds), vAnythingAllowed);
    } else {
      Rect r;
      Bounds(&r);
      Point center = Center(r);
      view = gRootView->FindView(center, mask);
      // Not found at the center: any view within the slop, nearest offsets first.
      static constexpr short kOffsets[][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
      // Offsets are vertical, then horizontal, so from (100, 100) the first try is (100, 90), to
      // the left. Right, up, down and the four diagonals follow, and the first view found ends the
      // search.
      for (const auto& offset : kOffsets) {
        if (view != nullptr) break;
        Point p{static_cast<short>(center.v + offset[0] * kFindSlop),
                static_cast<short>(center.h + offset[1] * kFindSlop)};
        view = gRootView->FindView(p, mask);
      }
    }
  }
  SetViewHit(view, mask);
  return view;
}

// A caller can set the view itself, and `FindView` then returns it for the same mask without
// searching. Null is stored as a valid answer too, so a failed search is not repeated.
void TUnitPublic::SetViewHit(TView* view, unsigned long mask) {
  fViewHit = view;
  fViewHitMask = mask;
  fViewFound = true;
}

unsigned long TUnitPublic::RequiredMask() {
  TRecognizer* recognizer = RecognizerOf(fUnit);
  unsigned long mask = recognizer != nullptr ? recognizer->ServicesEnabled() : 0;
  // A recognizer that takes strokes also accepts views with any text service, and one that takes
  // gestures also accepts clickable views.
  if ((mask & vStrokesAllowed) != 0) mask |= kTextServices;
  if ((mask & vGesturesAllowed) != 0) mask |= vClickable;
  return mask;
}

unsigned long TUnitPublic::InputMask() {
  TView* view = FindView(RequiredMask());
  return view == nullptr ? 0 : static_cast<unsigned long>(view->viewFlags & 0x1FFFF00);
}

void TUnitPublic::Cleanup() {
  // Only click units are cleaned up, so units of other types keep their ink.
  if (fUnit->fType != kClickUnitType) return;
  if (TStrokePublic* stroke = StrokeView()) stroke->InkOff(1);
  gStrokeCentral.InvalidateCurrentStroke();
}

void TUnitPublic::Invalidate() {
  if (fStroke != nullptr) {
    // Ink that is already off leaves nothing to redraw.
    if (fStroke->fStroke->TestFlags(kStrokeInkOff)) return;
    Rect r;
    fStroke->GetInkedRect(&r);
    if (gRootView != nullptr) gRootView->SmartInvalidate(r);
    return;
  }
  Rect bounds;
  Bounds(&bounds);
  AdjustForInk(&bounds);
  if (gRootView != nullptr && bounds.top != kUnsetBase) gRootView->SmartInvalidate(bounds);
  Rect drawn{};
  Rect undrawn{};
  bool drawnEmpty = true;
  bool undrawnEmpty = true;
  long count = fUnit->CountStrokes();
  for (long i = 0; i < count; ++i) {
    TStroke* stroke = fUnit->GetStroke(i);
    if (stroke == nullptr) continue;
    Rect r;
    GetStrokeRect(stroke, &r);
    AdjustForInk(&r);
    // Strokes already drawn and those not yet drawn are gathered apart, because the first area is
    // invalidated and the second marked dirty on the screen. Undrawn strokes get their ink
    // switched off here, even when there is no root view.
    if (stroke->TestFlags(kStrokeDrawn)) {
      Union(&drawn, r, &drawnEmpty);
    } else {
      Union(&undrawn, r, &undrawnEmpty);
      stroke->SetFlags(kStrokeInkOff);
    }
  }
  if (gRootView == nullptr) return;
  if (!drawnEmpty && !EmptyRect(drawn)) gRootView->SmartInvalidate(drawn);
  if (!undrawnEmpty && !EmptyRect(undrawn)) gRootView->SmartScreenDirty(undrawn);
}

long TUnitPublic::CaretType() {
  auto* unit = dynamic_cast<TSIUnit*>(fUnit);
  if (unit == nullptr || unit->InterpretationCount() <= 0) return 0;
  long label = unit->GetLabel(0);
  // Only the first interpretation counts, and only these four labels are reported. Any other
  // answers 0.
  return label == 2 || label == 3 || label == 5 || label == 6 ? label : 0;
}

Point TUnitPublic::GesturePoint(long index) {
  auto* unit = dynamic_cast<TEdgeListUnit*>(fUnit);
  TDArray* corners = unit != nullptr ? unit->GetCorners() : nullptr;
  // The negative test must stand before the cast, which would turn -1 into a huge index. A bad
  // index answers (0, 0), so callers take the valid range from `CountGesturePoints`.
  if (corners == nullptr || index < 0 || static_cast<unsigned long>(index) >= corners->Count()) return Point{0, 0};
  FPoint corner;
  std::memcpy(&corner, corners->GetEntry(static_cast<unsigned long>(index)), sizeof corner);
  return Point{RoundFixed(corner.y), RoundFixed(corner.x)};
}

long CountGesturePoints(TUnitPublic* unit) {
  auto* edges = dynamic_cast<TEdgeListUnit*>(unit->fUnit);
  TDArray* corners = edges != nullptr ? edges->GetCorners() : nullptr;
  return corners != nullptr ? static_cast<long>(corners->Count()) : 0;
}

long TUnitPublic::GestureAngle() {
  auto* unit = dynamic_cast<TSIUnit*>(fUnit);
  if (unit == nullptr || unit->InterpretationCount() <= 0) return 0;
  long a = static_cast<long>((static_cast<int64_t>(unit->GetAngle(0)) + 0x8000) >> 16);
  // The angle is snapped to a main direction within 20 degrees, or 30 for label 5: 75 becomes 90,
  // while 45 stays 45.
  long t = unit->GetLabel(0) == 5 ? 30 : 20;
  auto near = [&](long target) { return std::labs(a - target) <= t; };
  // The first match wins, so the order matters: with a tolerance of 30, 155 is within reach of
  // both 180 and 135 and gives 180. Angles near -180 also give 180, so a half turn has one value.
  if (std::labs(a) <= t) return 0;
  if (near(90)) return 90;
  if (near(-90)) return -90;
  if (near(180)) return 180;
  if (near(135)) return 135;
  if (near(-180)) return 180;
  return a;
}

void TUnitPublic::SetWordBase() {
  auto* word = dynamic_cast<TStdWordUnit*>(fUnit);
  if (word == nullptr) return;
  FPoint left;
  FPoint right;
  word->GetWordBase(&left, &right, 0);
  fWordBase[0] = Point{RoundFixed(left.y), RoundFixed(left.x)};
  fWordBase[1] = Point{RoundFixed(right.y), RoundFixed(right.x)};
  Handle text = word->InterpretationCount() > 0 ? word->GetString(0) : nullptr;
  // Two characters are read below, so the text must hold at least 4 bytes.
  if (text == nullptr || *text == nullptr || SizeOfHandle(text) < 4) return;
  const auto* chars = reinterpret_cast<const UniChar*>(*text);
  // A lone question or exclamation mark takes the bottom of its bounds as the base at both ends,
  // in place of the recognizer's line.
  if ((chars[0] == '?' || chars[0] == '!') && chars[1] == 0) {
    Rect r;
    Bounds(&r);
    fWordBase[0].v = fWordBase[1].v = r.bottom;
  }
}

long TUnitPublic::ShapeType() {
  if (fUnit->fType != kShapeUnitType) return 0;
  auto* unit = dynamic_cast<TSIUnit*>(fUnit);
  return unit != nullptr && unit->InterpretationCount() > 0 ? unit->GetLabel(0) : 0;
}

// The polygon stays owned by the public unit, so callers must not delete it. Without a first
// stroke the result is null and the next call tries again.
Handle TUnitPublic::RoughShape() {
  if (fRoughShape == nullptr)
    if (TStroke* stroke = fUnit->GetStroke(0)) fRoughShape = AsPolygon(stroke);
  return fRoughShape;
}

Handle TUnitPublic::CleanShape() {
  if (fCleanShape != nullptr || fUnit->fType != kShapeUnitType || gShapeUnitHooks.shapeAsStroke == nullptr)
    return fCleanShape;
  auto* unit = dynamic_cast<TSIUnit*>(fUnit);
  TStroke* stroke = unit != nullptr ? gShapeUnitHooks.shapeAsStroke(unit) : nullptr;
  if (stroke == nullptr) return nullptr;
  fCleanShape = AsPolygon(stroke);
  // The stroke was made only for this conversion and is disposed of once the polygon exists.
  stroke->Dispose();
  return fCleanShape;
}

TWordList* TUnitPublic::MakeWordList(bool singleChar, bool useTryString) {
  if (gWordID == 0 || fUnit->fType != gWordID) return nullptr;
  auto* unit = dynamic_cast<TStdWordUnit*>(fUnit);
  if (unit == nullptr) return nullptr;
  long n = unit->InterpretationCount();
  TView* view = FindView(RequiredMask());
  unsigned long flags = view != nullptr ? static_cast<unsigned long>(view->viewFlags) : 0;
  // True when numbers are the only service the view allows among the bits of this mask.
  bool numbersOnly = (flags & 0x17E7000) == vNumbersAllowed;
  bool capitals = (flags & vCapsRequired) != 0 && (flags & vAnythingAllowed) != vAnythingAllowed;
  bool oneStroke = unit->CountStrokes() == 1;
  auto* list = new TWordList;
  if (list == nullptr) return nullptr;
  if (list->strings == nullptr) {
    delete list;
    return nullptr;
  }
  bool reorder = singleChar && useTryString && TryStringLength() == 1 && oneStroke;
  if (n == 0) {
    if (reorder) list->Reorder();
  } else {
    // In word mode the first pass takes dictionary words and texts that need no check, and the
    // second adds the unknown words. In single-character mode with the try string, the first pass
    // takes characters not yet in it and the second those that are.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        if (singleChar) {
          if (reorder) list->Reorder();
          if (!useTryString) break;
        } else if (numbersOnly) {
          break;
        }
      }
      for (long i = 0; i < n; ++i) {
        long label = unit->GetLabel(i);
        if (static_cast<int32_t>(label) == -1) continue;
        Handle word = unit->GetString(i);
        if (!Terminated(word)) continue;
        long length = WordLength(word);
        if (length == 0) continue;
        long score = unit->GetScore(i);
        auto* chars = reinterpret_cast<UniChar*>(*word);
        bool counted;
        if (singleChar) {
          if (label != kSingleCharacterLabel || length > 1) continue;
          counted = !useTryString || (pass == 0) != InTryString(chars[0]);
          if (numbersOnly && !IsDecimalDigit(chars[0])) counted = false;
          if (counted && list->Find(word) < 0) list->InsertLast(word, score, kSingleCharacterLabel);
        } else {
          // A letter followed by a closing parenthesis or a period, such as "a)", is exempt from
          // the dictionary check and enters in the first pass.
          bool dictionaryWord = label == kSingleCharacterLabel && IsAlphabet(chars[0]) &&
                                !(length == 2 && (chars[1] == ')' || chars[1] == '.'));
          counted = dictionaryWord ? (pass == 0) == KnownWord(word) : pass == 0;
          if (counted) {
            // Capitals are applied before the expansion and the duplicate checks, so both see the
            // text in the form that is listed.
            if (capitals)
              for (long k = 0; k < length; ++k)
                chars[k] = UToUpper(chars[k]);
            if (gWordDictionaryHooks.expandWord != nullptr) {
              if (Handle expansion =
                      gWordDictionaryHooks.expandWord(reinterpret_cast<const UniChar*>(*word))) {
                // The expansion goes in ahead of the word itself, with the same score and label.
                if (Terminated(expansion) && list->Find(expansion) < 0)
                  list->InsertLast(expansion, score, label);
                DeleteHandle(expansion);
              }
            }
            if (list->Find(word) < 0) list->InsertLast(word, score, label);
          }
        }
        // This ends the pass, not the whole search. With 5 words from the first pass, the second
        // still runs up to its first counted word, so the list can grow past 5.
        if (counted && list->Count() >= kWordListTarget) break;
      }
    }
  }
  // A list is never returned empty: without words it gets one entry with a null text and label -1.
  if (list->Count() == 0) list->InsertLast(nullptr, kNoWordScore, -1);
  return list;
}

void TUnitPublic::ExtractWords() {
  if (fWordList == nullptr) fWordList = MakeWordList(false, false);
}

Handle TUnitPublic::Word() {
  ExtractWords();
  return fWordList != nullptr ? fWordList->Word(0) : nullptr;
}

long TUnitPublic::WordScore() {
  ExtractWords();
  return fWordList != nullptr && fWordList->Count() > 0 ? fWordList->Score(0) : 0;
}

TWordList* TUnitPublic::Words() {
  ExtractWords();
  TWordList* list = fWordList;
  // Forgetting the list completes the handover. Otherwise the destructor would delete it a second
  // time.
  fWordList = nullptr;
  return list;
}

TUnitPublic* LiveUnitPublic(const void* address) {
  // The address is only compared until it is known to be live, and is cast to a unit after that.
  return IsLivePublicUnit(address) ? static_cast<TUnitPublic*>(static_cast<PUnitPublic*>(const_cast<void*>(address)))
                                   : nullptr;
}

void InstallUnitPublicHooks() {
  // Each of these public units lives for one call, so the view found for the hit test is not kept
  // for the unit handled later.
  gAreaHitHooks.requiredMask = [](TUnit* unit) { return TUnitPublic(unit).RequiredMask(); };
  gAreaHitHooks.findView = [](TUnit* unit, unsigned long mask) { return TUnitPublic(unit).FindView(mask); };
  gAreaHitHooks.inputMask = [](TUnit*, TView* view) {
    return view == nullptr ? 0UL : static_cast<unsigned long>(view->viewFlags & 0x1FFFF00);
  };
  gAreaHitHooks.cleanup = [](TUnit* unit) { TUnitPublic(unit).Cleanup(); };
  gPenInputServices.isLiveUnit = IsLivePublicUnit;
}

void RemoveUnitPublicHooks() {
  // Resets the hit test's hooks only. The live-unit check stays installed.
  gAreaHitHooks = TAreaHitHooks{};
}
