// The word replay of the recognition framework as the stroke journal reaches it: a label per word and
// the replay's entry points, which `InstallJournalHooks` points at the recognition framework's replay.
// Until then, starting a replay answers -10007 (no controller) and the others do nothing.
#pragma once

#include "base/UnicodeText.h"

// One word of a word replay: its tag, how many strokes of the journal make it, and its text (at most
// 63 characters and a 0).
struct ReplayLabel {
  unsigned long tag;
  unsigned long strokeCount;
  UniChar text[64];
};

struct TWordReplayHooks {
  long (*start)(ReplayLabel* labels, long count);
  void (*stop)();
  bool (*busy)();
  long (*made)();
  void (*exportReporter)(void* reporter);
};
extern TWordReplayHooks gWordReplayHooks;

long WordReplayStart(ReplayLabel* labels, long count);
void WordReplayStop();
bool WordReplayBusy();
long WordReplayMade();
void ExportReporter(void* reporter);
