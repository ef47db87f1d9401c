// The cursive recognizer's second domain: it turns each recognized 'STXR' unit into an 'XRWR' word unit
// whose interpretations are the answers with scores and labels, whose geometry gives the word's base
// line, slant and size, and which keeps the word's learning handle. It owns the recognizer's main
// parameter block; codes that refuse answer -1 and leave the block unchanged.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/WordUnits.h"

class TDictChain;
class TStrXrUnit;
class TStrXrDomain;

constexpr const char* kXrWordDomainName = "Xrs to Word Domain";
constexpr long kXrWordInterpretationRoom = 32;
constexpr long kXrWordPunctuationLength = 20;

enum EXrWordCode : long {
  kXrWordGetChains = 0x20001,
  kXrWordSetChains = 0x20002,
  kXrWordGetFieldType = 0x20005,
  kXrWordSetFieldType = 0x20006,
  kXrWordGetSpeed = 0x20007,
  kXrWordSetSpeed = 0x20008,
  kXrWordRestoreDictionary = 0x20009,
  kXrWordRemoveDictionary = 0x2000A,
  kXrWordLearn = 0x20010,
  kXrWordGetLexical = 0x20011,
  kXrWordSetLexical = 0x20012,
  kXrWordSampleText = 0x20014,
  kXrWordResetLearning = 0x20015,
  kXrWordSetVariantState = 0x20016,
  kXrWordGetVariantState = 0x20017,
  kXrWordVerifySymbols = 0x20018,
  kXrWordScoreLetters = 0x20019,
  kXrWordNoScoreLetters = 0x20020,
  kXrWordLearnInfoSize = 0x20021,
  kXrWordLearnInfoHandle = 0x20022,
  kXrWordNoLearnInfo = 0x20023,
  kXrWordUseLearnInfo = 0x20024,
  kXrWordSetPunctuation = 0x20029,
  kXrWordGetPunctuation = 0x20030,
  kXrWordDefaultPunctuation = 0x20031,
  kXrWordCommand = 0x20032,
  kXrWordLearningOn = 0x20033,
  kXrWordLearningOff = 0x20034,
  kXrWordUseOrthography = 0x20035,
  kXrWordNoOrthography = 0x20036,
  kXrWordTrainOrthography = 0x20037,
  kXrWordNoOrthographyTraining = 0x20038,
  kXrWordOrthographySize = 0x20039,
  kXrWordOrthographyHandle = 0x20040,
  kXrWordLetterSet = 0x20041,
  kXrWordLanguage = 0x20046,
  kXrWordGetLanguage = 0x20047,
};

// Sizes of the learning data and of the orthographic database handles, with the 8-byte handle prefix.
constexpr unsigned long kXrWordLearnInfoHandleSize = 2348;
constexpr unsigned long kXrWordOrthographyHandleSize = 24584;

// A letter's variant group and its state index (0, 1 or 2) for codes 0x20016 and 0x20017.
struct SXrWordVariantRecord {
  long letter;
  long group;
  long state_index;
};

// A word's geometry in tablet units as the 'STXR' unit held it.
struct SXrWordGeometry {
  int32_t left_x, right_x, base_left, base_right, top_left, top_right, slant, extra[2];
};

// The score of an answer's weight: 10 x (100 - weight) up to 100, 10 x (weight - 100) above.
long XrWordScore(long weight);

// Initialises the block: the control block's defaults for the letter-set selection, the letter
// prototypes, the triads and an empty first vocabulary, the selection's learning data. -1 when the
// data cannot be loaded (nothing stays loaded then), else 0.
long InitializeXrWordParam(XRWORDPARAM* param, long letterSetSelection);
// Applies one parameter code to a block (scalar arguments as the value of `argument`, results and
// records through it). `letterSetSelection` stands for the preference that initialisation reads.
long XrWordParameter(long code, unsigned long* argument, XRWORDPARAM* param, long letterSetSelection = 2);

class TXrWordDomain : public TDomain {
 public:
  static TXrWordDomain* Make(TController* controller);
  long IXrWordDomain(TController* controller);

  void Classify(TUnit* unit) override;
  void Reclassify(TUnit* unit) override;
  // Wraps an unfinished 'STXR' unit into a new word unit a level above it; 1.
  long Group(TUnit* piece, dInfoRec* info) override;
  long DomainParameter(long id, unsigned long* out, Handle block) override;
  bool SetParameters(char** block) override;
  // Gives the field type of the area's 'XRWR' block to its 'STXR' block (both made on demand).
  void ConfigureSubDomain(TRecArea* area) override;

  rc_type fRC{};
  bool fScoreLetters = true;
  uint32_t fFieldType = 1;
  uint32_t fSpeed = 0;
  void* fMainChain = nullptr;
  void* fUserChain = nullptr;
  bool fKeepModes = false;
};

class TXrWordUnit : public TStdWordUnit {
 public:
  static TXrWordUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas);

  void IDispose() override;
  // The base line as two 16.16 points in screen units.
  void GetWordBase(FPoint* left, FPoint* right, long index) override;
  long GetWordSlant(long index) override;
  long GetWordSize(long index) override;
  // A new handle with a copy of the learning handle (null without one); the caller disposes it with
  // `DisposeTrainingData`.
  void* GetTrainingData(long index) override;
  void DisposeTrainingData(void* data) override;

  Handle learn_handle = nullptr;
  SXrWordGeometry geometry{};

 protected:
  TXrWordUnit() = default;
};

// Sets the area's chains into its 'XRWR' block, each only when it holds a dictionary: the main and
// user chains with code 0x20002, the lexical one with code 0x20012; the domain then takes the block
// again.
void SetUpChains(TXrWordDomain* domain, Handle block, TDictChain* mainChain, TDictChain* userChain,
                 TDictChain* lexicalChain);
// The same for the unit's area: its three chains (the area's extensions, main, user and lexical) into
// its 'XRWR' block. Nothing for a unit without an area or an area without that block.
void SetUpChains(TXrWordDomain* domain, TUnit* unit);
// The per-word adjustments of a word's control block from the domain's settings.
void AdjustRecParmStruct(TXrWordDomain* domain, rc_type* rc);

// Adds the 'STXR' sub-unit's answers to the word unit as interpretations, copies its geometry and moves
// its learning handle over; with bit 1 of `learn_handle_flags`, adds the word's trace to the handle.
void TakeReadings(TXrWordDomain* domain, TXrWordUnit* unit);
