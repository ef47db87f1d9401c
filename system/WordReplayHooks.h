// The word replay of the recognition framework as the stroke journal reaches it: the replay's entry
// points, which `InstallJournalHooks` points at the recognition framework's replay (tests put their
// own in their place), taking the replay's own labels (`ReplayLabel`). Until they are installed,
// starting a replay answers -10007 (no controller) and the others do nothing.
#pragma once

#include "recognition/framework/WordReplay.h"

struct TWordReplayHooks {
  long (*start)(const ReplayLabel* labels, long count);
  void (*stop)();
  bool (*busy)();
  long (*made)();
  void (*exportReporter)(void* reporter);
};
extern TWordReplayHooks gWordReplayHooks;

long WordReplayStart(const ReplayLabel* labels, long count);
void WordReplayStop();
bool WordReplayBusy();
long WordReplayMade();
void ExportReporter(void* reporter);
