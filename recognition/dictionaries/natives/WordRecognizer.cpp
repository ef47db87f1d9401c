// The cursive word recognizer: installation into the recognition manager, the configuration of an
// area's two parameter blocks from a view's frame, sleep and wake with the letter weights, learning,
// and the natives of letter weights, learning data and training. Every native works on a temporary
// xrs-to-word block that it gives back before it answers; none keeps a pointer into the object heap
// across an allocation.
#include "recognition/dictionaries/natives/WordRecognizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/FixedMath.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/NameServer.h"
#include "kernel/Scheduler.h"
#include "objects/ArraySlots.h"
#include "objects/Symbols.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/natives/FlyLearning.h"
#include "recognition/dictionaries/natives/IncrementalGrouping.h"
#include "recognition/dictionaries/natives/LetterImages.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/WordChecks.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WRecDomain.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"

// Connects the cursive recognizer to the recognition manager and to scripts. Installation makes
// the strokes-to-xrs and xrs-to-word domains and a recognizer that holds both; configuring an area
// then turns the slots of a view's frame into parameter codes for the two blocks of that area.
// Letter weights and learning data are reached through a temporary block, set up first and asked
// for a handle afterwards. The letter-set selection is shared global state, mirrored in a
// preference, and several routines change it for a while and put it back.
bool gUSE_GROUP_AND_CLASSIFY = true;

namespace word_recognizer_cpp {
namespace {

// Xrs-to-word codes that the domain accepts and ignores: the field type's bit 2 for text and for
// numbers.
constexpr long kXrWordTextDigits = 0x20043;
constexpr long kXrWordNumberDigits = 0x20044;
// Keeps 1, 2, 4 and 16 and drops 8. Field type 15 becomes (15 & 23) | 32 = 7 | 32 = 39.
constexpr unsigned long kSingleLettersMask = 23;
constexpr unsigned long kSingleLettersBit = 32;
// Bit 8 of the input mask forces one-word grouping even when a letter-spacing option is set.
constexpr uint64_t kLetterSpaceOffMask = uint64_t{1} << 8;
constexpr long kLetterSpaceBase = 9;
constexpr long kWordGeometryLeft = 10;
constexpr long kWordGeometryRight = 100;
constexpr unsigned long kStrXrUnitType = UnitTypeCode("STXR");

RefVar Symbol(const char* name) {
  return RefVar(Intern(name));
}

// The frame's slot through its parents (and their protos).
Ref Inherited(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  long found = 0;
  return GetVariable(frame, Symbol(name), &found, false);
}

// The frame's slot through its protos only.
Ref ProtoInherited(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  long found = 0;
  return GetProtoVariable(frame, Symbol(name), &found);
}

// Null without a controller; Apply and TTemporaryBlock::Exists both take that case into account.
TDomain* WordDomain() {
  return gController != nullptr ? gController->GetTypedDomain(kCursiveWordUnitType) : nullptr;
}

// The integer travels in the pointer argument itself and is not an address. Codes that expect a
// record must go through ApplyRecord instead. A null domain or block gives -1, so callers can send
// a series of codes without testing before each one.
long Apply(TDomain* domain, Handle block, long code, long value = 0) {
  if (domain == nullptr || block == nullptr) return -1;
  return domain->DomainParameter(code, reinterpret_cast<unsigned long*>(static_cast<uintptr_t>(value)),
                                 block);
}

long ApplyRecord(TDomain* domain, Handle block, long code, void* record) {
  if (domain == nullptr || block == nullptr) return -1;
  return domain->DomainParameter(code, static_cast<unsigned long*>(record), block);
}

// A temporary xrs-to-word block for the time of a native.
class TTemporaryBlock {
 public:
  // The block is begun here and ended in the destructor, so early returns give it back too.
  // Copying is ruled out because two owners would end the same block twice.
  TTemporaryBlock() : fBlock(LIBeginWeights()), fDomain(WordDomain()) {}
  ~TTemporaryBlock() { LIEndWeights(fBlock); }
  TTemporaryBlock(const TTemporaryBlock&) = delete;
  TTemporaryBlock& operator=(const TTemporaryBlock&) = delete;

  // False when either the block or the domain is missing. Code and Record then answer -1, which
  // callers that test for 0 take as a failure.
  bool Exists() const { return fBlock != nullptr && fDomain != nullptr; }
  long Code(long code, long value = 0) { return Apply(fDomain, fBlock, code, value); }
  long Record(long code, void* record) { return ApplyRecord(fDomain, fBlock, code, record); }
  Handle Block() const { return fBlock; }
  TDomain* Domain() const { return fDomain; }

 private:
  Handle fBlock;
  TDomain* fDomain;
};

// Learning needs both a selection other than kNoLearningSelection and the wish to save training
// data; either one missing turns it off.
long LearningCode() {
  return gLetterSetSelection == kNoLearningSelection || !gSaveWordTrainingData ? kXrWordLearningOff
                                                                               : kXrWordLearningOn;
}

// Orthographic training has the same two conditions as learning and also needs the big training
// data.
long OrthographyTrainingCode() {
  return gUseBigTrainingData && gLetterSetSelection != kNoLearningSelection && gSaveWordTrainingData
             ? kXrWordTrainOrthography
             : kXrWordNoOrthographyTraining;
}

// The set-up of the learning-data natives up to the language: speed 0, field type 0, letter scoring,
// the orthographic use, the digits code, learning and orthographic training, the language.
void SetupDefaults(TTemporaryBlock& block) {
  SetupXRD(block.Domain(), block.Block(), 0, 0);
}

// Calls the global function with the letter-set selection at 0 meanwhile, then restores it in the
// global and the preference. A missing function (no ROM scripts) is reported by the call and ends
// nothing here.
void CallWithSelectionZero(const char* function, bool freeLearning) {
  // GetLetterSet refreshes the global from the preference, so the value put back at the end is the
  // stored one.
  long selection = GetLetterSet();
  SetLetterSet(0);
  // An exception from the script stops at this handler, so the selection is restored even when the
  // call fails.
  TExceptionHandler handler;
  handler.Run([&] { VSCallGlobalFn(Symbol(function)); });
  // Freed only after the script has run, so that the script still finds the data it is to save.
  if (freeLearning) QMFreeAllLearningData();
  SetLetterSet(selection);
}

// Frees what BuildChains made for an area before.
void KeepChains(TRecArea* area, TDictChains chains) {
  // The area takes over the new chains and the old ones are disposed, so the caller must not
  // dispose the chains it passed. The block must already have been given the new chains, or it
  // would still refer to disposed ones.
  for (long k = 0; k < kChainCount; ++k) {
    if (area->fExtensions[k] != nullptr) area->fExtensions[k]->Dispose();
    area->fExtensions[k] = chains[k];
  }
}

// An empty chain is treated like a missing one, so the block gets null in both cases.
bool HoldsDictionary(TDictChain* chain) {
  return chain != nullptr && chain->Count() > 0;
}

Ref LetterWeightsBinary(const uint8_t* bytes, long length, long header) {
  // The allocation can move objects, so bytes must not point into the object heap. The address of
  // the new binary is taken only afterwards. The header, when there is one, stays zero.
  RefVar binary(AllocateBinary(Symbol("letterWeights"), length + header));
  char* data = BinaryData(binary.Get());
  std::memset(data, 0, static_cast<size_t>(length + header));
  std::memcpy(data + header, bytes, static_cast<size_t>(length));
  return binary.Get();
}

}  // namespace
}  // namespace word_recognizer_cpp

namespace wrc = word_recognizer_cpp;

// ----- Letter sets and field types -----

long GetLetterSet() {
  Ref preference = GetPreference(wrc::Symbol("letterSetSelection"));
  // A preference that is missing or not an integer leaves the global as it was.
  if (ISINT(preference)) gLetterSetSelection = static_cast<unsigned long>(RINT(preference));
  return static_cast<long>(gLetterSetSelection);
}

void SetLetterSet(long selection) {
  // Global and preference are written together; changing just the global would be undone by the
  // next GetLetterSet.
  gLetterSetSelection = static_cast<unsigned long>(selection);
  SetPreference(wrc::Symbol("letterSetSelection"), RefVar(MAKEINT(selection)));
}

// Packs the input mask into a small field type: bit 0 for numbers, bit 1 for text, and bits 2 to 4
// copied from mask bits 14, 15 and 17. Mask 0x6000 has bits 13 and 14, so text gives 2 and bit 14
// adds 4, in all 6. The two group masks share bits 19, 21 and 24, so one such bit alone gives 3.
unsigned long FieldTypeOfMask(uint64_t mask) {
  bool text = (mask & 0x13C2000) != 0;
  bool numbers = (mask & 0x1681000) != 0;
  unsigned long type = text && numbers ? 3 : text ? 2 : numbers ? 1 : 0;
  if ((mask & (1u << 14)) != 0) type |= 4;
  if ((mask & (1u << 15)) != 0) type |= 8;
  if ((mask & (1u << 17)) != 0) type |= 16;
  return type;
}

// ----- The recognizer -----

void TWordRecognizer::Sleep() {
  // The script saves the weights with selection 0, then the learning data in memory is freed.
  wrc::CallWithSelectionZero("saveLetterWeights", true);
}

void TWordRecognizer::WakeUp() {
  // Loads the weights with selection 0; nothing is freed, since the loaded data is to stay.
  wrc::CallWithSelectionZero("loadLetterWeights", false);
}

unsigned long TWordRecognizer::HandleUnit(PUnitPublic* unit) {
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  // A unit that is not a TUnitPublic is left alone and answered with 0.
  return pub != nullptr ? WordRecognizerHandleUnit(this, pub) : 0;
}

unsigned long TWordRecognizer::FieldType(const RefVar& frame) {
  Ref mask = wrc::Inherited(frame, "inputmask");
  // The result is also kept in fFieldType, so it reflects the frame asked about last. A mask that
  // is not an integer gives 0.
  fFieldType = FieldTypeOfMask(ISINT(mask) ? static_cast<uint64_t>(RINT(mask)) : 0);
  return fFieldType;
}

long TWordRecognizer::ConfigureArea(TRecArea* area, const RefVar& config) {
  // This flag is global: configuring one area sets it for the others as well, with nil meaning
  // off.
  gUSE_GROUP_AND_CLASSIFY = NOTNIL(GetPreference(wrc::Symbol("lineAtATime")));
  return ConfigFromFrame(area, config);
}

long TWordRecognizer::ConfigFromFrame(TRecArea* area, const RefVar& frame) {
  // Areas that do not have this recognizer's domain switched on are left untouched, with the same
  // answer 0 as a finished configuration.
  if (area == nullptr || !DomainOn(area, ID())) return 0;
  Ref maskRef = wrc::Inherited(frame, "inputmask");
  uint64_t mask = ISINT(maskRef) ? static_cast<uint64_t>(RINT(maskRef)) : 0;
  unsigned long fieldType = FieldType(frame);
  TDomain* strxr = fStrXrDomain;
  Handle strxrBlock = area->GetInfoFor(wrc::kStrXrUnitType, true);
  // Single letters keep the text and number kinds and bits 2 and 4 of the field type and add bit 5;
  // both domains take the same field type.
  unsigned long strxrFieldType = fieldType;
  // The slot is looked up through the protos only, so a parent view cannot switch its children to
  // single letters.
  if (NOTNIL(wrc::ProtoInherited(frame, "rcSingleLetters")))
    strxrFieldType = (fieldType & wrc::kSingleLettersMask) | wrc::kSingleLettersBit;
  if (strxr != nullptr && strxrBlock != nullptr) {
    RefVar baseInfo(wrc::ProtoInherited(frame, "rcBaseInfo"));
    if (NOTNIL(baseInfo.Get())) {
      WordBaseInfo info{};
      FromObject(baseInfo, &info);
      // A zero scale means no scaling and is replaced by 1.0; otherwise the base line and height
      // would collapse to 0.
      Fixed scale = gTabScale.y != 0 ? gTabScale.y : kFixedOne;
      // Multiplies by the 16.16 scale in 64 bits and rounds by adding a half. With scale 1.5, 31
      // gives 46.5, and the added half makes it 47.
      auto scaled = [scale](long value) {
        return static_cast<int32_t>((static_cast<int64_t>(value) * scale + kFixedOne / 2) >> 16);
      };
      int32_t base = scaled(ReadRecordField(info.base));
      // Y grows downwards, so the top of the small letters is the base minus their height. Base 45
      // and height 15 give top 30 and the record 10, 100, 45, 45, 30, 30, 0.
      int32_t top = base - scaled(ReadRecordField(info.smallHeight));
      int32_t geometry[7] = {wrc::kWordGeometryLeft, wrc::kWordGeometryRight, base, base, top, top, 0};
      wrc::ApplyRecord(strxr, strxrBlock, kStrXrSetWordGeometry, geometry);
    }
    RefVar gridInfo(wrc::ProtoInherited(frame, "rcGridInfo"));
    if (NOTNIL(gridInfo.Get())) {
      RecGridInfo grid{};
      FromObject(gridInfo, &grid);
      long xSpace = ReadRecordField(grid.xSpace);
      long ySpace = ReadRecordField(grid.ySpace);
      // Both spacings zero means there is no grid, and none is sent; one nonzero spacing is
      // enough.
      if (xSpace != 0 || ySpace != 0) {
        long left = ReadRecordField(grid.boxLeft);
        long top = ReadRecordField(grid.boxTop);
        // Two opposite corners of the first box in 16.16 form. With boxLeft 20 and xSpace 30 the
        // vertical edges are 20 and 50, sent as 20 << 16 and 50 << 16.
        int32_t geometry[4] = {static_cast<int32_t>(left << 16), static_cast<int32_t>(top << 16),
                               static_cast<int32_t>((left + xSpace) << 16),
                               static_cast<int32_t>((top + ySpace) << 16)};
        wrc::ApplyRecord(strxr, strxrBlock, kStrXrSetGrid, geometry);
      }
    }
    wrc::Apply(strxr, strxrBlock, kStrXrSetFieldType, static_cast<long>(strxrFieldType));
    Ref option = wrc::Inherited(frame, "letterSpaceCursiveOption");
    // With an option and mask bit 8 clear, several words may be grouped, and a larger option gives
    // a smaller spacing value: 3 sends 9 - 3 = 6. An option that is set but not an integer counts
    // as 0 and sends 9. Otherwise the strokes are taken as one word.
    if (NOTNIL(option) && (mask & wrc::kLetterSpaceOffMask) == 0) {
      wrc::Apply(strxr, strxrBlock, kStrXrClearOneWord);
      wrc::Apply(strxr, strxrBlock, kStrXrSetSpacing,
                 wrc::kLetterSpaceBase - (ISINT(option) ? RINT(option) : 0));
    } else {
      wrc::Apply(strxr, strxrBlock, kStrXrSetOneWord);
    }
    wrc::Apply(strxr, strxrBlock, kStrXrLanguage, static_cast<long>(gEnabledLanguage));
    // The frame's own commands go in after the standard settings, so that they have the last word
    // before the parameters are declared complete.
    DoQuilCommands(strxr, strxrBlock, frame, "strxrcommands");
    area->ParamsAllSet(wrc::kStrXrUnitType);
  }
  TDomain* xrw = Domain();
  Handle xrwBlock = area->GetInfoFor(ID(), true);
  // By now the strokes block is already configured; a missing word domain or block skips just the
  // second half.
  if (xrw == nullptr || xrwBlock == nullptr) return 0;
  Ref speed = wrc::Inherited(frame, "speedCursiveOption");
  // A speed option that is missing or not an integer counts as 0. The field type is the one
  // adjusted for single letters, so both blocks agree.
  SetupXRD(xrw, xrwBlock, ISINT(speed) ? static_cast<unsigned long>(RINT(speed)) : 0, strxrFieldType);
  TDictChains chains = {};
  BuildChains(chains, frame);
  // Chains 0 and 1 go to the block as a pair, and chain 2 goes separately as the first of three
  // lexical entries.
  void* pair[2] = {wrc::HoldsDictionary(chains[0]) ? chains[0] : nullptr,
                   wrc::HoldsDictionary(chains[1]) ? chains[1] : nullptr};
  wrc::ApplyRecord(xrw, xrwBlock, kXrWordSetChains, pair);
  void* lexical[3] = {wrc::HoldsDictionary(chains[2]) ? chains[2] : nullptr, nullptr, nullptr};
  wrc::ApplyRecord(xrw, xrwBlock, kXrWordSetLexical, lexical);
  // The old chains are disposed only now, after the block has received the new ones. Moving this
  // up would leave the block with pointers to disposed chains for a while.
  wrc::KeepChains(area, chains);
  DoQuilCommands(xrw, xrwBlock, frame, "xrwcommands");
  area->ParamsAllSet(ID());
  return 0;
}

Ref TWordRecognizer::GetLearningData(PUnitPublic* unit) {
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  // Units of another class, and words without training data, answer nil.
  auto* word = pub != nullptr ? dynamic_cast<TXrWordUnit*>(pub->fUnit) : nullptr;
  if (word == nullptr) return NILREF;
  void* data = word->GetTrainingData(0);
  if (data == nullptr) return NILREF;
  // The binary holds the learning handle's entries only: the recognizer handle's back pointer (an
  // address of this run) stays behind.
  auto handle = static_cast<Handle>(data);
  // A negative size is raised to 0, which gives an empty binary.
  long size = std::max<long>(LHSize(handle), 0);
  const void* entries = GetQuilPtr(handle);
  RefVar binary(AllocateBinary(wrc::Symbol("learningdata"), size));
  if (entries != nullptr) std::memcpy(BinaryData(binary.Get()), entries, static_cast<size_t>(size));
  // The training data is handed back to the word that supplied it once its bytes are in the
  // binary.
  word->DisposeTrainingData(data);
  return binary.Get();
}

// Teaches the recognizer from a frame holding a learning-data binary and the strokes it came from.
// Both are turned into native memory, a trace and a handle, and passed in one record to a
// temporary block. Indexes outside 0 to 4 and incomplete frames are ignored.
void TWordRecognizer::DoLearning(const RefVar& data, long index) {
  if (index < 0 || index >= 5 || !IsFrame(data.Get())) return;
  RefVar unitData(GetFrameSlotRef(data.Get(), Intern("unitData")));
  RefVar strokes(GetFrameSlotRef(data.Get(), Intern("strokes")));
  if (!IsBinary(unitData.Get()) || ISNIL(strokes.Get())) return;
  TStroke** list = StrokeBundleToTStrokes(strokes);
  if (list == nullptr) return;
  PS_point_type* trace = nullptr;
  short strokeCount = 0;
  short pointCount = 0;
  long length = Length(unitData.Get());
  // An empty binary gets no handle, and the learning step is then skipped.
  Handle learning = length > 0 ? HWRMemoryAllocHandle(static_cast<unsigned long>(length)) : nullptr;
  if (GetTraceFromStrokes(list, &trace, &strokeCount, &pointCount) == 0 && learning != nullptr) {
    std::memcpy(GetQuilPtr(learning), BinaryData(unitData.Get()), static_cast<size_t>(length));
    wrc::TTemporaryBlock block;
    // The block must have its settings before it is told to learn. It lives in this inner scope,
    // so it is given back before the trace and handle it was shown are freed.
    if (block.Exists()) {
      SetupXRD(block.Domain(), block.Block(), 0, 0);
      SXrWordLearningRecord record{learning, trace, pointCount, index};
      block.Record(kXrWordLearn, &record);
    }
  }
  // The clean-up runs for successful and failed attempts alike, because a trace may exist even
  // when the handle could not be made.
  if (trace != nullptr) HWRMemoryFree(trace);
  HWRMemoryFreeHandle(learning);
  DisposeTStrokes(list);
}

// ----- Set-up helpers -----

void DoQuilCommands(TDomain* domain, Handle block, const RefVar& frame, const char* slot) {
  // Held in a RefVar because the calls in the loop may allocate and move the array. Elements that
  // are not integers are skipped, and a slot that is not an array sends nothing.
  RefVar commands(wrc::Inherited(frame, slot));
  if (!IsArray(commands.Get())) return;
  for (long k = 0; k < Length(commands.Get()); ++k) {
    Ref command = GetArraySlotRef(commands.Get(), k);
    if (ISINT(command)) wrc::Apply(domain, block, kXrWordCommand, static_cast<long>(RINT(command)));
  }
}

// Shared by area configuration, learning and the learning-data natives, so their blocks are set up
// alike. Return codes are not looked at: a refused setting does not stop the ones after it.
void SetupXRD(TDomain* domain, Handle block, unsigned long speed, unsigned long fieldType) {
  wrc::Apply(domain, block, kXrWordSetSpeed, static_cast<long>(speed));
  wrc::Apply(domain, block, kXrWordSetFieldType, static_cast<long>(fieldType));
  wrc::Apply(domain, block, kXrWordScoreLetters);
  wrc::Apply(domain, block, gUseBigTrainingData ? kXrWordUseOrthography : kXrWordNoOrthography);
  // Bit 0 of the field type picks the number or text code, and bit 2 is the value sent. Type 5
  // sends the number code with 1; type 2 sends the text code with 0.
  wrc::Apply(domain, block, (fieldType & 1) != 0 ? wrc::kXrWordNumberDigits : wrc::kXrWordTextDigits,
             static_cast<long>((fieldType >> 2) & 1));
  wrc::Apply(domain, block, wrc::LearningCode());
  wrc::Apply(domain, block, wrc::OrthographyTrainingCode());
  wrc::Apply(domain, block, kXrWordLanguage, static_cast<long>(gEnabledLanguage));
}

// ----- Installation -----

void InstallWordRecognizer(TRecognitionManager* manager) {
  // The manager must already have its controller and its recognizer list, since the domains are
  // made on the one and the recognizer is added to the other.
  if (manager == nullptr || manager->fController == nullptr || manager->fRecognizers == nullptr) return;
  TStrXrDomain* strxr = TStrXrDomain::Make(manager->fController);
  if (strxr == nullptr) return;
  TXrWordDomain* xrw = TXrWordDomain::Make(manager->fController);
  if (xrw == nullptr) return;
  auto* recognizer = new TWordRecognizer;
  recognizer->Init(xrw, kCursiveWordUnitType, kWordRecognizerCommand, 0x01, 1);
  recognizer->InitServices(kTextServices, 0);
  // Set before the recognizer joins the list, because ConfigFromFrame leaves out the strokes
  // settings when this is null.
  recognizer->fStrXrDomain = strxr;
  // A nonzero answer means the list did not take the recognizer, so it is still ours to delete.
  // After success it must not be deleted here.
  if (manager->fRecognizers->AddRecognizer(recognizer) != 0) {
    delete recognizer;
    return;
  }
  // The learning memory is set up before the weights are loaded into it.
  LIInit();
  recognizer->WakeUp();
  // Installation leaves the recognizer asleep: the weights just loaded are saved again and the
  // learning data is freed.
  recognizer->Sleep();
  // Tasks ask the gestalt whether the cursive recognizer is there: a 4-byte value, first byte 1. The
  // value must outlive the registration.
  if (gCurrentTask.load() != nullptr) {
    static uint8_t present[4] = {1, 0, 0, 0};
    TUGestalt gestalt;
    gestalt.RegisterGestalt(kWordRecognizerGestalt, present, sizeof present);
  }
}

namespace word_recognizer_cpp {
namespace {

// Adapts the 0 or 1 answer to the bool the hook type wants.
bool CursiveVerifyWordSymbols(const UniChar* word) {
  return VerifyWordSymbols(word) != 0;
}

long FindCursiveBaseline(TStroke** strokes, Point* points) {
  return WRecFindBaseline(strokes, points);
}

}  // namespace
}  // namespace word_recognizer_cpp

// Connects the hooks through which the recognition manager and the word checks reach this
// recognizer. It installs no recognizer itself; that happens when the install hook is called with
// a manager.
void InstallWordRecognizerHooks() {
  gInstallWordRecognizerHook = InstallWordRecognizer;
  gCursiveVerifyWordSymbolsHook = wrc::CursiveVerifyWordSymbols;
  gFindBaselineHook = wrc::FindCursiveBaseline;
  InstallInkGrouper();
}

void RemoveWordRecognizerHooks() {
  // Undoes the connections only. A recognizer already added to a manager stays there.
  gInstallWordRecognizerHook = nullptr;
  gCursiveVerifyWordSymbolsHook = nullptr;
  gFindBaselineHook = nullptr;
  RemoveInkGrouper();
}

// ----- Letter weights and learning data -----

uint8_t* LetterWeightDataPtr() {
  wrc::TTemporaryBlock block;
  // The letter set is selected before its handle is asked for, since the block's learning data
  // belongs to the selection.
  if (!block.Exists() || block.Code(kXrWordLetterSet, static_cast<long>(gLetterSetSelection)) != 0)
    return nullptr;
  Handle learning = nullptr;
  // The size is fetched just to see whether the block answers; its value is not used.
  unsigned long size = 0;
  if (block.Record(kXrWordLearnInfoHandle, &learning) != 0 ||
      block.Record(kXrWordLearnInfoSize, &size) != 0 || learning == nullptr)
    return nullptr;
  // The temporary block ends as this returns, so the pointer must be to learning data that
  // outlives the block. Callers should fetch it anew and not keep it across a freeing of the
  // learning data.
  return static_cast<uint8_t*>(GetQuilPtr(learning));
}

long SizeOfLetterWeightData() {
  // The size is a constant, but asking for it runs the whole fetch and answers 0 when the data
  // cannot be had.
  return LetterWeightDataPtr() != nullptr ? kLetterWeightsSize : 0;
}

uint8_t* LearningDataPtr() {
  wrc::TTemporaryBlock block;
  if (!block.Exists()) return nullptr;
  // The orthographic settings must be in place before the block is asked for its database.
  wrc::SetupDefaults(block);
  Handle database = nullptr;
  unsigned long size = 0;
  if (block.Record(kXrWordOrthographyHandle, &database) != 0 ||
      block.Record(kXrWordOrthographySize, &size) != 0 || database == nullptr)
    return nullptr;
  return static_cast<uint8_t*>(GetQuilPtr(database));
}

long SizeOfLearningData() {
  // As with the letter weights, the answer is the fixed size or 0, after a full fetch.
  return LearningDataPtr() != nullptr ? kLearningDataSize : 0;
}

namespace word_recognizer_cpp {
namespace {

// The tables: every code maps to itself but for the rows given, and the rows of the space, the
// brackets, backslash, caret, underscore, grave accent, braces, bar and tilde, which map nothing.
using TConversionTable = std::array<uint8_t, kConversionSize>;

// Rows start at code 32, so 'a' (97) is row 65. Entries are placed from column 0 and the columns
// after them map nothing. The code must be at least 32, and the list no longer than a row.
constexpr void Row(TConversionTable& table, long code, std::initializer_list<uint8_t> entries) {
  uint8_t* row = table.data() + (code - 32) * kConversionColumns;
  std::fill(row, row + kConversionColumns, kConversionNone);
  std::copy(entries.begin(), entries.end(), row);
}

constexpr TConversionTable MakeTable(long map) {
  TConversionTable table{};
  for (long row = 0; row < kConversionRows; ++row)
    for (long column = 0; column < kConversionColumns; ++column)
      table[static_cast<size_t>(row * kConversionColumns + column)] = static_cast<uint8_t>(column);
  for (long code : {32L, 91L, 92L, 93L, 94L, 95L, 96L, 123L, 124L, 125L, 126L})
    Row(table, code, {});
  // Column 0 goes to 2 and column 1 to 1; the others are dropped.
  Row(table, 127, {2, 1});
  // Map 1 has just the rows common to the three maps. In map 0, the row of 'a' sends column 3 to 7
  // and column 4 to 6, and drops the columns from 5 on. A target may not appear twice in a row, or
  // two columns would overwrite each other when converting.
  if (map == 0) {
    Row(table, 'a', {0, 1, 2, 7, 6});
    Row(table, 'e', {0, 2, 1, 4, 3, 5, 6, 7});
  } else if (map == 2) {
    Row(table, 'a', {1, 2, 6, 5, 4, 8, 7});
    Row(table, 'f', {2, 5, 6, 11, 13, 14});
  }
  return table;
}

// Made by the compiler: the program's start does not build them.
constexpr std::array<TConversionTable, 3> kConversionTables = {MakeTable(0), MakeTable(1), MakeTable(2)};

}  // namespace
}  // namespace word_recognizer_cpp

const uint8_t* LetterWeightConversionTable(long map) {
  if (map < 0 || map > 2) return nullptr;
  return wrc::kConversionTables[static_cast<size_t>(map)].data();
}

// Rearranges letter weights by a conversion table. Direction 0 skips the header of the input and
// answers plain weights; another direction takes plain weights and answers them behind a zeroed
// header. Both work on copies, so the given binary does not change.
Ref ConvertLetterWeights(const RefVar& weights, long map, long direction) {
  if (ISNIL(weights.Get())) return NILREF;
  long size = SizeOfLetterWeightData();
  if (size == 0) return NILREF;
  std::vector<uint8_t> in(static_cast<size_t>(size), 0);
  std::vector<uint8_t> out(static_cast<size_t>(size), 0);
  if (IsBinary(weights.Get())) {
    long start = direction == 0 ? kLetterWeightsHeaderSize : 0;
    // Input shorter than the weights is filled up with zeros, and longer input is cut. A binary
    // smaller than the header has 0 bytes available and is not read.
    long available = std::max<long>(Length(weights.Get()) - start, 0);
    long count = std::min(available, size);
    if (count > 0) std::memcpy(in.data(), BinaryData(weights.Get()) + start, static_cast<size_t>(count));
  }
  // Only the low three bits choose the map, so 8 acts as 0. For 3 to 7 there is no table and the
  // result stays zero.
  if (const uint8_t* table = LetterWeightConversionTable(map & 7)) {
    for (long row = 0; row < kConversionRows; ++row) {
      for (long column = 0; column < kConversionColumns; ++column) {
        uint8_t entry = table[row * kConversionColumns + column];
        // Places without a mapping keep the zero they were given at the start.
        if (entry == kConversionNone) continue;
        long base = row * kConversionColumns;
        // Direction 0 writes through the table and the other reads through it, so they undo each
        // other for mapped columns. With map 0 and 'a', column 3 is moved to column 7 on the way
        // in and back to 3 on the way out.
        if (direction == 0) {
          out[static_cast<size_t>(base + entry)] = in[static_cast<size_t>(base + column)];
        } else {
          out[static_cast<size_t>(base + column)] = in[static_cast<size_t>(base + entry)];
        }
      }
    }
  }
  return wrc::LetterWeightsBinary(out.data(), size, direction == 0 ? 0 : kLetterWeightsHeaderSize);
}

long VerifyWordSymbols(const UniChar* text) {
  if (text == nullptr) return 0;
  long length = 0;
  while (text[length] != 0)
    ++length;
  // The length is checked before the conversion because the narrow buffer has room for just that
  // many characters and the end mark. A longer word is refused, not cut.
  if (length > kVerifyWordLongest) return 0;
  uint8_t narrow[kVerifyWordLongest + 1];
  ConvertFromUnicode(text, narrow, 1, kVerifyWordLongest);
  // The letter prototypes of a temporary block answer which characters have variants.
  wrc::TTemporaryBlock block;
  if (!block.Exists()) return 0;
  // The domain answers 0 for success, which is turned round here into 1 for a word that can be
  // written.
  return block.Record(kXrWordVerifySymbols, narrow) == 0 ? 1 : 0;
}

// ----- Natives -----

namespace word_recognizer_cpp {
namespace {

// Copies a binary's bytes into the learning data of the selection, made for it on a temporary block.
void CopyIntoSelection(const RefVar& weights, long selection) {
  if (!IsBinary(weights.Get())) return;
  TTemporaryBlock block;
  if (!block.Exists() || block.Code(kXrWordLetterSet, selection) != 0) return;
  Handle learning = nullptr;
  if (block.Record(kXrWordLearnInfoHandle, &learning) != 0 || learning == nullptr) return;
  auto* data = static_cast<uint8_t*>(GetQuilPtr(learning));
  if (data == nullptr) return;
  // A shorter binary replaces only the beginning and the rest of the selection's data stays; a
  // longer one is cut to the fixed size.
  long count = std::min<long>(Length(weights.Get()), kLetterWeightsSize);
  std::memcpy(data, BinaryData(weights.Get()), static_cast<size_t>(count));
}

}  // namespace
}  // namespace word_recognizer_cpp

Ref FUseTrainingDataForRecognition(const RefVar&, const RefVar& use) {
  wrc::TTemporaryBlock block;
  if (block.Exists()) block.Code(ISNIL(use.Get()) ? kXrWordNoLearnInfo : kXrWordUseLearnInfo);
  return NILREF;
}

Ref FSetLetterWeights(const RefVar&, const RefVar& weights) {
  if (ISNIL(weights.Get())) return NILREF;
  // Remembered before the freeing and the copying, and put back at the end, because selecting a
  // set for a copy must not change the user's choice.
  long selection = static_cast<long>(gLetterSetSelection);
  // Old data goes first, so sets whose element is nil do not keep their former weights.
  QMFreeAllLearningData();
  if (IsArray(weights.Get())) {
    // Element k belongs to selection k; elements beyond the number of selections are ignored.
    long count = std::min<long>(Length(weights.Get()), kLetterSetSelections);
    for (long k = 0; k < count; ++k) {
      RefVar element(GetArraySlotRef(weights.Get(), k));
      if (NOTNIL(element.Get())) wrc::CopyIntoSelection(element, k);
    }
  } else {
    wrc::CopyIntoSelection(weights, selection);
  }
  gLetterSetSelection = static_cast<unsigned long>(selection);
  return NILREF;
}

Ref FGetLetterWeights(const RefVar&) {
  // Fetching the current set first makes sure that its data can be had before the others are
  // gathered.
  if (LetterWeightDataPtr() == nullptr) return NILREF;
  RefVar result(MakeArray(kLetterSetSelections));
  bool any = false;
  for (long k = 0; k < kLetterSetSelections; ++k) {
    Handle handle = QMGetLetterSetInfo(k);
    const auto* data = handle != nullptr ? static_cast<const uint8_t*>(GetQuilPtr(handle)) : nullptr;
    // Selections without data leave their slot nil, so the positions in the array still match the
    // selections.
    if (data == nullptr) continue;
    // Copied out before the binary is allocated, so the bytes do not depend on the learning memory
    // meanwhile.
    std::vector<uint8_t> copy(data, data + kLetterWeightsSize);
    RefVar binary(wrc::LetterWeightsBinary(copy.data(), kLetterWeightsSize, 0));
    SetArraySlotRef(result.Get(), k, binary.Get());
    any = true;
  }
  return any ? result.Get() : NILREF;
}

Ref FResetLearningDefaults(const RefVar&) {
  // Freed before the temporary block is made, so the block starts without the old data. The
  // current set is then selected, because the reset code acts on what the block holds.
  QMFreeAllLearningData();
  wrc::TTemporaryBlock block;
  if (!block.Exists()) return NILREF;
  wrc::SetupDefaults(block);
  block.Code(kXrWordLetterSet, static_cast<long>(gLetterSetSelection));
  block.Code(kXrWordResetLearning);
  return NILREF;
}

Ref FSetLearningData(const RefVar&, const RefVar& data) {
  if (!IsBinary(data.Get())) return NILREF;
  uint8_t* database = LearningDataPtr();
  if (database == nullptr) return NILREF;
  // A shorter binary overwrites just the beginning of the database; one that is too long is cut.
  long count = std::min<long>(Length(data.Get()), kLearningDataSize);
  std::memcpy(database, BinaryData(data.Get()), static_cast<size_t>(count));
  return NILREF;
}

Ref FGetLearningData(const RefVar&) {
  const uint8_t* database = LearningDataPtr();
  if (database == nullptr) return NILREF;
  // The store calls and allocations below may run other code, so the bytes are secured first.
  std::vector<uint8_t> copy(database, database + kLearningDataSize);
  // A large binary on the internal store; where that store keeps no large objects (a store without
  // an ephemeral tracker, or none at all) an ordinary binary of the same class.
  RefVar binary(NILREF);
  RefVar stores(GetStores());
  if (IsArray(stores.Get()) && Length(stores.Get()) > 0) {
    RefVar store(GetArraySlotRef(stores.Get(), 0));
    // The handler answers non-null when the store throws. The failure is not passed on; the
    // ordinary allocation below takes over.
    TExceptionHandler handler;
    if (handler.Run([&] {
          binary = FLBAlloc(store, wrc::Symbol("learningdata"), RefVar(MAKEINT(kLearningDataSize)));
        }) != nullptr)
      binary = NILREF;
  }
  if (!IsBinary(binary.Get())) binary = AllocateBinary(wrc::Symbol("learningdata"), kLearningDataSize);
  // The address is taken after the last allocation, when the binary can no longer be moved before
  // the copy.
  std::memcpy(BinaryData(binary.Get()), copy.data(), copy.size());
  return binary.Get();
}

Ref FConvertFromQB(const RefVar&, const RefVar& weights, const RefVar& map) {
  return ConvertLetterWeights(weights, IntegerArgument(map), 0);
}

Ref FConvertForQB(const RefVar&, const RefVar& weights, const RefVar& map) {
  return ConvertLetterWeights(weights, IntegerArgument(map), 1);
}

Ref FDoCursiveTraining(const RefVar&, const RefVar& data, const RefVar& index) {
  // An index that is not an integer counts as 0. The manager then passes the data on under the
  // current word recognizer's id.
  unsigned long which = ISINT(index.Get()) ? static_cast<unsigned long>(RINT(index.Get())) : 0;
  gRecognition.DoIndexedLearning(gWordID, data, which);
  return NILREF;
}

Ref FTessalyExtension(const RefVar&, const RefVar&, const RefVar&) {
  // Takes its two arguments and does nothing, so scripts that call it simply get nil.
  return NILREF;
}

void RegisterWordRecognizerNatives() {
  // The number is the count of script arguments without the receiver: FSetLetterWeights takes a
  // receiver and one argument, so it has 1. The table is static because it is passed as a template
  // argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"UseTrainingDataForRecognition", FUseTrainingDataForRecognition, 1},
      {"FSetLetterWeights__FRC6RefVarT1", FSetLetterWeights, 1},
      {"FGetLetterWeights__FRC6RefVar", FGetLetterWeights, 0},
      {"FResetLearningDefaults", FResetLearningDefaults, 0},
      {"FSetLearningData__FRC6RefVarT1", FSetLearningData, 1},
      {"FGetLearningData__FRC6RefVar", FGetLearningData, 0},
      {"FConvertFromQB__FRC6RefVarN21", FConvertFromQB, 2},
      {"FConvertForQB__FRC6RefVarN21", FConvertForQB, 2},
      {"FDoCursiveTraining__FRC6RefVarN21", FDoCursiveTraining, 2},
      {"FTessalyExtension", FTessalyExtension, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
