// Recognition configuration frames and input masks. A view tells the recognizers what it wants
// recognized through a configuration frame: which kinds of input are allowed and done, the cursive
// options, the input mask, its dictionaries and the letter geometry. The builders here make that frame
// from the view's own slots, the user's configuration and the view flags; the input mask is computed
// from a frame; the letter geometry travels to word engines as two big-endian binary records.
#pragma once

#include <cstdint>

#include "objects/Objects.h"

class TView;

// Letter geometry for word engines: four big-endian 16-bit integers.
struct WordBaseInfo {
  uint8_t base[2];
  uint8_t smallHeight[2];
  uint8_t bigHeight[2];
  uint8_t descent[2];
};

// The letter grid for word engines: six big-endian 16-bit integers, in this order.
struct RecGridInfo {
  uint8_t boxTop[2];
  uint8_t boxBottom[2];
  uint8_t ySpace[2];
  uint8_t boxLeft[2];
  uint8_t boxRight[2];
  uint8_t xSpace[2];
};

// A big-endian 16-bit field of one of the records.
int16_t ReadRecordField(const uint8_t field[2]);
void WriteRecordField(uint8_t field[2], long value);

// The slot's integer value (along the frame's `_proto`); 0 for NIL; another value throws the
// object system's integer error.
long GetNonNilInt(const RefVar& frame, const char* slot);
// Stores the integer in the frame's slot unless it is 0, when nothing is written.
void SetNonNilInt(const RefVar& frame, const char* slot, long value);

// A clone of `canonicalbaseinfo` (`canonicalchargrid`) whose slots take the record's nonzero fields.
Ref ToObject(const WordBaseInfo* info);
Ref ToObject(const RecGridInfo* info);
// Fills the record from the frame's slots.
void FromObject(const RefVar& frame, WordBaseInfo* info);
void FromObject(const RefVar& frame, RecGridInfo* info);

// The view that carries the recognition settings: a paragraph view defers to an edit view parent or
// grandparent; every other view carries its own.
TView* GetRecognitionView(TView* view);
// How many custom dictionaries the view names (0 unless it asks for custom dictionaries).
long CountCustomDictionaries(TView* view);

// The input mask a configuration frame asks for, starting from base; noAllowCheck ignores the
// frame's allow slots.
uint64_t BuildInputMask(const RefVar& config, uint64_t base, bool noAllowCheck);

// The ROM object at a magic pointer index, NIL without the ROM's objects.
Ref RecROMObject(long index);

// A ROM configuration frame by its magic pointer index, or an empty frame (which allows nothing) when
// the ROM's objects are absent.
Ref RecConfigROMFrame(long romIndex);

// The configuration builders; each returns a frame (NIL where noted).
Ref PrepRecConfig(TView* view, const RefVar& config);
Ref BuildRCView(TView* view, uint64_t mask);
Ref BuildRCProto(TView* view, const RefVar& config);
Ref BuildInkOrTextConfig(const RefVar& config, TView* view, uint64_t mask);
Ref BuildRecConfig(TView* view, uint64_t mask);
// For ink written earlier: NIL for a mask of exactly vAnythingAllowed.
Ref BuildRecConfigForDeferred(TView* view, uint64_t mask);

bool InkTextEnabled(TView* view, uint64_t mask, const RefVar& config);
bool UsesLetters(TView* view);
bool ViewAllowsInk(TView* view);
bool ViewAllowsInkWords(TView* view);

// The script functions: each takes a view frame.
Ref FViewAllowsInk(const RefVar& self, const RefVar& view);
Ref FViewAllowsInkWords(const RefVar& self, const RefVar& view);
Ref FViewWorksWithCombCorrector(const RefVar& self, const RefVar& view);
void RegisterRecConfigNatives();
