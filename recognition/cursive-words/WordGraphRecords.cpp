// The word graph's arrays and the answer record's big-endian fields. Nothing here throws; a graph whose
// arrays cannot be made keeps none.
#include "recognition/cursive-words/WordGraphRecords.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"

// Makes and frees the paired node and alias arrays of a word graph and gives access to the
// two-byte fields of an answer record. AllocRWGMem overwrites the graph's pointers without freeing
// them, so a graph that already holds arrays goes through FreeRWGMem first. Callers reach weight,
// id and attribute through the accessors, which keep the byte order in one place.
int AllocRWGMem(RWG_type* rwg, long size) {
  rwg->rws_mem = nullptr;
  rwg->ppd_mem = nullptr;
  if (size < 0) return 1;
  auto count = static_cast<unsigned long>(size) + 1;
  auto* nodes = static_cast<RWS_type*>(HWRMemoryAlloc(count * sizeof(RWS_type)));
  auto* aliases = static_cast<RWGAliasList*>(HWRMemoryAlloc(count * sizeof(RWGAliasList)));
  if (nodes == nullptr || aliases == nullptr) {
    HWRMemoryFree(nodes);
    HWRMemoryFree(aliases);
    return 1;
  }
  std::memset(nodes, 0, count * sizeof(RWS_type));
  std::memset(aliases, 0, count * sizeof(RWGAliasList));
  rwg->size = size;
  rwg->rws_mem = nodes;
  rwg->ppd_mem = aliases;
  return 0;
}

void FreeRWGMem(RWG_type* rwg) {
  if (rwg == nullptr) return;
  HWRMemoryFree(rwg->rws_mem);
  HWRMemoryFree(rwg->ppd_mem);
  rwg->rws_mem = nullptr;
  rwg->ppd_mem = nullptr;
}

long RecWordWeight(const rec_w_type* answer) {
  return ReadBig16(answer->weight);
}

void SetRecWordWeight(rec_w_type* answer, long weight) {
  WriteBig16(answer->weight, weight);
}

long RecWordDictionary(const rec_w_type* answer) {
  return ReadBig16(answer->dict_id);
}

void SetRecWordDictionary(rec_w_type* answer, long id) {
  WriteBig16(answer->dict_id, id);
}

long RecWordAttribute(const rec_w_type* answer) {
  // The cast makes the attribute unsigned: bytes FF FE read as 65534, not -2.
  return static_cast<uint16_t>(ReadBig16(answer->attr));
}

void SetRecWordAttribute(rec_w_type* answer, long attribute) {
  WriteBig16(answer->attr, attribute);
}

int CountRecWords(const rec_w_type answers[kRecWordsInList]) {
  int n = 0;
  // The index is tested first because a full list of 10 has no empty answer to stop at.
  while (n < kRecWordsInList && answers[n].word[0] != 0)
    ++n;
  return n;
}
