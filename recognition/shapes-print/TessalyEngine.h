// The print engine's entry points: initialise, classify strokes and word ends, apply an area's
// settings, sleep and wake. One engine serves the system; it is not reentrant. Entry points answer
// 0 and report failures as exceptions ("evt.ex.abt.stack" when memory is short, "evt.ex.Tessaly" for
// the engine's limits); a failure inside TessalyClassify first quiesces the engine, so the next stroke
// starts a clean word.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"
#include "recognition/shapes-print/PrintWordRecog.h"

class RefVar;
struct Point;
struct TesStroke;

// The per-area settings block of the print recognizer (the framework keeps one per area as a handle).
struct TessalyAreaInfo {
  Handle single_letter_dict;  // data handle of dictionary 31, or null
  uint32_t flags;
  uint32_t symbol_set[8];  // bit (c & 31) of word (c >> 5): character c may be read
  int16_t base_line;
  int16_t box_left;
  int16_t box_right;
  int16_t box_top;
  int16_t box_bottom;
  Handle custom_dicts[5];
  int16_t dict_map[5][2];  // {from_id, to_id}; from_id -1 marks an empty pair
  uint8_t first_dict_id;
  uint8_t custom_dict_count;
  uint8_t small_height;
  uint8_t x_space;
  uint8_t y_space;
  uint8_t letter_spacing;  // 0..9; the word spacing is 9 minus it
};

// Area flags.
constexpr uint32_t kTesAreaSingleLetters = 0x1;
constexpr uint32_t kTesAreaNumbersMoney = 0x2;
constexpr uint32_t kTesAreaPhone = 0x4;
constexpr uint32_t kTesAreaDates = 0x8;
constexpr uint32_t kTesAreaTimes = 0x10;
constexpr uint32_t kTesAreaSlices20 = 0x20;
constexpr uint32_t kTesAreaMask14 = 0x40;
constexpr uint32_t kTesAreaWords = 0x80;
constexpr uint32_t kTesAreaSlices100 = 0x100;
constexpr uint32_t kTesAreaSlices200 = 0x200;
constexpr uint32_t kTesAreaSlices400 = 0x400;
constexpr uint32_t kTesAreaBoxed = 0x800;
constexpr uint32_t kTesAreaSymbols = 0x1000;
constexpr uint32_t kTesAreaNoWordBreaks = 0x2000;
constexpr uint32_t kTesAreaMask23 = 0x4000;
constexpr uint32_t kTesAreaMoney = 0x8000;
constexpr uint32_t kTesAreaPostalCodes = 0x10000;
constexpr uint32_t kTesAreaNumbers = 0x20000;
constexpr uint32_t kTesAreaClearedByModes = 0x200000;

// The flags that may name a whole grammar.
constexpr uint32_t kTesGrammarKeyMask = 0x387BF;
// The chosen slices' share of the start probability in an area's context (0.9).
constexpr int kTesContextWeight = 58982;
// The longest stroke the engine takes, in points.
constexpr unsigned long kTesLargestStroke = 32767;
// The farthest a point may lie from the origin, in pixels (16.16): far beyond any tablet, and near
// enough that the word measures' differences and sums of coordinates stay within 32 bits.
constexpr Fixed kTesFarthestPoint = 4096 << 16;
constexpr long kTesLetterSpacingDefault = 5;
constexpr long kTesLetterSpacingLargest = 9;
// The confidence kept when a result had no word.
constexpr int16_t kTesNoWordConfidence = 950;

// Engine globals.
extern WordRecog* gWordRecog;
extern Fixed gTesResX;
extern Fixed gTesResY;
extern TesResultsCallback gTesCallBack;
extern int16_t gTesLastConfidence;

// Dictionaries, reached through hooks that the dictionary library installs; until then no slice binds
// a dictionary and no custom dictionary is found.
// The ROM dictionary data of an id (0..128): a 4-byte length in host order, then the bytes; null when
// none. The ROM's own rows carry big-endian length words, so an installer hands the engine host-order
// copies. Unset, no compiled-in slice binds a dictionary and the search reads no word.
extern const uint8_t* (*gTesROMDictionaryDataHook)(long id);
// The data handle of a dictionary by id (retired ids folded onto current ones), or null.
extern Handle (*gTesDictionaryHandleHook)(long id);
// The custom dictionary ids of a recognition configuration.
extern long (*gTesCountCustomDictionariesHook)(const RefVar& configuration);
extern long (*gTesGetCustomDictionaryHook)(const RefVar& configuration, long index);

long TessalyEngineIsReconstructed();
long TessalyInitialize(long resX, long resY, TesResultsCallback callback);
long TessalyAwaken();
long TessalyCheckWords(char** words, unsigned short* scores, long* data, unsigned long strokes,
                       unsigned long count);
long TessalyInitializeValues();
long TessalyQuiesce();
long TessalySleep();
void TessalyClearSentence();
void TessalyDontClassify(unsigned long mode);
long TessalyGetBaseLine(Point* result);
long TessalyVerifyWordSymbols(const char* word);
void TesICBX(const TesStroke* stroke, FRect* box);
void TessalyClassifySetup();
void TessalyClassifyCleanup();
void TessalyClassifyAnalyze(TesStroke* stroke);
void TessalyCharBoxFinish();
// Takes the point block (allocated with TesAllocate or NewPtr) and frees it.
long TessalyClassify(unsigned long count, FPoint* points, unsigned long startTime, unsigned long endTime);
long TessalySetArea(const TessalyAreaInfo* info);

// The slice list of a 25-bit slice mask: bits 0..22 in order, then 23 and 24, then -1; the number of
// slices (without the -1).
long TessalySliceList(uint32_t mask, long* list);
// The slice mask of an area's flags and custom dictionary count.
uint32_t TessalySliceMask(uint32_t flags, long customDictCount);
