/*
 * Builds word infos, the frames that hold a word's guesses, strokes, text range and flags, and
 * keeps them in the "info" array of a correction info. The global one lives in `gVarFrame`; others
 * are made for copied ranges. A recognized word enters through `AddWordInfo`, which first makes
 * room with `DoOverflowLearning`, and text edits then shift, drop or merge entries through
 * `OffsetCorrectionInfo`. Frames and arrays are changed in place, so an entry fetched from the
 * array is the stored one. `InstallCorrectionHooks` and the registration functions open all this
 * to views and scripts.
 */
#include "recognition/framework/WordInfo.h"

#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordList.h"
#include "views/classes/EditViews.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

// The hooks start out null, and each use tests for that before calling.
TCorrectionHooks gCorrectionHooks = {};

namespace word_info_cpp {
namespace {

constexpr long kParagraphViewClass = 81;

Ref Sym(const char* name) {
  return Intern(name);
}

// A value that is not a frame gives nil instead of an error, which lets `GetNthWord` read "word"
// from a missing entry without a test of its own.
Ref SlotOf(const RefVar& frame, const char* name) {
  return IsFrame(frame) ? GetFrameSlotRef(frame.Get(), Sym(name)) : NILREF;
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Sym(name)), value);
}

long IntOf(Ref value) {
  // Anything but an integer, including the nil of a missing slot, goes to _RINTError and is not
  // read as a number. The range and flag functions therefore need entries whose "start", "stop"
  // and "flags" are filled in.
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

long IntSlot(const RefVar& frame, const char* name) {
  return IntOf(SlotOf(frame, name));
}

Ref CloneROMFrame(long index) {
  RefVar proto(RecROMObject(index));
  if (!IsFrame(proto)) ThrowExFramesWithBadValue(kFramesErrBadMagicPointer, RefVar(MAKEINT(index)));
  // The prototype is cloned because callers go on to set slots in the result.
  return Clone(proto);
}

// The characters of a string up to its first 0; empty for anything else.
std::vector<UniChar> CharsOf(Ref string) {
  std::vector<UniChar> chars;
  if (!IsString(string)) return chars;
  // Length counts bytes, so "cat" with its closing 0 is 8 bytes and n is 4; the loop stops at the
  // 0 and keeps three characters. The copy lets callers go on to allocate objects, which can move
  // the string's data. It carries no closing 0.
  long n = Length(string) / static_cast<long>(sizeof(UniChar));
  const auto* data = reinterpret_cast<const UniChar*>(BinaryData(string));
  for (long i = 0; i < n && data[i] != 0; ++i)
    chars.push_back(data[i]);
  return chars;
}

bool IsWhite(UniChar c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x00A0;
}

// Gives the offset just after the word that starts at `offset`, at most `high`. Without a hook the
// word ends at the first white character: "two words" from 0 with high 9 gives 3.
long ScanEnd(const UniChar* chars, long offset, long high) {
  if (gCorrectionHooks.scanWordEnd != nullptr) return gCorrectionHooks.scanWordEnd(chars, offset, high);
  while (offset < high && !IsWhite(chars[offset]))
    ++offset;
  return offset;
}

Ref InfoArray(const RefVar& correctionInfo) {
  Ref info = SlotOf(correctionInfo, "info");
  // The result is the live array, so adding to it or removing from it changes the correction info
  // itself.
  return IsArray(info) ? info : NILREF;
}

long ArrayLength(const RefVar& array) {
  return IsArray(array) ? Length(array) : 0;
}

Ref WordsOf(const RefVar& wordInfo) {
  return SlotOf(wordInfo, "words");
}

bool BelongsTo(const RefVar& entry, TView* view) {
  // A null view stands for every view, so callers for which that would be too wide test the view
  // themselves, as `RemoveCorrectionInfo` does. Otherwise an entry without an integer "id" belongs
  // to no view.
  if (view == nullptr) return true;
  Ref id = SlotOf(entry, "id");
  return ISINT(id) && static_cast<int64_t>(RINT(id)) == view->id;
}

bool IsGlobal(const RefVar& correctionInfo) {
  // This compares identity, not content. The nil test keeps a missing global info from matching a
  // nil argument. Callers use the result to decide whether words are added to or taken from the
  // auto-add store.
  return NOTNIL(correctionInfo.Get()) && EQRef(correctionInfo.Get(), CorrectInfo());
}

// The training data of a unit: its recognizer's learning data while word training data is kept.
Ref UnitTrainingData(TUnitPublic* unit) {
  if (!gSaveWordTrainingData) return NILREF;
  TRecognizer* recognizer =
      gRecognizerList != nullptr ? gRecognizerList->FindRecognizer(unit->GetType()) : nullptr;
  return recognizer != nullptr ? recognizer->GetLearningData(unit) : NILREF;
}

Ref CallGlobal(const char* name, const RefVar& args) {
  RefVar function(VSGetGlobalFn(RefVar(Sym(name))));
  return DoBlock(function, args);
}

}  // namespace
}  // namespace word_info_cpp

namespace wic = word_info_cpp;

// ----- Building frames -----

Ref EncodeUnitID(TUnitPublic* unit) {
  // The 32-bit type is split into two characters, high half first: 0x41424344 becomes 0x4142 and
  // 0x4344. `UnitID` joins them again.
  unsigned long type = unit->GetType();
  const UniChar chars[2] = {static_cast<UniChar>((type >> 16) & 0xFFFF), static_cast<UniChar>(type & 0xFFFF)};
  return MakeString(chars, 2);
}

unsigned long UnitID(const RefVar& wordInfo) {
  std::vector<UniChar> chars(wic::CharsOf(wic::SlotOf(wordInfo, "unitID")));
  // Anything but exactly two characters, a missing slot included, gives 0.
  if (chars.size() != 2) return 0;
  return (static_cast<unsigned long>(chars[0]) << 16) | chars[1];
}

Ref MakeWordInterp(const RefVar& word) {
  RefVar interp(wic::CloneROMFrame(kROMIndex_protowordinterp));
  wic::SetSlot(interp, "word", word);
  return interp.Get();
}

// The index is the guess's place in the recognizer's own list. It stays with the guess when the
// array is reordered, so `DoEntryLearning` can still name the right one.
Ref MakeWordInterp(const RefVar& word, long score, long index, long label) {
  RefVar interp(MakeWordInterp(word));
  wic::SetSlot(interp, "score", RefVar(MAKEINT(score)));
  wic::SetSlot(interp, "index", RefVar(MAKEINT(index)));
  wic::SetSlot(interp, "label", RefVar(MAKEINT(label)));
  return interp.Get();
}

Ref MakeWordList(TUnitPublic* unit) {
  TWordList* list = unit->Words();
  if (list == nullptr) return NILREF;
  RefVar array;
  // The word list belongs to this function once `Words` has returned it, and making objects can
  // throw, so it is deleted on both ways out.
  try {
    array = MakeArray(0);
    for (long i = 0; i < list->Count(); ++i) {
      Handle word = list->Word(i);
      // A missing word becomes an empty string instead of being skipped, so array positions and
      // recognizer indexes agree. The handle is freed once its characters are in the string.
      RefVar string(word != nullptr ? MakeString(reinterpret_cast<const UniChar*>(*word)) : MakeString(""));
      if (word != nullptr) DeleteHandle(word);
      AddArraySlot(array, RefVar(MakeWordInterp(string, list->Score(i), i, list->Label(i))));
    }
  } catch (...) {
    delete list;
    throw;
  }
  delete list;
  return array.Get();
}

Ref MakeWordListOfInterp(const RefVar& interp) {
  RefVar array(MakeArray(1));
  SetArraySlotRef(array.Get(), 0, interp.Get());
  return array.Get();
}

Ref MakeWordInfo(TUnitPublic* unit) {
  RefVar info(wic::CloneROMFrame(kROMIndex_protowordinfo));
  if (unit == nullptr) return info.Get();
  wic::SetSlot(info, "unitID", RefVar(EncodeUnitID(unit)));
  wic::SetSlot(info, "strokes", RefVar(ExpandUnit(unit)));
  // The array is kept in a variable because the frame holds the same one: setting its length to 0
  // further down also empties the frame's guesses.
  RefVar words(MakeWordList(unit));
  wic::SetSlot(info, "words", words);
  wic::SetSlot(info, "unitData", RefVar(wic::UnitTrainingData(unit)));
  TRecognizer* recognizer =
      gRecognizerList != nullptr ? gRecognizerList->FindRecognizer(unit->GetType()) : nullptr;
  long n = unit->fUnit->InterpretationCount();
  // A unit counts as recognized when it has an interpretation and its recognizer does not answer
  // confidence 2. If no recognizer is found for its type, having an interpretation is enough.
  // Otherwise the info is flagged to stay ink and keeps its strokes without guesses.
  bool recognized = n > 0 && (recognizer == nullptr || recognizer->UnitConfidence(unit) != 2);
  if (!recognized) {
    SetWordInfoFlags(info, kWordInfoStaysInk);
    if (IsArray(words)) SetLength(words, 0);
  }
  return info.Get();
}

Ref MakeWordInfoOf(const RefVar& value) {
  RefVar info(wic::CloneROMFrame(kROMIndex_protowordinfo));
  // A string becomes the single guess; any other value is taken as strokes and the guess list is
  // left empty.
  if (IsString(value)) {
    wic::SetSlot(info, "words", RefVar(MakeWordListOfInterp(RefVar(MakeWordInterp(value)))));
  } else {
    wic::SetSlot(info, "words", RefVar(MakeArray(0)));
    wic::SetSlot(info, "strokes", value);
  }
  return info.Get();
}

Ref GetStrokesAt(TView* view, long offset) {
  // Nil comes back for a view that is not a paragraph, when either ink hook is missing, or when
  // there is no ink at the offset. `MakeWordInfo` takes nil as the sign to use the text instead.
  if (view == nullptr || !view->DerivedFrom(wic::kParagraphViewClass)) return NILREF;
  if (gCorrectionHooks.getInkAt == nullptr || gCorrectionHooks.expandInk == nullptr) return NILREF;
  RefVar ink(gCorrectionHooks.getInkAt(view, offset));
  if (ISNIL(ink.Get())) return NILREF;
  RefVar bundle(gCorrectionHooks.expandInk(ink));
  if (ISNIL(bundle.Get())) return NILREF;
  CalcBundleBounds(bundle);
  return bundle.Get();
}

Ref MakeWordInfo(TView* view, long start, long length) {
  // Ink at the start offset wins over text, and the length is not used for it.
  RefVar strokes(GetStrokesAt(view, start));
  if (NOTNIL(strokes.Get())) return MakeWordInfoOf(strokes);
  RefVar text(view != nullptr && gEditViewServices.paragraphText != nullptr
                  ? gEditViewServices.paragraphText(view)
                  : NILREF);
  std::vector<UniChar> chars(wic::CharsOf(text.Get()));
  long count = static_cast<long>(chars.size());
  // The range is kept within the text.
  long from = std::clamp(start, 0L, count);
  // The length is limited to what is left after `from`. In a text of ten characters, start 8 and
  // length 5 give from 8 and n 2, while start 12 gives from 10 and n 0, an empty string.
  long n = std::clamp(length, 0L, count - from);
  return MakeWordInfoOf(RefVar(MakeString(chars.data() + from, n)));
}

void SetWordList(const RefVar& wordInfo, const RefVar& strings) {
  // Nil removes the guess list; an array replaces it with new guesses in the same order. Earlier
  // scores, labels and recognizer indexes are not carried over.
  if (ISNIL(strings.Get())) {
    wic::SetSlot(wordInfo, "words", RefVar(NILREF));
    return;
  }
  RefVar words(MakeArray(0));
  long n = Length(strings);
  for (long i = 0; i < n; ++i)
    AddArraySlot(words, RefVar(MakeWordInterp(RefVar(GetArraySlotRef(strings.Get(), i)))));
  wic::SetSlot(wordInfo, "words", words);
}

// The range is half open: stop is the offset just after the word. The flags are overwritten, not
// added to, so bits set earlier are lost unless the caller passes them again. A null view is
// stored as id 0.
void SetOffsetInfo(const RefVar& wordInfo, TView* view, long start, long stop, long flags) {
  wic::SetSlot(wordInfo, "id", RefVar(MAKEINT(view != nullptr ? static_cast<long>(view->id) : 0)));
  wic::SetSlot(wordInfo, "start", RefVar(MAKEINT(start)));
  wic::SetSlot(wordInfo, "stop", RefVar(MAKEINT(stop)));
  wic::SetSlot(wordInfo, "flags", RefVar(MAKEINT(flags)));
}

// ----- Reading and flags -----

Ref GetNthEntry(const RefVar& wordInfo, long n) {
  RefVar words(wic::WordsOf(wordInfo));
  // An index outside the list, or a missing list, gives nil.
  if (!IsArray(words) || n < 0 || n >= Length(words)) return NILREF;
  return GetArraySlotRef(words.Get(), n);
}

Ref GetNthWord(const RefVar& wordInfo, long n) {
  RefVar entry(GetNthEntry(wordInfo, n));
  return wic::SlotOf(entry, "word");
}

Ref GetWordArray(const RefVar& wordInfo) {
  RefVar words(wic::WordsOf(wordInfo));
  // No guess list gives nil, while an empty one gives an empty array, so a caller can tell the two
  // apart.
  if (ISNIL(words.Get())) return NILREF;
  long n = wic::ArrayLength(words);
  RefVar result(MakeArray(n));
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(words.Get(), i));
    SetArraySlotRef(result.Get(), i, wic::SlotOf(entry, "word"));
  }
  return result.Get();
}

Ref GetWordArray(TUnitPublic* unit) {
  return GetWordArray(RefVar(unit->WordInfo()));
}

bool TestWordInfoFlags(const RefVar& wordInfo, long mask) {
  // Every bit of the mask must be set: flags 6 with mask 3 leave 2, which is not 3, so the answer
  // is false. A mask of 0 is true.
  return (wic::IntSlot(wordInfo, "flags") & mask) == mask;
}

void SetWordInfoFlags(const RefVar& wordInfo, long mask) {
  wic::SetSlot(wordInfo, "flags", RefVar(MAKEINT(wic::IntSlot(wordInfo, "flags") | mask)));
}

void ClearWordInfoFlags(const RefVar& wordInfo, long mask) {
  wic::SetSlot(wordInfo, "flags", RefVar(MAKEINT(wic::IntSlot(wordInfo, "flags") & ~mask)));
}

bool IsOneWord(const RefVar& word) {
  if (!IsString(word)) return false;
  std::vector<UniChar> chars(wic::CharsOf(word.Get()));
  long n = static_cast<long>(chars.size());
  // A closing 0 is added because `CharsOf` drops it and the scan hook gets a bare pointer; n was
  // taken before, so it does not count the 0. The string is one word when the scan reaches n. With
  // the built-in scan an empty string passes too.
  chars.push_back(0);
  return wic::ScanEnd(chars.data(), 0, n) == n;
}

// ----- Editing the guesses -----

long FindMatchingWord(const RefVar& wordInfo, const RefVar& word) {
  RefVar words(wic::WordsOf(wordInfo));
  long n = wic::ArrayLength(words);
  // The comparison is exact, so "Cat" does not match "cat". The first match wins, and -1 means
  // none.
  std::vector<UniChar> wanted(wic::CharsOf(word.Get()));
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(words.Get(), i));
    RefVar guess(wic::SlotOf(entry, "word"));
    if (IsString(guess) && wic::CharsOf(guess.Get()) == wanted) return i;
  }
  return -1;
}

void InsertWordInterp(const RefVar& wordInfo, const RefVar& interp, long index) {
  RefVar words(wic::WordsOf(wordInfo));
  // A missing guess list is created and stored first, so the insertion below has an array to work
  // on. An index outside the list appends: for two guesses, index 1 goes between them, while 2 or
  // -1 goes to the end.
  if (ISNIL(words.Get())) {
    words = MakeArray(0);
    wic::SetSlot(wordInfo, "words", words);
  }
  if (index >= 0 && index < Length(words))
    InsertArrayElement(words, index, interp);
  else
    AddArraySlot(words, interp);
}

void RemoveWordInterp(const RefVar& wordInfo, long index) {
  RefVar words(wic::WordsOf(wordInfo));
  if (ISNIL(words.Get())) return;
  // The index is not checked here, so the caller must pass one that exists, as
  // `DeleteMatchingWord` does after its search.
  RemoveArrayElement(words, index);
}

void DeleteMatchingWord(const RefVar& wordInfo, const RefVar& word) {
  long k = FindMatchingWord(wordInfo, word);
  if (k >= 0) RemoveWordInterp(wordInfo, k);
}

void InsertArrayElement(const RefVar& array, long index, const RefVar& value) {
  ArrayInsertAt(array, index, value);
}

Ref RemoveArrayElement(const RefVar& array, long index) {
  // The element is fetched before the removal and held in a variable, so it outlives its place in
  // the array and can be inserted elsewhere.
  RefVar element(GetArraySlotRef(array.Get(), index));
  ArrayRemoveCount(array, index, 1);
  return element.Get();
}

void MoveArrayElement(const RefVar& array, long from, long to) {
  if (from == to) return;
  // Neighbours are simply swapped, which avoids shifting the array twice.
  if (from - to == 1 || to - from == 1) {
    RefVar a(GetArraySlotRef(array.Get(), from));
    RefVar b(GetArraySlotRef(array.Get(), to));
    SetArraySlotRef(array.Get(), from, b.Get());
    SetArraySlotRef(array.Get(), to, a.Get());
    return;
  }
  // The target is a position in the array after the removal. Moving 3 to 0 turns a, b, c, d into
  // d, a, b, c, and moving 0 to 2 gives b, c, a, d.
  RefVar element(RemoveArrayElement(array, from));
  InsertArrayElement(array, to, element);
}

Ref GetToggledWord(const RefVar& word) {
  std::vector<UniChar> chars(wic::CharsOf(word.Get()));
  if (chars.empty() || !IsAlphabet(chars[0])) return NILREF;
  // A word made up of A to Z alone becomes lower case as a whole, so "IBM" gives "ibm". Any other
  // word changes just its first letter: "cat" gives "Cat", and "A1" gives "a1" because the digit
  // rules out the first case. A word that is empty or starts with no letter gave nil above.
  bool allCapitals = true;
  for (UniChar c : chars)
    if (c < 'A' || c > 'Z') allCapitals = false;
  if (allCapitals)
    LowercaseText(chars.data(), static_cast<long>(chars.size()));
  else
    chars[0] = ToggleCase(chars[0]);
  return MakeString(chars.data(), static_cast<long>(chars.size()));
}

void MoveWordFirst(const RefVar& wordInfo, const RefVar& word) {
  RefVar words(wic::WordsOf(wordInfo));
  if (ISNIL(words.Get())) return;
  // A word already at 0 stays there, a later one moves to the front, and an unknown one is
  // inserted as a new guess. The new guess gets a special index by which `RemoveToggledEntries`
  // and `ClearEmptyEntries` recognize it.
  long k = FindMatchingWord(wordInfo, word);
  if (k >= 1) {
    MoveArrayElement(words, k, 0);
  } else if (k == -1) {
    RefVar interp(MakeWordInterp(word));
    wic::SetSlot(interp, "index", RefVar(MAKEINT(kWordInterpToggledCase)));
    InsertWordInterp(wordInfo, interp, 0);
  }
}

void AddCapitalizedEntry(const RefVar& wordInfo) {
  RefVar w(GetNthWord(wordInfo, 0));
  if (!IsString(w)) return;
  RefVar t(GetToggledWord(w));
  if (ISNIL(t.Get())) return;
  // The order of the two calls puts the other spelling second: cat, cot first becomes Cat, cat,
  // cot, and then cat, Cat, cot. Swapping the calls would put the toggled word first.
  MoveWordFirst(wordInfo, t);
  MoveWordFirst(wordInfo, w);
}

void RemoveToggledEntries(const RefVar& wordInfo, long first) {
  RefVar words(wic::WordsOf(wordInfo));
  if (!IsArray(words)) return;
  // The loop runs from the end, so a removal does not shift the entries still to be looked at. A
  // negative `first` counts as 0, and guesses before `first` are kept even if they carry the
  // toggled index.
  for (long i = Length(words) - 1; i >= std::max(first, 0L); --i) {
    RefVar entry(GetArraySlotRef(words.Get(), i));
    Ref index = wic::SlotOf(entry, "index");
    if (ISINT(index) && RINT(index) == kWordInterpToggledCase) ArrayRemoveCount(words, i, 1);
  }
}

// ----- The correction info -----

Ref CorrectInfo() {
  return IsFrame(gVarFrame) ? GetFrameSlotRef(gVarFrame, wic::Sym("correctInfo")) : NILREF;
}

Ref NewCorrectionInfo() {
  RefVar proto(RecROMObject(kROMIndex_protocorrectinfo));
  // Without a usable prototype the info starts as an empty frame. Either way it gets an array of
  // its own, so entries are not added to one that belongs to the prototype.
  RefVar info(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  wic::SetSlot(info, "info", RefVar(MakeArray(0)));
  return info.Get();
}

void InitCorrection(const RefVar& correctionInfo) {
  wic::SetSlot(correctionInfo, "info", RefVar(MakeArray(0)));
}

void InitCorrection() {
  if (!IsFrame(gVarFrame)) return;
  RefVar info(CorrectInfo());
  // An existing info frame is reused, so references to it stay good and `IsGlobal` still matches;
  // its entries are dropped. "max" is the limit that `DoOverflowLearning` reads.
  if (!IsFrame(info)) {
    info = NewCorrectionInfo();
    SetFrameSlot(RefVar(gVarFrame), RefVar(wic::Sym("correctInfo")), info);
  }
  InitCorrection(info);
  wic::SetSlot(info, "max", RefVar(MAKEINT(kGlobalCorrectionMax)));
}

long FindWordInfoIndex(const RefVar& correctionInfo, TView* view, long offset) {
  RefVar info(wic::InfoArray(correctionInfo));
  long n = wic::ArrayLength(info);
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (!wic::BelongsTo(entry, view)) continue;
    // The stop offset is not part of the word: an entry from 4 to 7 matches offsets 4, 5 and 6.
    // The first match in array order is taken.
    if (wic::IntSlot(entry, "start") <= offset && offset < wic::IntSlot(entry, "stop")) return i;
  }
  return -1;
}

Ref FindWordInfo(const RefVar& correctionInfo, TView* view, long offset) {
  long i = FindWordInfoIndex(correctionInfo, view, offset);
  return i < 0 ? NILREF : GetArraySlotRef(wic::InfoArray(correctionInfo), i);
}

Ref FindWordInfo(TView* view, long offset) {
  return FindWordInfo(RefVar(CorrectInfo()), view, offset);
}

Ref AddWordInfo(const RefVar& correctionInfo, const RefVar& wordInfo) {
  RefVar info(wic::InfoArray(correctionInfo));
  // Only an entry whose first guess is a single word is stored. An entry with strokes and no
  // guess, or with a text containing a space, is returned but not added, so the result does not
  // show whether it was stored.
  if (IsArray(info) && IsOneWord(RefVar(GetNthWord(wordInfo, 0)))) AddArraySlot(info, wordInfo);
  return wordInfo.Get();
}

Ref AddWordInfo(const RefVar& correctionInfo, TView* view, long start, long stop, TUnitPublic* unit) {
  RefVar wordInfo(unit->WordInfo());
  if (!IsFrame(wordInfo)) return wordInfo.Get();
  // The flags mark the entry as still to be learned from, which `DoEntryLearning` requires.
  SetOffsetInfo(wordInfo, view, start, stop, kWordInfoLearnPending | kWordInfoRecorded);
  return AddWordInfo(correctionInfo, wordInfo);
}

Ref AddWordInfo(TView* view, long start, long stop, TUnitPublic* unit) {
  RefVar global(CorrectInfo());
  // Room is made before the new entry goes in, so the oldest entry gives way and not the new one.
  DoOverflowLearning(global);
  RefVar wordInfo(AddWordInfo(global, view, start, stop, unit));
  long found = 0;
  // Only the presence of the slot in the view or its protos counts, not its value. `AutoAdd` makes
  // the same test on the word info itself.
  if (view != nullptr) GetProtoVariable(RefVar(view->context.Get()), RefVar(wic::Sym("_noAutoAdd")), &found);
  if (found == 0 && IsFrame(wordInfo)) AutoAdd(wordInfo);
  return wordInfo.Get();
}

Ref GetWordInfo(const RefVar& correctionInfo, TView* view, long start, long length) {
  // An entry is reused only if its range is exactly the one asked for. With a stored entry from 4
  // to 7, start 4 and length 3 return it; length 5 drops it and makes a new one from 4 to 9.
  long i = FindWordInfoIndex(correctionInfo, view, start);
  if (i >= 0) {
    RefVar entry(GetArraySlotRef(wic::InfoArray(correctionInfo), i));
    if (wic::IntSlot(entry, "start") == start && wic::IntSlot(entry, "stop") == start + length)
      return entry.Get();
  }
  ClearCorrectionRange(correctionInfo, view, start, length);
  RefVar wordInfo(MakeWordInfo(view, start, length));
  SetOffsetInfo(wordInfo, view, start, start + length, 0);
  // An info for an empty range is returned but not stored. Empty entries are cleared before the
  // new one is added, so the new one is not tested by that pass.
  if (length >= 1) {
    ClearEmptyEntries(correctionInfo);
    AddWordInfo(correctionInfo, wordInfo);
  }
  return wordInfo.Get();
}

Ref GetWordInfo(TView* view, long start, long length) {
  return GetWordInfo(RefVar(CorrectInfo()), view, start, length);
}

// Keeps entries in step with a text edit that replaced `removed` characters at `offset` with
// `inserted` new ones. Entries touched by the edit are dropped, later ones move by the difference,
// and earlier ones stay. If 2 characters at 3 give way to 5, an entry from 6 to 9 moves to 9 to
// 12.
void OffsetCorrectionInfo(const RefVar& correctionInfo, TView* view, long offset, long removed,
                          long inserted) {
  if (ISNIL(correctionInfo.Get())) return;
  RefVar info(wic::InfoArray(correctionInfo));
  if (!IsArray(info)) return;
  const long end = offset + removed;
  const long delta = inserted - removed;
  // Deleting one character may join the words on both sides of it. In "ab cd", deleting offset 2
  // finds the entry from 0 to 2 as left, since it stops there, and the one from 3 to 5 as right,
  // since it starts one later.
  const bool join = removed == 1 && inserted == 0;
  const bool global = wic::IsGlobal(correctionInfo);
  long left = -1;
  long right = -1;
  long i = 0;
  while (i < Length(info)) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (!wic::BelongsTo(entry, view)) {
      ++i;
      continue;
    }
    long s = wic::IntSlot(entry, "start");
    long e = wic::IntSlot(entry, "stop");
    if (join) {
      if (e == offset)
        left = i;
      else if (s - 1 == offset)
        right = i;
    }
    // An entry is touched when it is exactly the removed range, spans the edit's start, or starts
    // inside the removed range. For a pure insertion at 5, an entry from 3 to 8 is dropped, one
    // from 5 to 8 moves on, and one from 2 to 5 stays.
    bool overlaps = (s == offset && e == end) || (s < offset && e > offset) || (offset <= s && s < end);
    if (overlaps) {
      // Words of the global info may have been auto-added, so that is undone while the entry can
      // still be read.
      if (global) AutoRemove(entry);
      ArrayRemoveCount(info, i, 1);
      for (long* neighbour : {&left, &right}) {
        if (*neighbour == i)
          *neighbour = -1;
        else if (*neighbour > i)
          --*neighbour;
      }
      // The index is not advanced, because the removal has moved the next entry into this place.
      continue;
    }
    if (s >= end) {
      wic::SetSlot(entry, "start", RefVar(MAKEINT(s + delta)));
      wic::SetSlot(entry, "stop", RefVar(MAKEINT(e + delta)));
    }
    ++i;
  }
  // The merge waits until the loop is done: it removes an array element, and it copies the right
  // entry's stop, which must already be shifted. In the example above that stop is 4, so the
  // joined word runs from 0 to 4 if both sides have strokes.
  if (join && left >= 0 && right >= 0) MergeWordInfo(correctionInfo, left, right);
}

void OffsetCorrectionInfo(TView* view, long offset, long removed, long inserted) {
  OffsetCorrectionInfo(RefVar(CorrectInfo()), view, offset, removed, inserted);
}

void ClearCorrectionRange(const RefVar& correctionInfo, TView* view, long start, long length) {
  if (ISNIL(correctionInfo.Get())) return;
  RefVar info(wic::InfoArray(correctionInfo));
  if (!IsArray(info)) return;
  const bool global = wic::IsGlobal(correctionInfo);
  long i = 0;
  while (i < Length(info)) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (wic::BelongsTo(entry, view)) {
      long s = wic::IntSlot(entry, "start");
      long e = wic::IntSlot(entry, "stop");
      // The range is half open and nothing is shifted. For start 5 and length 3, entries from 3 to
      // 6 and from 6 to 9 go, while those from 1 to 5 and from 8 to 10 stay. With length 0 only an
      // entry that spans the start goes.
      if ((s < start && e > start) || (start <= s && s < start + length)) {
        if (global) AutoRemove(entry);
        ArrayRemoveCount(info, i, 1);
        continue;
      }
    }
    ++i;
  }
}

void DeletedCorrectionInfo(const RefVar& correctionInfo, TView* view) {
  // Just the auto-added words are taken back here; the entries stay in the array until
  // `RemoveCorrectionInfo` is called. For an info other than the global one nothing happens.
  if (!wic::IsGlobal(correctionInfo)) return;
  RefVar info(wic::InfoArray(correctionInfo));
  for (long i = 0; i < wic::ArrayLength(info); ++i) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (view != nullptr && wic::BelongsTo(entry, view)) AutoRemove(entry);
  }
}

void RemoveCorrectionInfo(const RefVar& correctionInfo, TView* view) {
  RefVar info(wic::InfoArray(correctionInfo));
  // A null view would match every entry in `BelongsTo`, so it is refused here to keep the whole
  // array from being emptied.
  if (!IsArray(info) || view == nullptr) return;
  for (long i = Length(info) - 1; i >= 0; --i) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (wic::BelongsTo(entry, view)) ArrayRemoveCount(info, i, 1);
  }
}

void RemoveCorrectionInfo(TView* view) {
  RemoveCorrectionInfo(RefVar(CorrectInfo()), view);
}

void ClearEmptyEntries(const RefVar& correctionInfo) {
  RefVar info(wic::InfoArray(correctionInfo));
  for (long i = wic::ArrayLength(info) - 1; i >= 0; --i) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    RefVar words(wic::WordsOf(entry));
    long n = wic::ArrayLength(words);
    // Only entries with one or two guesses can count as empty; an entry with no guesses at all is
    // kept.
    if (n != 1 && n != 2) continue;
    long indexes[2] = {0, 0};
    bool integers = true;
    for (long k = 0; k < n; ++k) {
      RefVar interp(GetArraySlotRef(words.Get(), k));
      Ref index = wic::SlotOf(interp, "index");
      if (!ISINT(index))
        integers = false;
      else
        indexes[k] = static_cast<long>(RINT(index));
    }
    if (!integers) continue;
    // One guess must carry one of the two special indexes. Two guesses must carry one of each, in
    // either order: when the first is one of them and the sum is that of both, the second has to
    // be the other. Any guess with another index keeps the entry.
    bool empty = n == 1 ? (indexes[0] == kWordInterpFromCharacters || indexes[0] == kWordInterpToggledCase)
                        : (indexes[0] + indexes[1] == kWordInterpFromCharacters + kWordInterpToggledCase &&
                           (indexes[0] == kWordInterpFromCharacters || indexes[0] == kWordInterpToggledCase));
    if (empty) ArrayRemoveCount(info, i, 1);
  }
}

void MergeWordInfo(const RefVar& correctionInfo, long i, long j) {
  // An entry is not merged into itself.
  if (i == j) return;
  RefVar info(wic::InfoArray(correctionInfo));
  if (!IsArray(info)) return;
  // Both entries are held in variables before anything is removed, so it does not matter which
  // index is the smaller.
  RefVar a(GetArraySlotRef(info.Get(), i));
  RefVar b(GetArraySlotRef(info.Get(), j));
  RefVar aStrokes(wic::SlotOf(a, "strokes"));
  RefVar bStrokes(wic::SlotOf(b, "strokes"));
  // Only when both entries have strokes does the first take over the second's end, word and
  // strokes. Otherwise it stays as it is, and the second is removed in either case.
  if (NOTNIL(aStrokes.Get()) && NOTNIL(bStrokes.Get())) {
    wic::SetSlot(a, "stop", RefVar(wic::SlotOf(b, "stop")));
    long flags = wic::IntSlot(a, "flags");
    // The low 16 bits are cleared before the recorded flag is set, while the higher bits of the
    // first entry are kept.
    wic::SetSlot(a, "flags", RefVar(MAKEINT((flags & ~0xFFFFL) | kWordInfoRecorded)));
    wic::SetSlot(a, "words", RefVar(MergeWords(a, b)));
    MergeStrokes(aStrokes, bStrokes);
  }
  ArrayRemoveCount(info, j, 1);
}

Ref MergeWords(const RefVar& a, const RefVar& b) {
  RefVar aWords(wic::WordsOf(a));
  if (ISNIL(aWords.Get())) return NILREF;
  RefVar bWords(wic::WordsOf(b));
  // If either side has no guesses there is nothing to join, and the first entry's list is kept as
  // it is.
  if (wic::ArrayLength(aWords) == 0 || wic::ArrayLength(bWords) == 0) return aWords.Get();
  std::vector<UniChar> joined(wic::CharsOf(GetNthWord(a, 0)));
  std::vector<UniChar> second(wic::CharsOf(GetNthWord(b, 0)));
  joined.insert(joined.end(), second.begin(), second.end());
  RefVar word(MakeString(joined.data(), static_cast<long>(joined.size())));
  // Just the two first guesses are joined: "to" and "day" give one guess, "today". The other
  // guesses of both entries are left out of the result.
  return MakeWordListOfInterp(RefVar(MakeWordInterp(word)));
}

void MergeStrokes(const RefVar& a, const RefVar& b) {
  RefVar aStrokes(wic::SlotOf(a, "strokes"));
  RefVar bStrokes(wic::SlotOf(b, "strokes"));
  // The arguments are stroke bundles, frames with a "strokes" array, and not word infos; anything
  // else throws.
  if (!IsArray(aStrokes) || !IsArray(bStrokes)) ThrowMsg("not a stroke bundle");
  // The length is taken before the loop adds anything. The strokes are appended to the first
  // bundle's own array, so its bounds must be worked out again afterwards.
  long n = Length(bStrokes);
  for (long k = 0; k < n; ++k)
    AddArraySlot(aStrokes, RefVar(GetArraySlotRef(bStrokes.Get(), k)));
  Rect bounds;
  GetBundleBounds(a, &bounds);
  wic::SetSlot(a, "bounds", RefVar(ToObject(bounds)));
}

Ref ExtractRange(const RefVar& correctionInfo, TView* view, long start, long end) {
  if (ISNIL(correctionInfo.Get())) return NILREF;
  RefVar info(wic::InfoArray(correctionInfo));
  RefVar result;
  for (long i = 0; i < wic::ArrayLength(info); ++i) {
    RefVar entry(GetArraySlotRef(info.Get(), i));
    if (!wic::BelongsTo(entry, view)) continue;
    // The test takes entries that reach into the range, and also one that stops exactly at its
    // start: for 5 to 9, an entry from 2 to 5 is included.
    if (wic::IntSlot(entry, "start") < end && wic::IntSlot(entry, "stop") >= start) {
      if (ISNIL(result.Get())) result = NewCorrectionInfo();
      // Entries are cloned, so giving the copies another id or range does not change the stored
      // ones. Their offsets stay those of the source text.
      AddWordInfo(result, RefVar(Clone(entry)));
    }
  }
  // `AddWordInfo` may have refused every copy, and a result without entries is answered as nil,
  // like finding none.
  if (NOTNIL(result.Get()) && wic::ArrayLength(RefVar(wic::InfoArray(result))) == 0) return NILREF;
  return result.Get();
}

void InsertRange(const RefVar& correctionInfo, const RefVar& source, TView* view) {
  if (ISNIL(correctionInfo.Get()) || ISNIL(source.Get())) return;
  RefVar entries(wic::InfoArray(source));
  const bool global = wic::IsGlobal(correctionInfo);
  long n = wic::ArrayLength(entries);
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(entries.Get(), i));
    if (!IsFrame(entry)) continue;
    // The entry gets the new view's id, but its start and stop are taken as they are, so they must
    // already fit the view's text. The source's own frames are inserted, not copies.
    wic::SetSlot(entry, "id", RefVar(MAKEINT(view != nullptr ? static_cast<long>(view->id) : 0)));
    if (global) {
      // Room is made before each entry, not once for all, so the limit also holds while a long
      // range goes in.
      DoOverflowLearning(correctionInfo);
      AddWordInfo(correctionInfo, entry);
      AutoAdd(entry);
    } else {
      AddWordInfo(correctionInfo, entry);
    }
  }
}

// ----- Learning -----

void AutoAdd(const RefVar& wordInfo) {
  if (ISNIL(wic::WordsOf(wordInfo))) return;
  RefVar word(GetNthWord(wordInfo, 0));
  if (!IsString(word) || wic::CharsOf(word.Get()).empty()) return;
  long found = 0;
  GetProtoVariable(wordInfo, RefVar(wic::Sym("_noAutoAdd")), &found);
  if (found != 0) return;
  // The flag is set only when the hook reports that it added the word. `AutoRemove` relies on this
  // to leave alone words that were added in some other way.
  if (gCorrectionHooks.addAutoAdd != nullptr && gCorrectionHooks.addAutoAdd(word))
    SetWordInfoFlags(wordInfo, kWordInfoAutoAdded);
}

void AutoRemove(const RefVar& wordInfo) {
  if (!TestWordInfoFlags(wordInfo, kWordInfoAutoAdded)) return;
  RefVar word(GetNthWord(wordInfo, 0));
  if (IsString(word) && !wic::CharsOf(word.Get()).empty() && gCorrectionHooks.removeAutoAdd != nullptr)
    gCorrectionHooks.removeAutoAdd(word);
  // Clearing the flag makes a second call do nothing, so the word is taken back once.
  ClearWordInfoFlags(wordInfo, kWordInfoAutoAdded);
}

void DoEntryLearning(const RefVar& wordInfo, long k) {
  // Learns from guess k at most once per entry; k must be a valid position in the guess list.
  if (!TestWordInfoFlags(wordInfo, kWordInfoLearnPending)) return;
  RefVar words(wic::WordsOf(wordInfo));
  if (ISNIL(words.Get())) return;
  RefVar interp(GetArraySlotRef(words.Get(), k));
  long index = wic::IntSlot(interp, "index");
  // A negative index names no recognizer guess, and without training data there is nothing to
  // learn from; both leave the entry pending.
  if (index < 0 || ISNIL(wic::SlotOf(wordInfo, "unitData"))) return;
  // The index passed on is the recognizer's own, not k: if its third guess was moved to the front,
  // k is 0 and the index is 2.
  gRecognition.DoIndexedLearning(UnitID(wordInfo), wordInfo, static_cast<unsigned long>(index));
  ClearWordInfoFlags(wordInfo, kWordInfoLearnPending);
  // The training data is dropped once used.
  wic::SetSlot(wordInfo, "unitData", RefVar(NILREF));
}

void DoOverflowLearning(const RefVar& correctionInfo) {
  Ref maxSlot = wic::SlotOf(correctionInfo, "max");
  // An info without a limit is left as it is.
  if (ISNIL(maxSlot)) return;
  long max = wic::IntOf(maxSlot);
  ClearEmptyEntries(correctionInfo);
  RefVar info(wic::InfoArray(correctionInfo));
  // New entries are appended, so slot 0 is the oldest. It is learned from its current first guess
  // and then removed, until there is room for one more: with a limit of 3, three entries become
  // two. Learning thus waits until a word is pushed out, by which time the user's choice may have
  // moved another guess to the front.
  while (wic::ArrayLength(info) > 0 && Length(info) >= max) {
    DoEntryLearning(RefVar(GetArraySlotRef(info.Get(), 0)), 0);
    ArrayRemoveCount(info, 0, 1);
  }
}

// ----- The correction user interface -----

void OpenKeypadFor(TView* view) {
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, view != nullptr ? view->context.Get() : NILREF);
  wic::CallGlobal("OpenKeypadFor", args);
}

void Correct(TView* view, const UniChar*, long length, long start, const Rect& bounds) {
  // The rectangle object is made and held in a variable before the argument array is filled.
  RefVar frame(ToObject(bounds));
  RefVar args(MakeArray(4));
  SetArraySlotRef(args.Get(), 0, view != nullptr ? view->context.Get() : NILREF);
  // The script function takes the start before the length, the reverse of the order in this
  // function's parameters. The text pointer is not used.
  SetArraySlotRef(args.Get(), 1, MAKEINT(start));
  SetArraySlotRef(args.Get(), 2, MAKEINT(length));
  SetArraySlotRef(args.Get(), 3, frame.Get());
  wic::CallGlobal("DoCorrection", args);
}

// ----- Script functions -----

namespace word_info_cpp {
namespace {

TView* ViewArg(const RefVar& frame) {
  // The result can be null, which the range functions take as every view. Natives that need one
  // particular view use `FailGetView` instead.
  return GetView(frame);
}

Ref FFindNewInfo(const RefVar& rcvr, const RefVar& view, const RefVar& start, const RefVar& length) {
  return GetWordInfo(rcvr, FailGetView(view), IntOf(start.Get()), IntOf(length.Get()));
}

Ref FGetWordList(const RefVar& rcvr) {
  return GetWordArray(rcvr);
}

Ref FRemoveToggledEntries(const RefVar& rcvr, const RefVar& first) {
  RemoveToggledEntries(rcvr, IntOf(first.Get()));
  return NILREF;
}

Ref FAddCapitalizedEntry(const RefVar& rcvr) {
  AddCapitalizedEntry(rcvr);
  return NILREF;
}

Ref FAutoRemove(const RefVar& rcvr) {
  AutoRemove(rcvr);
  return NILREF;
}

Ref FAutoAdd(const RefVar& rcvr) {
  AutoAdd(rcvr);
  return NILREF;
}

Ref FDoEntryLearning(const RefVar& rcvr, const RefVar& k) {
  DoEntryLearning(rcvr, IntOf(k.Get()));
  return rcvr.Get();
}

Ref FTestWordInfoFlags(const RefVar& rcvr, const RefVar& mask) {
  return TestWordInfoFlags(rcvr, IntOf(mask.Get())) ? TRUEREF : NILREF;
}

Ref FAddUnitInfo(const RefVar& rcvr, const RefVar& view, const RefVar& start, const RefVar& stop,
                 const RefVar& unit) {
  TView* v = FailGetView(view);
  long s = IntOf(start.Get());
  long e = IntOf(stop.Get());
  return AddWordInfo(rcvr, v, s, e, UnitFromRef(unit));
}

Ref FGetAlternates(const RefVar& rcvr, const RefVar& start, const RefVar& length) {
  long s = IntOf(start.Get());
  long n = IntOf(length.Get());
  TView* view = ViewArg(rcvr);
  if (view == nullptr || !view->DerivedFrom(kParagraphViewClass)) return NILREF;
  RefVar wordInfo(GetWordInfo(view, s, n));
  // Toggled guesses after the first are taken out before one is added again, so repeated calls do
  // not pile them up: cat, Cat, cot becomes cat, cot and then cat, Cat, cot. The changes are made
  // in the global entry itself when it is stored there.
  RemoveToggledEntries(wordInfo, 1);
  AddCapitalizedEntry(wordInfo);
  RefVar alternates(CloneROMFrame(kROMIndex_canonicalcorrectoralternates));
  SetSlot(alternates, "words", RefVar(GetWordArray(wordInfo)));
  SetSlot(alternates, "ink", RefVar(SlotOf(wordInfo, "strokes")));
  return alternates.Get();
}

Ref FExtractRange(const RefVar& rcvr, const RefVar& view, const RefVar& start, const RefVar& end) {
  return ExtractRange(rcvr, FailGetView(view), IntOf(start.Get()), IntOf(end.Get()));
}

Ref FInsertRange(const RefVar& rcvr, const RefVar& source, const RefVar& view) {
  InsertRange(rcvr, source, FailGetView(view));
  return NILREF;
}

Ref FMoveCorrectionInfo(const RefVar&, const RefVar& sourceView, const RefVar& offset,
                        const RefVar& destView) {
  TView* source = FailGetView(sourceView);
  TView* dest = FailGetView(destView);
  long o = IntOf(offset.Get());
  RefVar entry(FindWordInfo(source, o));
  if (ISNIL(entry.Get())) return NILREF;
  long length = IntSlot(entry, "stop") - IntSlot(entry, "start");
  // The entry stays in the global array and only changes its view. Its length is kept and its
  // flags are reset to 0: a word from 4 to 7 moved with offset 4 is still at 4 to 7, now under the
  // other view's id.
  SetOffsetInfo(entry, dest, o, o + length, 0);
  return NILREF;
}

Ref FSetWordInfoFlags(const RefVar& rcvr, const RefVar& mask) {
  SetWordInfoFlags(rcvr, IntOf(mask.Get()));
  return NILREF;
}

Ref FClearWordInfoFlags(const RefVar& rcvr, const RefVar& mask) {
  ClearWordInfoFlags(rcvr, IntOf(mask.Get()));
  return NILREF;
}

Ref FMoveWordFirst(const RefVar& rcvr, const RefVar& word) {
  MoveWordFirst(rcvr, word);
  return NILREF;
}

Ref FGetID(const RefVar&, const RefVar& view) {
  return MAKEINT(static_cast<long>(FailGetView(view)->id));
}

Ref FGetWordInfo(const RefVar&, const RefVar& unit) {
  return UnitFromRef(unit)->WordInfo();
}

Ref FMergeStrokes(const RefVar&, const RefVar& a, const RefVar& b) {
  MergeStrokes(a, b);
  return NILREF;
}

Ref FOffsetCorrectionInfo(const RefVar& rcvr, const RefVar& view, const RefVar& offset, const RefVar& removed,
                          const RefVar& inserted) {
  long o = IntOf(offset.Get());
  long r = IntOf(removed.Get());
  long n = IntOf(inserted.Get());
  OffsetCorrectionInfo(rcvr, ViewArg(view), o, r, n);
  return NILREF;
}

Ref FRemoveCorrectionInfo(const RefVar& rcvr, const RefVar& view) {
  RemoveCorrectionInfo(rcvr, FailGetView(view));
  return NILREF;
}

Ref FClearCorrectionInfo(const RefVar& rcvr, const RefVar& view, const RefVar& start, const RefVar& length) {
  long s = IntOf(start.Get());
  long n = IntOf(length.Get());
  ClearCorrectionRange(rcvr, ViewArg(view), s, n);
  return NILREF;
}

Ref FMergeWordInfo(const RefVar& rcvr, const RefVar& i, const RefVar& j) {
  MergeWordInfo(rcvr, IntOf(i.Get()), IntOf(j.Get()));
  return NILREF;
}

Ref FSetWordList(const RefVar& rcvr, const RefVar& strings) {
  SetWordList(rcvr, strings);
  return NILREF;
}

Ref FFindWordInfo(const RefVar& rcvr, const RefVar& view, const RefVar& offset) {
  return FindWordInfo(rcvr, FailGetView(view), IntOf(offset.Get()));
}

// Accepts two arguments, does nothing and answers nil; two script names share it.
Ref FCorrectNothing(const RefVar&, const RefVar&, const RefVar&) {
  return NILREF;
}

Ref FAddWordInfoValue(const RefVar& rcvr, const RefVar& value) {
  // The value goes into the receiver's own guess list, and only if its first guess is a single
  // word. It is returned either way.
  if (IsOneWord(RefVar(GetNthWord(rcvr, 0)))) {
    RefVar words(WordsOf(rcvr));
    if (IsArray(words)) AddArraySlot(words, value);
  }
  return value.Get();
}

Ref FMakeWordInfo(const RefVar&, const RefVar& unit) {
  return UnitFromRef(unit)->WordInfo();
}

}  // namespace
}  // namespace word_info_cpp

void RegisterCorrectInfoNatives() {
  // The number is the count of script arguments without the receiver, so it is one less than the
  // function's parameters. It must be kept in step when a signature changes. The table is static
  // and constexpr because it is passed as a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FFindNewInfo", wic::FFindNewInfo, 3},
      {"FGetWordList", wic::FGetWordList, 0},
      {"FRemoveToggledEntries", wic::FRemoveToggledEntries, 1},
      {"FAddCapitalizedEntry", wic::FAddCapitalizedEntry, 0},
      {"FAutoRemove", wic::FAutoRemove, 0},
      {"FAutoAdd", wic::FAutoAdd, 0},
      {"FDoEntryLearning", wic::FDoEntryLearning, 1},
      {"FTestWordInfoFlags", wic::FTestWordInfoFlags, 1},
      {"FAddUnitInfo", wic::FAddUnitInfo, 4},
      {"FGetAlternates", wic::FGetAlternates, 2},
      {"FExtractRange", wic::FExtractRange, 3},
      {"FInsertRange", wic::FInsertRange, 2},
      {"FMoveCorrectionInfo__FRC6RefVarN41", wic::FMoveCorrectionInfo, 3},
      {"FSetWordInfoFlags", wic::FSetWordInfoFlags, 1},
      {"FClearWordInfoFlags", wic::FClearWordInfoFlags, 1},
      {"FMoveWordFirst", wic::FMoveWordFirst, 1},
      {"FGetID", wic::FGetID, 1},
      {"FGetWordInfo", wic::FGetWordInfo, 1},
      {"FMergeStrokes", wic::FMergeStrokes, 2},
      {"FOffsetCorrectionInfo", wic::FOffsetCorrectionInfo, 4},
      {"FRemoveCorrectionInfo", wic::FRemoveCorrectionInfo, 1},
      {"FClearCorrectionInfo", wic::FClearCorrectionInfo, 3},
      {"FMergeWordInfo", wic::FMergeWordInfo, 2},
      {"FSetWordList", wic::FSetWordList, 1},
      {"FFindWordInfo", wic::FFindWordInfo, 2},
      {"CorrectSelect", wic::FCorrectNothing, 2},
      {"CorrectWord", wic::FCorrectNothing, 2},
      {"FAddWordInfo", wic::FAddWordInfoValue, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterWordInfoNatives() {
  RegisterNativeFunction("FMakeWordInfo", wic::FMakeWordInfo, 1);
}

void InstallCorrectionHooks() {
  // The wrapper picks the version without arguments, which resets the global info.
  gViewHooks.initCorrection = [] { InitCorrection(); };
  gEditViewServices.correctInfo = CorrectInfo;
  gEditViewServices.insertRange = [](const RefVar& store, const RefVar& info, TView* view) {
    InsertRange(store, info, view);
  };
  gEditViewServices.extractRange = [](const RefVar& store, TView* view, long start, long end) -> Ref {
    return ExtractRange(store, view, start, end);
  };
  gEditViewServices.deletedCorrectionInfo = [](const RefVar& store, TView* view) {
    DeletedCorrectionInfo(store, view);
  };
  gEditViewServices.addWordInfo = [](TView* view, long start, long end, PUnitPublic* unit) {
    // A unit of another class is ignored, since only a `TUnitPublic` can supply a word info.
    if (auto* pub = dynamic_cast<TUnitPublic*>(unit)) AddWordInfo(view, start, end, pub);
  };
  gEditViewServices.openKeypadFor = [](TView* view) { OpenKeypadFor(view); };
  // A word kept as ink is marked so in its word info.
  gSetWordInfoFlagsHook = [](const RefVar& wordInfo, long flags) {
    // The frame test comes first because `SetWordInfoFlags` reads the old flags as an integer,
    // which a nil word info cannot give.
    if (IsFrame(wordInfo)) SetWordInfoFlags(wordInfo, flags);
  };
}
