// The low-object block: a free list of 300 objects, 20 class lists and the work class's cursor. Every
// index from a caller is checked against the block; nothing is allocated after `LO_Create`.
#include "recognition/cursive-words/LowObjects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"

namespace low_objects_cpp {
namespace {

// An id's position in this table is the index of its record in `classes`, so the two must keep the
// same order. The ids have a gap after 800, which puts 1100 at index 8. Id 0 is absent, which lets
// `workClass` 0 stand for no work class.
constexpr int32_t kClassIds[kLowObjectClasses] = {100,  200,  300,  400,  500,  600,  700,  800,  1100, 1200,
                                                  1300, 1400, 1500, 1600, 1700, 1800, 1900, 2000, 2100, 2200};

int ClassIndex(int32_t id) {
  for (int k = 0; k < kLowObjectClasses; ++k)
    if (kClassIds[k] == id) return k;
  return -1;
}

// Walks the distinct chunks of elements first ... last: calls visit(ordinal from 1, chunk number) for
// each, the first element left out when it ends the chunk before; stops when visit answers true.
template <typename Visit>
long WalkChunks(const tag_wapx_type* apx, long first, long last, Visit visit) {
  // Chunk fields -3, 4, 4, -4, 5 give the visits (1, 4) and (2, 5) and the result 2. The sign is
  // dropped before the comparison, so -4 continues chunk 4. A visit that stops the walk is still
  // counted.
  if (apx == nullptr || first < 0 || last < first) return 0;
  long count = 0;
  int32_t previous = -1;
  for (long e = first; e <= last; ++e) {
    if (e == first && apx[e].chunk < 0) continue;
    int32_t c = std::abs(apx[e].chunk);
    if (c == previous) continue;
    previous = c;
    ++count;
    if (visit(count, c)) break;
  }
  return count;
}

}  // namespace
}  // namespace low_objects_cpp

using namespace low_objects_cpp;

LOBlock* LO_Create() {
  auto* lo = static_cast<LOBlock*>(HWRMemoryAlloc(sizeof(LOBlock)));
  if (lo == nullptr) return nullptr;
  auto* scratch = static_cast<uint8_t*>(HWRMemoryAlloc(kLowObjectScratch));
  if (scratch == nullptr) {
    HWRMemoryFree(lo);
    return nullptr;
  }
  std::memset(lo, 0, sizeof *lo);
  // The pointer is stored after the memset, which would wipe it; LO_Clear then carries it over its
  // own memset.
  lo->scratch = scratch;
  LO_Clear(lo);
  return lo;
}

int LO_Destroy(LOBlock* lo) {
  if (lo != nullptr) {
    HWRMemoryFree(lo->scratch);
    HWRMemoryFree(lo);
  }
  return 1;
}

int LO_Clear(LOBlock* lo) {
  if (lo == nullptr) return 1;
  uint8_t* scratch = lo->scratch;
  std::memset(lo, 0, sizeof *lo);
  lo->scratch = scratch;
  if (scratch != nullptr) std::memset(scratch, 0, kLowObjectScratch);
  // The free list starts in index order, 0 to 299, with -1 at both ends.
  for (int k = 0; k < kLowObjects; ++k) {
    lo->objects[k].prev = k - 1;
    lo->objects[k].next = k + 1 < kLowObjects ? k + 1 : -1;
  }
  lo->freeNum = kLowObjects;
  lo->freeHead = 0;
  lo->freeTail = kLowObjects - 1;
  lo->workClass = 0;
  return 1;
}

int32_t LO_GetWorkClassID(const LOBlock* lo) {
  return lo != nullptr ? lo->workClass : 0;
}

SLowObjectClass* ClassRecord(LOBlock* lo, int32_t id) {
  int k = ClassIndex(id);
  return lo == nullptr || k < 0 ? nullptr : &lo->classes[k];
}

int LO_SetWorkClass(LOBlock* lo, int32_t id) {
  // An unknown id, 0 included, returns 0 and leaves the current work class in place.
  SLowObjectClass* wanted = ClassRecord(lo, id);
  if (wanted == nullptr) return 0;
  if (lo->workClass == id) return 1;
  // `work` is a copy of the class's record, and all changes go to the copy. It must be written
  // back before another record is loaded, or the objects added and the cursor would be lost. Until
  // then the record in `classes` is out of date.
  if (SLowObjectClass* current = ClassRecord(lo, lo->workClass)) *current = lo->work;
  lo->work = *wanted;
  lo->workClass = id;
  return 1;
}

long LO_Add(LOBlock* lo, const tag_wapx_type* apx, int32_t cls, long first, long last, int32_t code,
            int32_t param) {
  if (lo == nullptr || lo->count >= kLowObjects || lo->freeNum <= 0 || ClassRecord(lo, cls) == nullptr)
    return -1;
  // The object is filed through `work`, so its class becomes the work class for the time of the
  // call and the caller's is restored at the end.
  int32_t saved = lo->workClass;
  LO_SetWorkClass(lo, cls);
  // Objects are taken from the head and none is put back, so after LO_Clear the indices run 0, 1,
  // 2 and so on. That is why LO_PickDirectInd can check an index against `count` alone.
  int32_t index = lo->freeHead;
  tag_LOWOBJ& obj = lo->objects[index];
  lo->freeHead = obj.next;
  if (lo->freeHead >= 0) lo->objects[lo->freeHead].prev = -1;
  --lo->freeNum;
  if (lo->freeNum == 0) lo->freeTail = -1;
  ++lo->count;
  obj = tag_LOWOBJ{};
  obj.cls = cls;
  obj.first = static_cast<int32_t>(first);
  obj.last = static_cast<int32_t>(last);
  obj.code = code;
  obj.param = param;
  // Without elements or with a bad range the object is still filed, with its points, box and
  // number of chunks at zero.
  if (apx != nullptr && first >= 0 && last >= first) {
    obj.firstPt = apx[first].ind;
    obj.lastPt = apx[last].ind;
    obj.left = obj.right = apx[first].x;
    obj.top = obj.bottom = apx[first].y;
    for (long e = first; e <= last; ++e) {
      obj.left = std::min(obj.left, apx[e].x);
      obj.right = std::max(obj.right, apx[e].x);
      obj.top = std::min(obj.top, apx[e].y);
      obj.bottom = std::max(obj.bottom, apx[e].y);
    }
    obj.nChunks = static_cast<uint8_t>(WalkChunks(apx, first, last, [](long, int32_t) { return false; }));
  }
  SLowObjectClass& list = lo->work;
  obj.prev = list.num > 0 ? list.last : -1;
  obj.next = -1;
  if (list.num > 0) {
    lo->objects[list.last].next = index;
  } else {
    list.first = index;
  }
  list.last = index;
  // The cursor moves to the new object. When its class is the one being walked, the next
  // LO_PickNext therefore finds the end of the list.
  list.cur = index;
  list.curOrd = list.num;
  ++list.num;
  if (saved != 0) {
    LO_SetWorkClass(lo, saved);
  } else {
    // No class was the work class before: the class keeps its record and none is current again.
    *ClassRecord(lo, cls) = lo->work;
    lo->work = SLowObjectClass{};
    lo->workClass = 0;
  }
  return index;
}

int LO_PickFirst(LOBlock* lo, tag_LOWOBJ** obj) {
  *obj = nullptr;
  if (lo == nullptr || lo->workClass == 0 || lo->work.num <= 0) return 0;
  lo->work.cur = lo->work.first;
  lo->work.curOrd = 0;
  *obj = &lo->objects[lo->work.cur];
  return 1;
}

int LO_PickNext(LOBlock* lo, tag_LOWOBJ** obj) {
  *obj = nullptr;
  if (lo == nullptr || lo->workClass == 0 || lo->work.num <= 0 || lo->work.cur < 0 ||
      lo->work.cur >= kLowObjects)
    return 0;
  // The cursor stays on the last object at the end, so further calls keep returning 0 until
  // LO_PickFirst restarts the walk.
  if (lo->work.cur == lo->work.last) return 0;
  int32_t next = lo->objects[lo->work.cur].next;
  if (next < 0 || next >= kLowObjects) return 0;
  lo->work.cur = next;
  ++lo->work.curOrd;
  *obj = &lo->objects[next];
  return 1;
}

int LO_PickDirectInd(LOBlock* lo, long i, tag_LOWOBJ** obj) {
  *obj = nullptr;
  if (lo == nullptr || i < 0 || i >= lo->count) return 0;
  *obj = &lo->objects[i];
  return 1;
}

long LO_HowManyChunks(const LOBlock*, const tag_LOWOBJ* obj) {
  return obj != nullptr ? obj->nChunks : 0;
}

long LO_GetRealChunkInd(const LOBlock*, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                        const tag_LOWOBJ* obj, long k) {
  if (obj == nullptr || chunks == nullptr || k < 1 || obj->last < obj->first) return -1;
  // This stays -1 when the object has fewer than k chunks.
  int32_t found = -1;
  WalkChunks(apx, obj->first, obj->last, [&](long ordinal, int32_t c) {
    if (ordinal < k) return false;
    found = c;
    return true;
  });
  // Chunk numbers start at 1, so chunk 5 is `chunks[4]`; 0 and numbers above `kMaxChunks` have no
  // entry.
  if (found <= 0 || found > kMaxChunks) return -1;
  return chunks[found - 1].ord;
}

bool LO_GetEndChunks(const LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                     const int32_t* realInd, const tag_LOWOBJ* obj, long* first, long* last, long* count) {
  *count = LO_HowManyChunks(lo, obj);
  // `count` is set even when the answer is false; `first` and `last` are written only on success.
  if (*count < 1 || realInd == nullptr) return false;
  long o1 = LO_GetRealChunkInd(lo, chunks, apx, obj, 1);
  long o2 = LO_GetRealChunkInd(lo, chunks, apx, obj, *count);
  if (o1 < 0 || o2 < 0) return false;
  *first = realInd[o1];
  *last = realInd[o2];
  return true;
}
