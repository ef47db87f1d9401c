// Grammars of the print word search: making, copying and re-weighting grammars, and the compiled-in
// set built once from its source tables. Every operation that makes several blocks releases them when
// an exception passes.
#include "recognition/shapes-print/PrintGrammars.h"

#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FixedMath.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyTrace.h"

namespace {

// Releases a grammar when the scope is left unless released first.
class GrammarHolder {
 public:
  // Takes ownership at once, so the grammar must not be destroyed elsewhere unless `Release` has
  // been called.
  explicit GrammarHolder(BiGrammar* g) : fGrammar(g) {}
  ~GrammarHolder() { BiGrammarDestroy(fGrammar); }
  GrammarHolder(const GrammarHolder&) = delete;
  GrammarHolder& operator=(const GrammarHolder&) = delete;
  // Clearing the field makes the destructor's `BiGrammarDestroy` a no-op, as that function accepts
  // null.
  BiGrammar* Release() {
    BiGrammar* g = fGrammar;
    fGrammar = nullptr;
    return g;
  }

 private:
  BiGrammar* fGrammar;
};

// Both dictionary and name must agree, since several slices can share dictionary 0. The pointer
// test comes first because it also covers two null names, which must not reach `strcmp`.
bool GrammarSliceMatches(const BiGSlice* slice, uintptr_t dict, const char* name) {
  if (slice->dict != dict) return false;
  if (slice->name == name) return true;
  return slice->name != nullptr && name != nullptr && std::strcmp(slice->name, name) == 0;
}

// Copies the fields that a copy takes from its source slice (all but the name, dictionary and the
// transitions).
void GrammarCopySliceFields(BiGSlice* to, const BiGSlice* from) {
  to->start_cost = from->start_cost;
  to->end_cost = from->end_cost;
  to->char_cost = from->char_cost;
  to->spare = from->spare;
  std::memcpy(to->flags, from->flags, sizeof(to->flags));
  to->first_upper_cost = from->first_upper_cost;
  to->first_lower_cost = from->first_lower_cost;
  to->upper_cost = from->upper_cost;
  to->lower_cost = from->lower_cost;
  to->slice_class = from->slice_class;
}

// The compiled-in set, built at first use in host memory of its own: it lives for the program, so it
// never counts among the engine's blocks, which are all freed when the engine sleeps.
bool gGrammarBuildingROM = false;
BiGrammar* gGrammarROMList[kROMGrammarCount];

// Both block makers go through here, so setting the flag moves a whole grammar into `new` memory.
// Grammars built that way must never be given to `BiGrammarDestroy`, which frees through
// `TesFree`.
void* GrammarAllocate(long size) {
  if (gGrammarBuildingROM) return new char[static_cast<size_t>(size)];
  return TesAllocate(size);
}
// A count of 0 means not built yet; `ROMGrammar` tests it and sets it only after the list is
// filled.
BiGrammars gGrammarROMSet{0, gGrammarROMList};

// Works in two passes, because a transition may name a slice further down the table. The first
// creates all slices, the second turns target names into pointers. Row i must end up as slice i,
// so no two rows may share both dictionary and name.
BiGrammar* GrammarFromSource(const BiGrammarSource& source) {
  BiGrammar* g = BiGrammarCreate(source.name, static_cast<short>(source.slice_count));
  g->name = source.name;
  g->kind = source.kind;
  g->class_total = source.class_total;
  std::memcpy(g->class_quota, source.class_quota, sizeof(g->class_quota));
  for (long i = 0; i < source.slice_count; ++i) {
    const BiGSliceSource& s = source.slices[i];
    BiGSlice* slice =
        BiGrammarAddSlice(g, static_cast<uintptr_t>(s.dict), s.name, static_cast<short>(s.transition_count));
    slice->start_cost = s.start_cost;
    slice->end_cost = s.end_cost;
    slice->char_cost = s.char_cost;
    // Only the first flag element comes from the table; the rest stay zero from `BiGSliceNew`.
    slice->flags[0] = s.flags;
    slice->first_upper_cost = s.first_upper_cost;
    slice->first_lower_cost = s.first_lower_cost;
    slice->upper_cost = s.upper_cost;
    slice->lower_cost = s.lower_cost;
    slice->slice_class = s.slice_class;
  }
  for (long i = 0; i < source.slice_count; ++i) {
    const BiGSliceSource& s = source.slices[i];
    BiGSlice* slice = g->slices[i];
    for (long j = 0; j < s.transition_count; ++j) {
      BiGSlice* target = nullptr;
      // The first slice with the name wins and the dictionary is not compared, so names must be
      // unique within a grammar.
      for (long k = 0; k < g->count && target == nullptr; ++k)
        if (std::strcmp(g->slices[k]->name, s.transitions[j].target) == 0) target = g->slices[k];
      if (target == nullptr || slice->count >= slice->capacity)
        continue;  // the source tables name only their own slices
      slice->next[slice->count] = target;
      slice->costs[slice->count] = s.transitions[j].cost;
      ++slice->count;
    }
  }
  return g;
}

}  // namespace

const BiGrammars* ROMGrammar() {
  if (gGrammarROMSet.count == 0) {
    gGrammarBuildingROM = true;
    for (long i = 0; i < kROMGrammarCount; ++i)
      gGrammarROMList[i] = GrammarFromSource(kROMGrammarSources[i]);
    gGrammarBuildingROM = false;
    gGrammarROMSet.count = kROMGrammarCount;
  }
  return &gGrammarROMSet;
}

// The pointer value 1 is a marker for the compiled-in set and is never dereferenced; any other
// value, null included, is passed through unchanged.
const BiGrammars* BiGrammarsLoad(const BiGrammars* g) {
  if (reinterpret_cast<uintptr_t>(g) == 1) return ROMGrammar();
  return g;
}

// The slice pointers sit directly behind the struct in the same block, so one free releases both.
// A negative n counts as 0. Capacity is fixed here; the array cannot grow later.
BiGrammar* BiGrammarNew(short n) {
  long capacity = n > 0 ? n : 0;
  long size = static_cast<long>(sizeof(BiGrammar)) + capacity * static_cast<long>(sizeof(BiGSlice*));
  auto* g = static_cast<BiGrammar*>(GrammarAllocate(size));
  std::memset(g, 0, static_cast<size_t>(size));
  g->capacity = capacity;
  g->slices = reinterpret_cast<BiGSlice**>(g + 1);
  return g;
}

BiGrammar* BiGrammarCreate(const char*, short n) {
  return BiGrammarNew(n);
}

void BiGrammarDestroy(const BiGrammar* g) {
  if (g == nullptr) return;
  // The slices go first, because the array that points to them is part of the grammar's own block.
  for (long i = 0; i < g->count; ++i)
    BiGSliceDestroy(g->slices[i]);
  TesFree(const_cast<BiGrammar*>(g));
}

// One block holds the struct, then the target pointers, then the 16-bit costs; the pointers come
// first to stay aligned. With 8-byte pointers and capacity 4 that is 32 + 8 bytes behind the
// struct. With capacity 0 both array pointers stay null.
BiGSlice* BiGSliceNew(short n) {
  long capacity = n > 0 ? n : 0;
  long size = static_cast<long>(sizeof(BiGSlice)) +
              capacity * static_cast<long>(sizeof(BiGSlice*) + sizeof(uint16_t));
  auto* slice = static_cast<BiGSlice*>(GrammarAllocate(size));
  std::memset(slice, 0, static_cast<size_t>(size));
  slice->capacity = capacity;
  slice->slice_class = -1;
  if (capacity > 0) {
    slice->next = reinterpret_cast<BiGSlice**>(slice + 1);
    slice->costs = reinterpret_cast<uint16_t*>(slice->next + capacity);
  }
  return slice;
}

// The unnamed cost and flag arguments have no effect: costs start at zero and callers fill them in
// afterwards. The name is kept as a pointer, so its text must outlive the slice.
BiGSlice* BiGSliceCreate(const char* name, unsigned long dict, double, double, double, long, double, double,
                         double, double, short n) {
  BiGSlice* slice = BiGSliceNew(n);
  slice->name = name;
  slice->dict = dict;
  return slice;
}

void BiGSliceDestroy(BiGSlice* slice) {
  TesFree(slice);
}

// Finds or adds: for an existing slice n is ignored and its capacity stays as it was.
// `BiGrammarClone` uses this to look up targets.
BiGSlice* BiGrammarAddSlice(BiGrammar* g, unsigned long dict, const char* name, short n) {
  for (long i = 0; i < g->count; ++i)
    if (GrammarSliceMatches(g->slices[i], dict, name)) return g->slices[i];
  // Callers size the grammar for every slice they add; a full one is an engine limit, not memory.
  if (g->count >= g->capacity)
    Throw("evt.ex.Tessaly", reinterpret_cast<void*>(static_cast<intptr_t>(-1)), nullptr);
  BiGSlice* slice = BiGSliceCreate(name, dict, 0, 0, 0, 0, 0, 0, 0, 0, n);
  g->slices[g->count++] = slice;
  return slice;
}

BiGrammar* BiGrammarClone(const BiGrammar* g) {
  BiGrammar* copy = BiGrammarNew(static_cast<short>(g->count));
  GrammarHolder holder(copy);
  copy->kind = g->kind;
  copy->class_total = g->class_total;
  std::memcpy(copy->class_quota, g->class_quota, sizeof(copy->class_quota));
  for (long i = 0; i < g->count; ++i) {
    const BiGSlice* from = g->slices[i];
    BiGSlice* to = BiGrammarAddSlice(copy, from->dict, from->name, static_cast<short>(from->count));
    GrammarCopySliceFields(to, from);
  }
  // All slices exist by now, so the call below only finds the copy of each target. The links then
  // point into the new grammar, not into the source.
  for (long i = 0; i < g->count; ++i) {
    const BiGSlice* from = g->slices[i];
    BiGSlice* to = copy->slices[i];
    for (long j = 0; j < from->count; ++j) {
      const BiGSlice* target = from->next[j];
      BiGSlice* copied =
          BiGrammarAddSlice(copy, target->dict, target->name, static_cast<short>(target->count));
      if (to->count >= to->capacity) break;
      to->next[to->count] = copied;
      to->costs[to->count] = from->costs[j];
      ++to->count;
    }
  }
  return holder.Release();
}

// Rescales the start probabilities so that the chosen slices share `weight` and the others share
// the rest. The indices in `chosen` must ascend: with {3, 1} slice 1 is passed before 3 is matched
// and is never marked. A mismatch is only traced, and the work goes on.
BiGrammar* BiGrammarModifyContext(const BiGrammar* g, long n, const long* chosen, int weight) {
  BiGrammar* copy = BiGrammarClone(g);
  GrammarHolder owner(copy);
  const long count = copy->count;
  auto* probabilities =
      static_cast<long*>(TesAllocate((count > 0 ? count : 1) * static_cast<long>(sizeof(long))));
  TesOwnedBlock probabilitiesGuard(probabilities);
  auto* isChosen = static_cast<uint8_t*>(TesAllocate(count > 0 ? count : 1));
  TesOwnedBlock chosenGuard(isChosen);
  long matches = 0;
  long inside = 0;
  long outside = 0;
  for (long i = 0; i < count; ++i) {
    probabilities[i] = ArProbDecode(copy->slices[i]->start_cost);
    isChosen[i] = matches < n && chosen[matches] == i ? 1 : 0;
    if (isChosen[i] != 0) {
      ++matches;
      inside += probabilities[i];
    } else {
      outside += probabilities[i];
    }
  }
  if (matches != n) {
    char text[128];
    std::snprintf(text, sizeof(text),
                  "numSliceMatches (%ld) != requested numSlices (%ld) in BiGrammarModifyContext", matches, n);
    TraceTessaly("tessaly: %s\n", text);
  }
  // For example, chosen probabilities of 0.2 and 0.3 with weight 0.8 give a factor of 0.8 / 0.5 =
  // 1.6, so they become 0.32 and 0.48 and keep their ratio.
  Fixed kInside = FixedDivide(weight, static_cast<Fixed>(inside));
  Fixed kOutside = FixedDivide(kTesCertain - weight, static_cast<Fixed>(outside));
  long smallest = kTesImpossibleCost;
  for (long i = 0; i < count; ++i) {
    Fixed p = FixedMultiply(static_cast<Fixed>(probabilities[i]), isChosen[i] != 0 ? kInside : kOutside);
    long cost = ArProbEncode(p);
    copy->slices[i]->start_cost = static_cast<uint16_t>(cost);
    if (cost < smallest) smallest = cost;
  }
  // Shifts the costs so that the likeliest slice starts at 0: 500, 300 and impossible become 200,
  // 0 and impossible. Impossible costs are left out, since subtracting would make them look
  // reachable.
  for (long i = 0; i < count; ++i)
    if (copy->slices[i]->start_cost < kTesImpossibleCost)
      copy->slices[i]->start_cost = static_cast<uint16_t>(copy->slices[i]->start_cost - smallest);
  return owner.Release();
}

long TesEngineLayersAreReconstructed() {
  return 0;
}
