// The ink grouper: stroke units that expired without being recognized wait in a queue and are fed
// through the stroke grouping and the word segmenter in sessions of at most 250 strokes; every word the
// segmenter reports complete goes, as a list of its stroke units, to the framework's group
// compression. Strokes not yet handed over carry over to the next call. The grouping data is the
// framework's handle; it is left unlocked or disposed.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/dictionaries/StrokeGrouping.h"

class StrokeCentral;
class TStrokeUnit;
struct PS_point_type;

constexpr unsigned long kIGQueueStep = 20;

// The grouping data, in a recognizer handle.
struct GroupDataStruct {
  Handle group_results;  // the open grouping session's results, or null
  unsigned long next_stroke;
  int16_t strokes_done;
  uint8_t stroke_bits[kGCStrokeBitsBytes];
  unsigned long count;
  unsigned long capacity;
  TStrokeUnit* queue[1];  // `capacity` entries; an entry handed to compression becomes null
};

// What the grouper needs of the framework; the tests give their own.
struct SIGCompression {
  unsigned long (*bufferSize)(StrokeCentral* central);
  void (*compressGroup)(StrokeCentral* central, TStrokeUnit** units);
  void (*memoryError)();
};
extern SIGCompression gIGCompression;

long IGGroupAndCompressStrokes(StrokeCentral* central, TStrokeUnit* stroke, unsigned long letter_spacing,
                               unsigned char final, Handle* group_data);
long IGNewGroupData(Handle* handle);
GroupDataStruct* IGLockGroupData(Handle handle);
void IGUnlockGroupData(Handle handle);
void IGGetStrokesQueue(GroupDataStruct* data, TStrokeUnit*** queue, unsigned long* count);
unsigned long IGGetNumOfSrokes(GroupDataStruct* data);
long IGAddSroke(Handle* handle, GroupDataStruct** locked, TStrokeUnit* stroke);
void IGDisposeGroupData(Handle* handle);
// The queue entry of a stroke number (see the numbering of the grouping data).
long IGGetRealStrokeIndex(const GroupDataStruct* data, long number);
long IGAllocTrace(GroupDataStruct* data, const uint8_t* bits, short base, PS_point_type** trace,
                  short* num_points);
long IGCompressStrokes(StrokeCentral* central, Handle handle, GroupDataStruct** locked,
                       GCGroupParmStruct* parms, short base, unsigned long final, unsigned long* compressed);

// Installs the grouper into the framework's stroke handling, and takes it out.
void InstallInkGrouper();
void RemoveInkGrouper();
