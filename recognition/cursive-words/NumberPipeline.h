// The number recognizer's context and pipeline: a word's trace read as a number, a number with letters
// or no number, the reading kept in a context that lives for the word, and the control block tuned so
// that the word recognizer reads only the letters (and given its own values back exactly once). Every
// function accepts a null context and then does nothing.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/NumberRecords.h"
#include "recognition/cursive-words/WordGraphRecords.h"

struct rc_type;

// Control-block fields the number recognizer reads and tunes.
constexpr unsigned long kRCSegMode = 146;
constexpr unsigned long kRCNumbersOn = 182;  // a byte

// The settings written for a word that holds a number.
constexpr uint16_t kNumberCharClasses = 0x003F;
constexpr uint16_t kPureNumberLowFlags = 0x0062;
constexpr uint16_t kPureNumberSegMode = 1;
constexpr uint16_t kMixedWordLowFlags = 0x0422;
constexpr uint16_t kMixedWordSearchFlagsCleared = 0x0005;  // vocabularies and triads
constexpr uint16_t kMixedWordMatchFlags = 0x0002;

// The new context (also stored through ctx), or null without memory: every field zero but rc.
ChunkCtx* ChunkAllocCtx(void** ctx, rc_type* rc);
void ChunkCleanUp(void** ctx);
long IsChunkNumbers(void* ctx);
void ChunkProcessor(void* ctx, PS_point_type* trace, long n);
// The staff's `variants` (the variant groups of each digit that the writer's prototypes still allow,
// all when the block does not use learned states) and `usualOnly`, from the control block.
void ChunkDigitVariants(rc_type* rc, tag_CHUNK_STAFF* staff);
void ChunkModifyRC(void* ctx, rc_type* rc);
void ChunkRestoreRC(void* ctx, rc_type* rc);
void ChunkWriteParamCtx(void* ctx, rc_type* rc, xrdata_type* xr, rec_w_type* answers);
