// The cursive recognizer as the recognition manager sees it: it installs the strokes-to-xrs and
// xrs-to-word domains, configures both for each view area from the view's frame, saves and restores
// the letter weights when recognition sleeps and wakes, hands learning to the xrs-to-word domain, and
// gives scripts the letter weights and learning data. It holds no learning data of its own: those live
// in the recognizer's globals (LearningData.h) and in temporary parameter blocks.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "objects/Objects.h"
#include "recognition/framework/Recognizers.h"

class TRecognitionManager;
class TStrXrDomain;

constexpr unsigned long kWordRecognizerCommand = 18;
constexpr unsigned long kWordRecognizerGestalt = 0x2000008;
// The longest text `VerifyWordSymbols` checks.
constexpr long kVerifyWordLongest = 62;
constexpr long kLetterWeightsSize = 2340;
constexpr long kLetterWeightsHeaderSize = 4;
constexpr long kLearningDataSize = 24576;
constexpr long kLetterSetSelections = 5;
// The conversion tables of `ConvertLetterWeights`: 96 rows (character codes 32-127) of 8 entries.
constexpr long kConversionRows = 96;
constexpr long kConversionColumns = 8;
constexpr long kConversionSize = kConversionRows * kConversionColumns;
constexpr uint8_t kConversionNone = 255;

// The letter-set selection (0-4) and the grouping switch: new strokes-to-xrs blocks keep four trailing
// words open while it is set.
extern bool gUSE_GROUP_AND_CLASSIFY;

class TWordRecognizer : public TRecognizer {
 public:
  long UnitConfidence(PUnitPublic*) override { return 0; }
  // Saves the letter weights through the global function `saveLetterWeights` with the selection set to
  // 0 meanwhile, then frees all learning data.
  void Sleep() override;
  // Restores them through `loadLetterWeights` the same way.
  void WakeUp() override;
  void BuildConfig(const RefVar&, TView*, unsigned long) override {}
  long ConfigureArea(TRecArea* area, const RefVar& config) override;
  unsigned long HandleUnit(PUnitPublic* unit) override;
  Ref GetLearningData(PUnitPublic* unit) override;
  void DoLearning(const RefVar& data, long index) override;

  // The field type of the frame's inherited `inputmask`; kept in the recognizer.
  unsigned long FieldType(const RefVar& frame);
  long ConfigFromFrame(TRecArea* area, const RefVar& frame);

  TStrXrDomain* fStrXrDomain = nullptr;
  unsigned long fFieldType = 0;
};

// The field type of an input mask: bits 0-1 the text and number kinds, bits 2-4 mask bits 14, 15, 17.
unsigned long FieldTypeOfMask(uint64_t mask);

// Makes both domains and the recognizer, adds it to the manager's list, initialises the letter images
// and wakes and sleeps it once. Nothing is installed without a controller or memory.
void InstallWordRecognizer(TRecognitionManager* manager);
// Puts `InstallWordRecognizer` into the recognition manager's start-up, the cursive word check into
// the dictionaries' hook, the cursive base-line finder into the word engines' and the ink grouper into
// the stroke handling; and takes them out.
void InstallWordRecognizerHooks();
void RemoveWordRecognizerHooks();

long GetLetterSet();
void SetLetterSet(long selection);

// Applies the inherited slot's array of integers to the domain as code 0x20032.
void DoQuilCommands(TDomain* domain, Handle block, const RefVar& frame, const char* slot);
// The xrs-to-word set-up of a view's configuration with the given speed and field type.
void SetupXRD(TDomain* domain, Handle block, unsigned long speed, unsigned long fieldType);

// The current selection's letter weights (after the handle's prefix) and their size 2340; null and 0
// when the selection has no learning data. The bytes stay where they are until learning data are freed.
uint8_t* LetterWeightDataPtr();
long SizeOfLetterWeightData();
// The orthographic database and its size 24576; null and 0 when there is none.
uint8_t* LearningDataPtr();
long SizeOfLearningData();
// Converts letter weights between the handheld's form (direction 0: from byte 4 of the binary) and
// the recognizer's (direction 1: the result has a 4-byte header) by one of three tables; nil for nil,
// without learning data or without memory.
Ref ConvertLetterWeights(const RefVar& weights, long map, long direction);
// The three tables (0 the default letter shapes, 1 the connected ones, 2 the block letters): 768 bytes.
const uint8_t* LetterWeightConversionTable(long map);
// 1 when the text (at most 62 characters) has only characters with letter variants, else 0.
long VerifyWordSymbols(const UniChar* text);

// The natives (registered under the names of `RegisterWordRecognizerNatives`).
Ref FUseTrainingDataForRecognition(const RefVar& rcvr, const RefVar& use);
Ref FSetLetterWeights(const RefVar& rcvr, const RefVar& weights);
Ref FGetLetterWeights(const RefVar& rcvr);
Ref FResetLearningDefaults(const RefVar& rcvr);
Ref FSetLearningData(const RefVar& rcvr, const RefVar& data);
Ref FGetLearningData(const RefVar& rcvr);
Ref FConvertFromQB(const RefVar& rcvr, const RefVar& weights, const RefVar& map);
Ref FConvertForQB(const RefVar& rcvr, const RefVar& weights, const RefVar& map);
Ref FDoCursiveTraining(const RefVar& rcvr, const RefVar& data, const RefVar& index);
Ref FTessalyExtension(const RefVar& rcvr, const RefVar& a, const RefVar& b);
void RegisterWordRecognizerNatives();
