// Recognizing kept ink again: stroke bundles and ink items through the recognition controller in an
// area of their own, ink words of text and styles, ink words of a paragraph view, a polygon view's
// ink, the recognition arrow and the script functions.
#include "views/paragraph/Rerecognition.h"

#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/UnicodeText.h"
#include "graphics/ScreenBridge.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/UnitHandling.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/StyleRuns.h"

// Turns kept ink back into strokes, runs them through the recognition controller and delivers the
// words. Each route unpacks ink into a null-terminated stroke array, lists the pointers in a
// `TArray` and calls `RecognizeInArea` with a unit handler and an address as its context. The bulk
// route collects word infos in a correction frame, while the paragraph and polygon routes replace
// the ink in the view. Contexts are often addresses of locals, so they hold only during that call,
// and a list must go before the strokes it points to. The script functions start these routes
// directly or by dispatching a command.
TRerecognitionInkHooks gRerecognitionInkHooks{};
// Groups the strokes that turn out not to be words. It is set only while `RecognizeStrokes` runs,
// which puts the previous value back for nested calls.
StrokeCentral* gBulkStrokes = nullptr;
// Which way the next arrow points; `DrawCheckmark` flips it after each drawing.
uint8_t gCheckmarkUp = 0;

namespace rerecognition_cpp {
namespace {

// The values 25 and 63 have to stay equal to `kPolyCmdRecognizeInk` and `kPolyCmdRemoveView` in
// PolygonView.h.
constexpr unsigned long kRecognizeInkCommand = 25;
constexpr unsigned long kRecognizeRangeCommand = 26;
constexpr unsigned long kInsertWordCommand = 23;
constexpr unsigned long kRemoveViewCommand = 63;

Ref RecognitionSymbol(const char* name) {
  return SymbolRef(name);
}

// Answers nil for anything that is not a frame, so lookups can be chained without testing every
// step.
Ref SlotIn(const RefVar& frame, const char* name) {
  return IsFrame(frame) ? GetFrameSlotRef(frame.Get(), RecognitionSymbol(name)) : NILREF;
}

// The strokes of a null-terminated array, freed.
void DisposeStrokes(TStroke** strokes) {
  // Null is accepted, so callers can pass on whatever an unpacking call gave them.
  if (strokes == nullptr) return;
  for (TStroke** s = strokes; *s != nullptr; ++s)
    (*s)->Dispose();
  delete[] strokes;
}

// The strokes of one item: a stroke bundle's, or those of a frame's `ink`; null for none.
TStroke** StrokesOfItem(const RefVar& item) {
  if (!IsFrame(item)) return nullptr;
  if (EQRef(ClassOf(item.Get()), RecognitionSymbol("strokeBundle"))) return StrokeBundleToTStrokes(item);
  if (FrameHasSlotRef(item.Get(), RecognitionSymbol("ink")) != 0 &&
      gRerecognitionInkHooks.polyAsStrokes != nullptr)
    return gRerecognitionInkHooks.polyAsStrokes(item);
  return nullptr;
}

// Appends the strokes to the list (which takes no reference of its own).
bool AppendStrokes(TArray* list, TStroke** strokes) {
  for (TStroke** s = strokes; *s != nullptr; ++s) {
    char* entry = list->AddEntry();
    if (entry == nullptr) return false;
    std::memcpy(entry, s, sizeof(TStroke*));
  }
  return true;
}

// Runs a unit handler's body: an exception of the views' family is reported, others go on.
template <typename Body>
void RunReporting(Body body) {
  TExceptionHandler handler;
  if (Exception* exception = handler.Run(body)) {
    // A reported exception ends only the handling of this unit; the controller gets a normal
    // return and can go on with the next one.
    if (!Subexception(exception->name, "evt.ex")) handler.PassOn();
    SafeExceptionNotify(exception);
  }
}

// The characters up to the first null or the end of the binary, whichever comes first; empty for
// anything but a string.
std::vector<UniChar> StringChars(Ref text) {
  if (!IsString(text)) return {};
  long bytes = Length(text);
  long count = bytes / static_cast<long>(sizeof(UniChar));
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  long n = 0;
  while (n < count && p[n] != 0)
    ++n;
  return std::vector<UniChar>(p, p + n);
}

long InkWordCount(const RefVar& styles) {
  if (!IsArray(styles)) return IsInkWord(styles.Get()) ? 1 : 0;
  long count = 0;
  // A styles array alternates run lengths and styles, so the styles are at the odd indexes: in [3,
  // font, 1, ink] entries 1 and 3 are tested and the answer is 1. A single style outside an array
  // counts as one run.
  for (long i = 1; i < Length(styles); i += 2)
    if (IsInkWord(GetArraySlotRef(styles.Get(), i))) ++count;
  return count;
}

// A font is either a packed integer or a frame; ink words are excluded because they can stand in
// the same style slots.
bool IsFontStyle(Ref style) {
  return ISINT(style) || (IsFrame(style) && !IsInkWord(style));
}

}  // namespace
}  // namespace rerecognition_cpp

using namespace rerecognition_cpp;

void DrawCheckmark(Rect& r) {
  // Only the top and the horizontal middle of the rectangle matter. With left 100 and right 200
  // the middle is 150, and the outer bitmap spans 137 to 163 and is 15 high.
  long h = (r.left + r.right) / 2;
  RefVar outside(ROMObjectAt(gCheckmarkUp ? kROMIndex_recogarrowupoutside : kROMIndex_recogarrowdownoutside));
  RefVar inside(ROMObjectAt(gCheckmarkUp ? kROMIndex_recogarrowupinside : kROMIndex_recogarrowdowninside));
  Rect outer{r.top, Wrap16(h - 13), Wrap16(r.top + 15), Wrap16(h + 13)};
  Rect inner{Wrap16(r.top + 1), Wrap16(h - 11), Wrap16(r.top + 14), Wrap16(h + 12)};
  StartDrawing(nullptr, &outer);
  // Drawing runs under a handler so that `StopDrawing` still pairs with `StartDrawing` when a
  // bitmap throws; the exception goes on afterwards, before the arrow flips.
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    if (IsFrame(outside)) DrawBitmap(outside, &outer, 1);
    if (IsFrame(inside)) DrawBitmap(inside, &inner, 3);
  });
  StopDrawing(nullptr, &outer);
  if (thrown != nullptr) handler.PassOn();
  if (gRootView != nullptr) gRootView->Dirty(&outer);
  gCheckmarkUp = gCheckmarkUp ? 0 : 1;
}

// Called with a group of strokes that formed no word. It adds a word info carrying only the
// strokes to the correction's `info`, so the ink is kept in the result beside the recognized
// words.
void HandleBulkStrokes(StrokeCentral* central, TStrokeUnit** units) {
  auto* correction = static_cast<RefVar*>(central->fInkGroupReference);
  if (correction == nullptr || units == nullptr || units[0] == nullptr) return;
  RefVar strokes;
  if (gStrokeCentralHooks.strokeBundle != nullptr) {
    Rect bounds;
    strokes = gStrokeCentralHooks.strokeBundle(units, &bounds);
  }
  // The ROM's word info is shared, so a copy is filled in.
  RefVar wordInfo(Clone(RefVar(ROMObjectAt(kROMIndex_protowordinfo))));
  if (!IsFrame(wordInfo)) return;
  SetFrameSlot(wordInfo, RefVar(RecognitionSymbol("strokes")), strokes);
  RefVar info(SlotIn(*correction, "info"));
  // The array is extended in place, so the correction frame need not be set again.
  if (IsArray(info)) AddArraySlot(info, wordInfo);
}

// The second argument is the address of the correction `RefVar` on the stack of
// `RecognizeStrokes`, so this handler is usable only during that call.
unsigned long BulkUnitHandler(TUnit* unit, unsigned long correctionInfo) {
  auto* correction = reinterpret_cast<RefVar*>(correctionInfo);
  if (unit == nullptr || correction == nullptr) return 0;
  // A zero `gWordID` means there is no word type to compare with, and no unit is then taken for a
  // word.
  if (gWordID != 0 && unit->fType == gWordID) {
    TUnitPublic publicUnit(unit);
    RefVar wordInfo(publicUnit.WordInfo());
    if (IsFrame(wordInfo)) AddWordInfo(*correction, wordInfo);
  } else if (gBulkStrokes != nullptr && unit->fType == kStrokeUnitType) {
    // Ink that is no word is grouped and becomes a word info of strokes.
    gBulkStrokes->AddExpiredStroke(static_cast<TStrokeUnit*>(unit));
  }
  return 0;
}

// Recognizes the items one by one, or as a single list when together is true, and returns a
// correction frame. Nil means there was no controller or area, no items, or an item without
// strokes; one bad item discards the results of those before it.
Ref RecognizeStrokes(const RefVar& items, const RefVar& config, bool together) {
  if (gController == nullptr) return NILREF;
  TRecArea* area = MakeRerecognizeArea(gController, config);
  if (area == nullptr) return NILREF;
  RefVar correction(NewCorrectInfo());
  StrokeCentral* outer = gBulkStrokes;
  gBulkStrokes = StrokeCentral::New();
  gBulkStrokes->fInkGroupHandler = HandleBulkStrokes;
  // The handler writes through the address of a local, so the stroke central must be emptied and
  // deleted before this method returns.
  gBulkStrokes->fInkGroupReference = &correction;
  bool failed = false;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    long count = IsArray(items) ? Length(items) : 0;
    auto recognize = [&](TStroke** strokes) -> bool {
      TArray* list = TArray::Make(sizeof(TStroke*), 0);
      if (list == nullptr) return false;
      bool made = AppendStrokes(list, strokes);
      if (made) {
        gController->RecognizeInArea(list, area, BulkUnitHandler,
                                     reinterpret_cast<unsigned long>(&correction));
        // Expiring after each item closes its ink group, so strokes of two items are not grouped
        // together and entries follow the order of the items.
        gBulkStrokes->ExpireAll();
      }
      // This frees the list of pointers only; the strokes are still the caller's to dispose.
      list->Dispose();
      return made;
    };
    if (!together) {
      for (long i = 0; i < count && !failed; ++i) {
        RefVar item(GetArraySlotRef(items.Get(), i));
        TStroke** strokes = StrokesOfItem(item);
        if (strokes == nullptr || strokes[0] == nullptr) {
          DisposeStrokes(strokes);
          failed = true;
          break;
        }
        bool made = recognize(strokes);
        DisposeStrokes(strokes);
        if (!made) {
          failed = true;
          break;
        }
        if (FrameHasSlotRef(item.Get(), RecognitionSymbol("ink")) != 0) {
          RefVar info(SlotIn(correction, "info"));
          // Ink is matched to its result by index: item 2 gives its ink to entry 2 of `info`. That
          // pairing relies on each earlier item having added one entry.
          if (IsArray(info) && i < Length(info)) {
            RefVar entry(GetArraySlotRef(info.Get(), i));
            if (IsFrame(entry))
              SetFrameSlot(entry, RefVar(RecognitionSymbol("ink")), RefVar(SlotIn(item, "ink")));
          }
        }
      }
    } else {
      // All items are unpacked before anything is recognized, so a missing one stops the run
      // without a partial result.
      std::vector<TStroke**> all;
      for (long i = 0; i < count; ++i) {
        TStroke** strokes = StrokesOfItem(RefVar(GetArraySlotRef(items.Get(), i)));
        if (strokes == nullptr || strokes[0] == nullptr) {
          DisposeStrokes(strokes);
          failed = true;
          break;
        }
        all.push_back(strokes);
      }
      if (!failed && !all.empty()) {
        TArray* list = TArray::Make(sizeof(TStroke*), 0);
        // Starting from the null test keeps `AppendStrokes` from being called on a missing list,
        // as the `&&` below stops at the first false.
        bool made = list != nullptr;
        for (TStroke** strokes : all)
          made = made && AppendStrokes(list, strokes);
        if (made) {
          gController->RecognizeInArea(list, area, BulkUnitHandler,
                                       reinterpret_cast<unsigned long>(&correction));
          gBulkStrokes->ExpireAll();
        } else {
          failed = true;
        }
        if (list != nullptr) list->Dispose();
      }
      // Success and failure both come through here, so arrays unpacked before a bad item are freed
      // too.
      for (TStroke** strokes : all)
        DisposeStrokes(strokes);
      if (count == 0) failed = true;
    }
    if (!together && count == 0) failed = true;
  });
  // Strokes still waiting are flushed while the correction frame and the handler's reference to it
  // are alive. The clean-up down to restoring the outer central comes before the exception is
  // passed on, so the global does not keep a deleted pointer.
  gBulkStrokes->ExpireAll();
  area->Dispose();
  delete gBulkStrokes;
  gBulkStrokes = outer;
  if (thrown != nullptr) handler.PassOn();
  return failed ? NILREF : correction.Get();
}

// Wraps the ink word in an ink polygon form of its own size, expands that to strokes and
// recognizes it as a single item. The result is the word list of the first entry.
Ref RecognizeInkWord(const RefVar& inkWord) {
  if (!IsInkWord(inkWord.Get()) || gEditViewServices.getInkWordInfo == nullptr ||
      gCorrectionHooks.expandInk == nullptr)
    return NILREF;
  long width = 0, ascent = 0, descent = 0;
  gEditViewServices.getInkWordInfo(inkWord, &width, &ascent, &descent);
  // The box starts at the origin, with ascent plus descent as its height: an ascent of 12 and a
  // descent of 4 make it 16 high.
  Rect bounds{0, 0, Wrap16(ascent + descent), Wrap16(width)};
  RefVar form(MakePolygonForm(nullptr, 0, kPolyKindInk, bounds, 1));
  if (!IsFrame(form)) return NILREF;
  SetFrameSlot(form, RefVar(RecognitionSymbol("ink")), inkWord);
  RefVar bundle(gCorrectionHooks.expandInk(form));
  if (ISNIL(bundle.Get())) return NILREF;
  RefVar items(MakeArray(1));
  SetArraySlotRef(items, 0, bundle);
  RefVar result(RecognizeStrokes(items, RefVar(NILREF), false));
  if (ISNIL(result.Get())) return NILREF;
  RefVar info(SlotIn(result, "info"));
  // An empty `info` array is returned as it stands, so callers have to check the length as well as
  // for nil.
  if (!IsArray(info) || Length(info) == 0) return info.Get();
  RefVar words(SlotIn(RefVar(GetArraySlotRef(info.Get(), 0)), "words"));
  return IsArray(words) && Length(words) > 0 ? words.Get() : NILREF;
}

// Replaces each ink word in a text and styles frame by its first guess, set in the latest font
// seen before it. The argument is left unchanged, and is itself returned when it holds no ink
// word.
Ref RecognizeTextInStyles(const RefVar& textAndStyles, const RefVar& font) {
  RefVar styles(SlotIn(textAndStyles, "styles"));
  if (!IsArray(styles) || Length(styles) < 2) return textAndStyles.Get();
  // This font serves ink words that come before any font run; the user's preferred font stands in
  // when none is given.
  RefVar current(ISNIL(font.Get()) ? GetPreference(RefVar(RecognitionSymbol("userFont"))) : font.Get());
  std::vector<UniChar> source = StringChars(SlotIn(textAndStyles, "text"));
  const long sourceLength = static_cast<long>(source.size());
  bool changed = false;
  std::vector<UniChar> text;
  RefVar newStyles;
  long offset = 0;
  long runs = Length(styles) / 2;
  for (long k = 0; k < runs; ++k) {
    Ref lengthRef = GetArraySlotRef(styles.Get(), 2 * k);
    long length = ISINT(lengthRef) ? static_cast<long>(RINT(lengthRef)) : 0;
    if (length < 0) length = 0;
    // Both ends are held to the text, since run lengths may add up to more than it has. With 5
    // characters, a run of 3 at offset 4 copies only 4 to 5.
    long from = std::min(offset, sourceLength);
    long to = std::min(offset + length, sourceLength);
    RefVar style(GetArraySlotRef(styles.Get(), 2 * k + 1));
    if (!IsInkWord(style.Get())) {
      if (IsFontStyle(style.Get())) current = style;
      // Nothing is copied until the first ink word turns up; after that every font run has to be
      // carried over.
      if (changed) text.insert(text.end(), source.begin() + from, source.begin() + to);
      offset += length;
      continue;
    }
    RefVar guesses(RecognizeInkWord(style));
    RefVar word;
    if (IsArray(guesses) && Length(guesses) > 0)
      word = SlotIn(RefVar(GetArraySlotRef(guesses.Get(), 0)), "word");
    // At the first ink word all the text before it is taken at once, and the styles are cloned so
    // that the caller's array is not written to.
    if (!changed) {
      changed = true;
      text.assign(source.begin(), source.begin() + from);
      newStyles = Clone(styles);
    }
    std::vector<UniChar> chars = StringChars(word.Get());
    text.insert(text.end(), chars.begin(), chars.end());
    // The run's length follows the guess. Text of 2 + 1 + 1 characters with ink in the middle and
    // the guess "hello" turns [2, f, 1, ink, 1, f] into [2, f, 5, f, 1, f]. Without a guess the
    // run has length 0 and its placeholder is dropped.
    SetArraySlotRef(newStyles, 2 * k, RefVar(MAKEINT(static_cast<long>(chars.size()))));
    SetArraySlotRef(newStyles, 2 * k + 1, current);
    // The offset moves by the old length because it counts in the source text, not in the text
    // being built.
    offset += length;
  }
  if (!changed) return textAndStyles.Get();
  RefVar canonical(ROMObjectAt(kROMIndex_canonicaltextandstyles));
  RefVar result(IsFrame(canonical) ? Clone(canonical) : AllocateFrame());
  CompactStyleRuns(newStyles);
  SetFrameSlot(result, RefVar(RecognitionSymbol("styles")), newStyles);
  // The added null ends the string for `MakeString`, and also gives `data()` something to point to
  // when no characters are left.
  text.push_back(0);
  SetFrameSlot(result, RefVar(RecognitionSymbol("text")), RefVar(MakeString(text.data())));
  return result.Get();
}

// Puts a recognized unit in place of a paragraph's range. The second argument is the address of a
// `RefVar` to the range frame, which also names the paragraph as its command receiver.
unsigned long ParagraphViewWordHandler(TUnit* unit, unsigned long rangeAddress) {
  auto* range = reinterpret_cast<RefVar*>(rangeAddress);
  if (unit == nullptr || range == nullptr) return 0;
  RunReporting([&] {
    TView* view = dynamic_cast<TView*>(CommandReceiver(*range));
    auto* paragraph = dynamic_cast<TParagraphView*>(view);
    if (paragraph == nullptr) return;
    bool inkWords = ViewAllowsInkWords(view);
    bool isWord = gWordID != 0 && unit->fType == gWordID;
    // A view that allows ink words keeps its ink when the unit is not a word; other views go on
    // and get an empty item instead.
    if (!isWord && inkWords) return;
    Ref startRef = SlotIn(*range, "start");
    Ref stopRef = SlotIn(*range, "stop");
    int64_t start = ISINT(startRef) ? RINT(startRef) : 0;
    int64_t stop = ISINT(stopRef) ? RINT(stopRef) : 0;
    RefVar item;
    if (isWord) {
      TUnitPublic publicUnit(unit);
      publicUnit.SetWordBase();
      RefVar wordInfo(publicUnit.WordInfo());
      RefVar words(SlotIn(wordInfo, "words"));
      // A word info without guesses is accepted only where ink words are allowed, since elsewhere
      // there would be no text to insert.
      if (IsFrame(wordInfo) && (inkWords || (IsArray(words) && Length(words) > 0))) item = wordInfo;
    }
    if (ISNIL(item.Get())) item = MakeString("");
    RefVar style(paragraph->GetStyleForInsertion(start, false, true));
    RefVar spec(DoInsertItems(view, item, false, true, start, stop, true, style));
    // The insertion's `replaceChars` is written back as the range's `stop`. The frame is shared,
    // so its other holders see the new value; `RecognizePara` reads `stop` from its command after
    // the dispatch.
    SetFrameSlot(*range, RefVar(RecognitionSymbol("stop")), RefVar(SlotIn(spec, "replaceChars")));
  });
  return 0;
}

// Recognizes the single ink word at the range's `start` and does nothing when the style there is
// something else. The replacement itself is made by `ParagraphViewWordHandler` during the
// controller's call.
void RerecognizeWord(TParagraphView* view, const RefVar& range, TRecArea* area) {
  if (view == nullptr || gRerecognitionInkHooks.inkExpand == nullptr) return;
  Ref startRef = SlotIn(range, "start");
  int64_t start = ISINT(startRef) ? RINT(startRef) : 0;
  RefVar style(view->GetStyleAtOffset(start, nullptr, nullptr));
  if (!IsInkWord(style.Get())) return;
  TStroke** strokes = gRerecognitionInkHooks.inkExpand(style);
  if (strokes == nullptr) return;
  TArray* list = TArray::Make(sizeof(TStroke*), 0);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    if (list != nullptr && AppendStrokes(list, strokes) && area != nullptr && gController != nullptr) {
      // The handler receives the address of this variable, which therefore has to live until
      // `RecognizeInArea` returns. It refers to the same frame as the argument, so changes to
      // `stop` reach the caller.
      RefVar held(range.Get());
      gController->RecognizeInArea(list, area, ParagraphViewWordHandler,
                                   reinterpret_cast<unsigned long>(&held));
    }
  });
  // The list goes first because its entries point to the strokes freed next; the exception waits
  // until both are gone.
  if (list != nullptr) list->Dispose();
  DisposeStrokes(strokes);
  if (thrown != nullptr) handler.PassOn();
}

// Swaps an ink view for the word recognized from it. The address must have been made from a
// `TView*`, as `TPolygonView::RerecognizeWord` does, because it is cast straight back to that
// type.
unsigned long PolygonWordHandler(TUnit* unit, unsigned long polygonView) {
  auto* view = reinterpret_cast<TView*>(polygonView);
  if (unit == nullptr || view == nullptr || gWordID == 0 || unit->fType != gWordID) return 0;
  RunReporting([&] {
    TUnitPublic publicUnit(unit);
    publicUnit.SetWordBase();
    RefVar words(SlotIn(RefVar(publicUnit.WordInfo()), "words"));
    // Without a guess the ink view stays as it is.
    if (!IsArray(words) || Length(words) == 0) return;
    // The word is inserted before the ink view is removed, so the view is still there while the
    // insertion is handled.
    PostAndDoCommand(kInsertWordCommand, &publicUnit, vCharsAllowed);
    if (view->parent != nullptr && gApplication != nullptr) {
      RefVar remove(MakeCommand(kRemoveViewCommand, view->parent, static_cast<long>(view->id)));
      // The command asks the parent to remove the view by its id, so nothing after this may use
      // the view.
      gApplication->DispatchCommand(remove);
    }
  });
  return 0;
}

void TPolygonView::RerecognizeWord(TRecArea* area) {
  RefVar ink(GetProto(RefVar(RecognitionSymbol("ink"))));
  if (ISNIL(ink.Get()) || gRerecognitionInkHooks.inkExpand == nullptr) return;
  TStroke** strokes = gRerecognitionInkHooks.inkExpand(ink);
  if (strokes == nullptr) return;
  TArray* list = TArray::Make(sizeof(TStroke*), 0);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    // The strokes are moved by the view's top-left corner, in 16.16: a left edge of 20 adds 20 x
    // 65536 = 1310720. This puts them where the view lies before the controller sees them.
    for (TStroke** s = strokes; *s != nullptr; ++s)
      (*s)->Offset(viewBounds.left * kFixedOne, viewBounds.top * kFixedOne);
    if (list != nullptr && AppendStrokes(list, strokes) && area != nullptr && gController != nullptr)
      gController->RecognizeInArea(list, area, PolygonWordHandler,
                                   reinterpret_cast<unsigned long>(static_cast<TView*>(this)));
  });
  if (list != nullptr) list->Dispose();
  DisposeStrokes(strokes);
  if (thrown != nullptr) handler.PassOn();
}

// Sends the recognition of a range as a command and returns where the range ends afterwards. The
// result is the old `stop` when there is no view or the command's slot no longer holds an integer.
long RecognizePara(TView* view, long start, long stop, bool hilite, const RefVar& config) {
  if (view == nullptr) return stop;
  RefVar command(MakeCommand(kRecognizeRangeCommand, view, static_cast<long>(view->id)));
  SetFrameSlot(command, RefVar(RecognitionSymbol("start")), RefVar(MAKEINT(start)));
  SetFrameSlot(command, RefVar(RecognitionSymbol("stop")), RefVar(MAKEINT(stop)));
  SetFrameSlot(command, RefVar(RecognitionSymbol("dohilite")), RefVar(hilite ? TRUEREF : NILREF));
  SetFrameSlot(command, RefVar(RecognitionSymbol("recConfig")), config);
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  // The slot is read after the dispatch because a handler may have changed it, recognized words
  // seldom being as long as the ink's run.
  Ref newStop = SlotIn(command, "stop");
  return ISINT(newStop) ? static_cast<long>(RINT(newStop)) : stop;
}

// Unlike `RecognizePara` this reads nothing back: a polygon view has no range whose end could
// move.
void TPolygonView::RecognizePoly(TView* view, bool hilite, const RefVar& config) {
  if (view == nullptr) return;
  RefVar command(MakeCommand(kRecognizeInkCommand, view, static_cast<long>(view->id)));
  SetFrameSlot(command, RefVar(RecognitionSymbol("dohilite")), RefVar(hilite ? TRUEREF : NILREF));
  SetFrameSlot(command, RefVar(RecognitionSymbol("recConfig")), config);
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

// Recognizes the ink words of the whole paragraph and answers whether fewer of them are left. The
// early returns come before the undo stacks are cleared, so a refused call costs the user nothing.
bool TParagraphView::ProcessStyles(bool redraw) {
  // 1. Without the ink services ink words give no strokes: there is nothing to recognize, and the
  // undo stacks are kept.
  if (!CheckStyles() || gRerecognitionInkHooks.inkExpand == nullptr) return false;
  // 2. Views that keep their ink.
  for (TView* v = this; v != nullptr; v = v->parent) {
    if (v->DerivedFrom(88) || v->DerivedFrom(94)) return false;
    // The walk ends at the root view, after that view has been tested too.
    if (v == gRootView) break;
  }
  if ((viewFlags & (vReadOnly | 0x80 | 0x4000000)) != 0 || ViewAllowsInkWords(this)) return false;
  // 3. The text being recognized is shown hilited meanwhile.
  if (!VisibleDeep() || (viewFlags & 0x10000000) != 0) redraw = false;
  if (redraw) {
    HiliteText(0, static_cast<long>(TextLength()), true);
    // The update is forced now so that the hilite is on screen before the recognition below
    // starts.
    if (gRootView != nullptr) gRootView->Update();
  }
  // 4.
  long inkWordsBefore = InkWordCount(RefVar(Styles()));
  TView* recognitionView = GetRecognitionView(this);
  if (recognitionView == nullptr) recognitionView = this;
  RefVar config(BuildRecConfigForDeferred(recognitionView, recognitionView->viewFlags & 0x1FFFF00));
  RecognizePara(this, 0, static_cast<long>(TextLength()), redraw, config);
  // The length is asked for again because recognized words may have changed it since the hilite
  // was set.
  if (redraw) HiliteText(0, static_cast<long>(TextLength()), false);
  if (gApplication != nullptr) gApplication->ClearUndo();
  // What could not be recognized stays ink.
  CheckStyles();
  // Three ink words before and one after give true; three before and three after give false,
  // though recognition did run.
  return InkWordCount(RefVar(Styles())) < inkWordsBefore;
}

// The paragraph view's hooks.
namespace rerecognition_cpp {
namespace {

void ParagraphRerecognizeWord(TView* view, const RefVar& command, void* area) {
  // A view of another class becomes null in the cast, which `RerecognizeWord` ignores. The command
  // itself serves as the range frame, since it carries `start` and `stop`.
  RerecognizeWord(dynamic_cast<TParagraphView*>(view), command, static_cast<TRecArea*>(area));
}

void ParagraphDrawCheckmark(TView*, const Rect& bounds) {
  // `DrawCheckmark` takes a rectangle it could change, so it is given a copy.
  Rect r = bounds;
  DrawCheckmark(r);
}

long IntegerOr(const RefVar& value, long otherwise) {
  return ISINT(value.Get()) ? static_cast<long>(RINT(value.Get())) : otherwise;
}

}  // namespace
}  // namespace rerecognition_cpp

Ref FRecognize(const RefVar&, const RefVar& items, const RefVar& config, const RefVar& together) {
  // Any value but nil asks for the items to be recognized together.
  return RecognizeStrokes(items, config, NOTNIL(together.Get()));
}

Ref FRecognizeInkWord(const RefVar&, const RefVar& inkWord) {
  return RecognizeInkWord(inkWord);
}

Ref FRecognizeTextInStyles(const RefVar&, const RefVar& textAndStyles, const RefVar& font) {
  return RecognizeTextInStyles(textAndStyles, font);
}

Ref FRecognizePara(const RefVar&, const RefVar& view, const RefVar& start, const RefVar& stop,
                   const RefVar& hilite, const RefVar& config) {
  TView* v = FailGetView(view);
  // Positions that are not integers count as 0, so a nil stop gives an empty range rather than the
  // whole text.
  return MAKEINT(RecognizePara(v, IntegerOr(start, 0), IntegerOr(stop, 0), NOTNIL(hilite.Get()), config));
}

Ref FRecognizePoly(const RefVar&, const RefVar& view, const RefVar& hilite, const RefVar& config) {
  TView* v = FailGetView(view);
  TPolygonView::RecognizePoly(v, NOTNIL(hilite.Get()), config);
  return NILREF;
}

void RegisterRerecognizeNatives() {
  // These two hooks let the paragraph view reach the recognition and the arrow drawing here.
  gParagraphRerecognizeWord = ParagraphRerecognizeWord;
  gParagraphDrawCheckmark = ParagraphDrawCheckmark;
  // Each count leaves out the receiver, the unnamed first parameter: `FRecognize` takes four
  // references and is listed with 3. The table is static because it is passed as a template
  // argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FRecognize", FRecognize, 3},
      {"FRecognizeInkWord", FRecognizeInkWord, 1},
      {"FRecognizeTextInStyles", FRecognizeTextInStyles, 2},
      {"FRecognizePara", FRecognizePara, 5},
      {"FRecognizePoly", FRecognizePoly, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
