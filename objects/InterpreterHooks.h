// Hooks through which the object heap tells the interpreter about heap events (the lookup caches that
// an object replacement or a change of frame slots invalidates, the per-call profiler that sees each
// collection begin and end) and borrows its cached `_proto` lookup. The interpreter installs them;
// until it does, nothing is called and lookups walk the chain plainly.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

class RefVar;

// Empties the interpreter's lookup caches.
extern void (*gLookupCacheClearHook)();
inline void ClearLookupCaches() {
  if (gLookupCacheClearHook != nullptr) gLookupCacheClearHook();
}

// The interpreter's cached lookup of a name along a frame's `_proto` chain (`GetProtoVariable`), which
// path reads and `ClassOf` use; found (which may be null) receives 1 or 0. Until the interpreter
// installs it, `ProtoChainVariable` (Paths.h) answers the same without caches.
using ProtoVariableProc = Ref (*)(const RefVar& frame, const RefVar& name, long* found);
extern ProtoVariableProc gGetProtoVariableHook;

// Empties the lookup cache entries for one symbol (a slot of that name was added somewhere), and those
// whose holder is one frame (the frame's slot offsets changed). Until the interpreter installs these
// finer hooks, each empties every cache, which is always right.
extern void (*gLookupCacheClearSymbolHook)(Ref symbol, uint32_t hash);
extern void (*gLookupCacheClearFrameHook)(Ref frame);
inline void ClearLookupCacheSymbol(Ref symbol, uint32_t hash) {
  if (gLookupCacheClearSymbolHook != nullptr) {
    gLookupCacheClearSymbolHook(symbol, hash);
  } else {
    ClearLookupCaches();
  }
}
inline void ClearLookupCacheFrame(Ref frame) {
  if (gLookupCacheClearFrameHook != nullptr) {
    gLookupCacheClearFrameHook(frame);
  } else {
    ClearLookupCaches();
  }
}

// The per-call profiling hook: called for calls, sends, returns and unwinds, and with the kind
// `kProfileCollection` (phase 0 at the start, 1 at the end, as the control position) around each
// collection.
enum FramesProfilingKind : long {
  kProfileCall = 0,
  kProfileSend = 1,
  kProfileReturn = 2,
  kProfileUnwind = 3,
  kProfileCollection = 4,
};
using FramesFunctionProfiler = void (*)(const RefVar& caller, const RefVar& callee, long controlPosition,
                                        long interpreterId, FramesProfilingKind kind, void* data);

constexpr uint32_t kFramesProfilingOn = ('f' << 24) | ('f' << 16) | ('p' << 8) | 'e';  // 'ffpe'
extern uint32_t gFramesFunctionProfilingEnabled;
extern FramesFunctionProfiler gFramesFunctionProfiler;
extern void* gFramesFunctionProfilerData;

inline bool FramesProfilingActive() {
  return gFramesFunctionProfilingEnabled == kFramesProfilingOn && gFramesFunctionProfiler != nullptr;
}
