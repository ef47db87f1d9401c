// The word graph builders and readers. Alias lists never take more than 12 entries and their end mark;
// answers never more than 23 letters; every walk over the nodes stays inside the graph's size.
#include "recognition/cursive-words/WordGraph.h"

#include <algorithm>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/SymbolPenalties.h"
#include "recognition/cursive-words/VocabularySearch.h"

namespace word_graph_cpp {
namespace {

// Builds word graphs from the search's answers or from a given word, and reads a graph back into a
// ranked answer list. XrlvCreateRWG copies answer records into nodes and lays out each symbol
// alone, while GetCMPAliases writes one node per letter and leaves create_rwg_ppd to match whole
// letter runs. Both routes end in AliasesFromLayout. The node and alias arrays run in parallel by
// node index, so whatever moves a node moves its list. MakeAndCombRecWordsFromWordGraph reads the
// answers first, then reorders answers and graph by the same order, and cuts the list last.
constexpr int kMaxGraphAnswers = 5;
constexpr int kMaxRuns = 10;
// Symbols past the 24th of a run are stepped over without being matched, so their nodes keep an
// empty alias list.
constexpr int kMaxRunLetters = 24;

// The dictionary id of an answer that is one dictionary word, or -3.
long AnswerDictionary(const xrlv_var_data_type& r, long length, xrlv_data_type* xrlv) {
  if (r.word_len != r.len || !IsDictionarySource(r.source) || length == 0) return kRWSNoDictionary;
  lex_data_type lex = xrlv->lex;
  lex.source = r.source;
  lex.reverse = 0;
  if (r.source != kSourceLexical) lex.voc_filter = kSourceVocabulary;
  std::memset(lex.word, 0, sizeof lex.word);
  // Stopping at kLexWordSize - 1 leaves the last zeroed byte as the end mark the lookup reads up
  // to.
  for (long k = 0; k < length && k < kLexWordSize - 1; ++k)
    lex.word[k] = r.word[k];
  long id = 0;
  long attribute = 0;
  if (GetWordAttributeAndID(&lex, &id, &attribute) == 0) return id;
  // A second lookup with a small first letter finds words stored that way: "House" is tried as
  // written, then as "house". Only the first letter changes.
  lex.word[0] = static_cast<uint8_t>(ToLower(lex.word[0]));
  if (GetWordAttributeAndID(&lex, &id, &attribute) == 0) return id;
  return kRWSNoDictionary;
}

// A sub-word of xrs: the given elements copied, with a type-0 element after them.
struct SSubWord {
  xrd_el_type elements[kXrMaxElements + 1];
  // Its xrd pointer has to be set to this struct's own elements before use; a plain copy of the
  // struct would still point into the old one.
  xrdata_type data;
};

}  // namespace
}  // namespace word_graph_cpp

using namespace word_graph_cpp;

// Consecutive steps on the same element collapse into one entry, whose xr is the column of the
// first of them. Later steps of the element are only counted, to tell whether it was wide.
void AliasesFromLayout(const SXrcmLayoutLetter* letter, long offset, RWGAliasList* list) {
  std::memset(list, 0, sizeof *list);
  int entries = 0;
  long previousElement = -1;
  long previousSteps = 0;
  long stepsOfElement = 0;
  uint8_t previousType = kAliasSkipped;
  for (int s = 0; s < letter->steps; ++s) {
    const SXrcmLayoutStep& step = letter->step[s];
    if (step.element == previousElement) {
      ++stepsOfElement;
      continue;
    }
    previousSteps = stepsOfElement;
    stepsOfElement = 1;
    previousElement = step.element;
    // A step that is neither matched nor an element skip takes over the type of the entry before
    // it; at the very start that is kAliasSkipped.
    uint8_t type = previousType;
    if (step.code == kStepMatched) {
      type = kAliasMatched;
    } else if (step.code == kStepElementSkipped) {
      // An element with 3 steps followed by a skipped one gives kAliasSkippedAfterWide; had it
      // taken a single step, the skipped one would be kAliasSkipped.
      type = previousSteps > 1 ? kAliasSkippedAfterWide : kAliasSkipped;
    }
    previousType = type;
    if (entries == kAliasEntries) continue;  // the end mark keeps the 13th slot
    list->entry[entries].xr = static_cast<uint8_t>(std::clamp<long>(step.column + offset, 0, 255));
    list->entry[entries].type = type;
    ++entries;
  }
}

int XrlvGetSymAliases(int symbol, int* variant, long first_xr, long end_xr, RWGAliasList* list,
                      const xrdata_type* xrd, rc_type* rc) {
  std::memset(list, 0, sizeof *list);
  long length = end_xr - first_xr;
  // Element first_xr - 1 is copied too, hence the lower bound of 1. With first_xr 5 and end_xr 8
  // the length is 3 and xrs 4 to 8 are copied, five elements if the trajectory reaches that far.
  if (xrd == nullptr || first_xr < 1 || length < 0 || first_xr + length >= xrd->len + 1) return 1;
  static SSubWord sub;  // not reentrant, as the search is not; kept off the stack
  long count = 0;
  for (long xr = first_xr - 1; xr <= first_xr + length && xr < xrd->len; ++xr)
    sub.elements[count++] = xrd->xrd[xr];
  sub.elements[count] = xrd_el_type{};
  sub.data.len = count;
  sub.data.size = count + 1;
  sub.data.xrd = sub.elements;
  xrcm_type* xrcm = nullptr;
  if (xrmatr_alloc(rc, &sub.data, &xrcm) != 0) return 1;
  SetInpLineByValue(100, 0, 3, xrcm);
  // Variant 2 gives 0xFFFB, all bits set but bit 2; variant 15 gives 0, which leaves the choice of
  // variant to the count.
  xrcm->word_masks[0] = *variant == kRWSCapitalVariant ? 0 : static_cast<uint16_t>(~(1u << (*variant & 15)));
  xrcm->end_column = length;
  const uint8_t word[2] = {static_cast<uint8_t>(symbol), 0};
  uint32_t mode = (xrcm->flags | kXrcmSearch | kXrcmTrace) & ~kXrcmRestrict;
  int result = CountWord(word, kWordFirstAsWritten, mode, xrcm);
  if (result == 0 && xrcm->layout != nullptr) {
    // Column 0 of the sub-word is xr first_xr - 1, so that is the offset back: with first_xr 5,
    // column 3 is xr 7.
    AliasesFromLayout(xrcm->layout->letter[0], first_xr - 1, list);
    // Only a request for any variant is answered with the one found. If the value is not below
    // kMaxVariants the caller's 15 stays.
    if (*variant == kRWSCapitalVariant && length >= 1 && xrcm->best_variant[length - 1] < kMaxVariants)
      *variant = xrcm->best_variant[length - 1];
  } else {
    // A count that succeeds but leaves no layout is also reported as a failure, since there is
    // nothing to read aliases from.
    result = 1;
  }
  xrmatr_dealloc(&xrcm);
  return result;
}

int XrlvGetRwgSymAliases(long node, RWG_type* rwg, xrlv_data_type* xrlv) {
  if (node < 0 || node >= rwg->size || rwg->ppd_mem == nullptr) return 1;
  RWS_type& rws = rwg->rws_mem[node];
  // An earlier node of the same symbol over the same xrs gives its own list and variant.
  for (long earlier = 0; earlier < node; ++earlier) {
    const RWS_type& other = rwg->rws_mem[earlier];
    // The variant takes no part in the comparison, and the earlier node's replaces this one's. The
    // copy relies on nodes being handled in ascending order, so that the earlier list is already
    // filled.
    if (other.type == kRWSSymbol && other.sym == rws.sym && other.xrd_beg == rws.xrd_beg &&
        other.xrd_len == rws.xrd_len) {
      rwg->ppd_mem[node] = rwg->ppd_mem[earlier];
      rws.nvar = other.nvar;
      return 0;
    }
  }
  if (rws.xrd_len == 0) return 0;  // a word space: an empty list
  int variant = rws.nvar;
  if (XrlvGetSymAliases(rws.sym, &variant, rws.xrd_beg, rws.xrd_beg + rws.xrd_len, &rwg->ppd_mem[node],
                        xrlv->xrd, xrlv->rc) != 0)
    return 1;
  rws.nvar = static_cast<uint8_t>(variant);
  return 0;
}

int XrlvCreateRWG(RWG_type* rwg, xrlv_data_type* xrlv) {
  rc_type* rc = xrlv->rc;
  if (xrlv->answer_count == 0) return 1;
  long top = xrlv->answers[0].weight;
  // Answer weights are ten times finer than the two settings. With a top weight of 850, a minimum
  // of 30 and a distance of 20, the threshold is max(300, 650) = 650.
  long threshold = std::max(RCSignedField(rc, kRCMinAnswerWeight) * 10,
                            top - RCSignedField(rc, kRCMaxAnswerDistance) * 10);
  long chosen[kMaxGraphAnswers];
  long lengths[kMaxGraphAnswers];
  long ids[kMaxGraphAnswers];
  long n = 0;
  long total = 0;
  for (long k = 0; k < xrlv->answer_count && n < kMaxGraphAnswers; ++k) {
    const SXrlvAnswer& answer = xrlv->answers[k];
    if (answer.weight == 0) continue;
    // The first weight under the threshold ends the choice, which relies on the answers coming in
    // descending weight. Zero weights are passed over before this test and do not end it.
    if (answer.weight < threshold) break;
    const xrlv_var_data_type& r = xrlv->answer_records[answer.index];
    long length = std::min<long>(r.len, kRecWordLength);
    // One trailing space is dropped before the dictionary lookup and the node count, so both see
    // the same length.
    if (length > 0 && r.word[length - 1] == ' ') --length;
    chosen[n] = k;
    lengths[n] = length;
    ids[n] = AnswerDictionary(r, length, xrlv);
    total += length;
    ++n;
  }
  if (n == 0) return 1;
  // A lone answer is stored as bare symbols. Several need a begin node and one closing node each:
  // answers of 3 and 4 letters take 7 + 2 + 1 = 10 nodes.
  long size = n == 1 ? total : total + n + 1;
  rwg->type = kRWGList;
  if (AllocRWGMem(rwg, size) != 0) return 1;
  long node = 0;
  if (n > 1) rwg->rws_mem[node++].type = kRWSBegin;
  for (long a = 0; a < n; ++a) {
    const SXrlvAnswer& answer = xrlv->answers[chosen[a]];
    const xrlv_var_data_type& r = xrlv->answer_records[answer.index];
    long location = 0;
    for (long j = 0; j < lengths[a]; ++j) {
      RWS_type& rws = rwg->rws_mem[node];
      // The low four bits of a span byte are the number of locations the letter covers and the
      // high four its variant: 0x23 is variant 2 over 3 locations. Location runs on from letter to
      // letter, so each letter starts where the last one ended.
      long span = r.sym_spans[j] & 15;
      long begin = std::min<long>(location, xrlv->nloc - 1);
      long end = std::min<long>(location + span, xrlv->nloc - 1);
      location += span;
      rws.sym = r.word[j];
      rws.realsym = r.word[j];
      rws.type = kRWSSymbol;
      rws.nvar = static_cast<uint8_t>(r.sym_spans[j] >> 4);
      // The range starts just after the xr of the begin location: loc_xr values 4 and 7 give
      // xrd_beg 5 and xrd_len 3, which is xrs 5 to 7. Equal values give a node of no xrs.
      rws.xrd_beg = static_cast<uint8_t>(xrlv->loc_xr[begin] + 1);
      rws.xrd_len = static_cast<uint8_t>(xrlv->loc_xr[end] - xrlv->loc_xr[begin]);
      rws.weight = static_cast<uint8_t>(std::min<long>(answer.weight / 10, 100));
      rws.d_penalty = static_cast<uint8_t>(answer.flag);
      rws.sym_weight = r.sym_weights[j];
      rws.dict_id = static_cast<int8_t>(ids[a] & 0xFF);
      rws.word_beg = 1;
      // Symbol, variant and range must be set before this call, which reads them and may replace
      // the variant. Its result is not checked, so one symbol without a layout does not cost the
      // whole graph.
      XrlvGetRwgSymAliases(node, rwg, xrlv);
      ++node;
    }
    if (n > 1) rwg->rws_mem[node++].type = a == n - 1 ? kRWSEnd : kRWSDivider;
  }
  return 0;
}

int create_rwg_ppd(xrcm_type* given, rc_type* rc, const xrdata_type* xrd, RWG_type* rwg) {
  // A graph that already has alias lists is refused, so a caller coming from AllocRWGMem has to
  // free those first.
  if (rwg->rws_mem == nullptr || rwg->ppd_mem != nullptr || xrd == nullptr || xrd->len < 3 || rwg->size <= 0)
    return 1;
  auto count = static_cast<unsigned long>(rwg->size) + 1;
  rwg->ppd_mem = static_cast<RWGAliasList*>(HWRMemoryAlloc(count * sizeof(RWGAliasList)));
  if (rwg->ppd_mem == nullptr) return 1;
  std::memset(rwg->ppd_mem, 0, count * sizeof(RWGAliasList));
  // The setting at 30 is changed during the walk and put back after it. Failures inside the loops
  // only set result, so they still reach the restoring line.
  uint16_t symbolFlags = RCGetH(rc, 30);
  if (rwg->type == kRWGColumns) RCSetH(rc, 30, 5);
  int result = 0;
  static SSubWord sub;
  long node = 0;
  long partIndex = 0;
  while (node < rwg->size && result == 0) {
    // One word part: the nodes up to the next change of the part's first xr among symbol nodes.
    long partFirst = std::max<long>(rwg->rws_mem[node].word_beg, 1);
    long partEnd = node;
    // Nodes that are not symbols stay in the current part whatever their word_beg. The part's
    // opening node always passes this test, so partEnd moves on and the outer loop ends.
    while (partEnd < rwg->size && (rwg->rws_mem[partEnd].type != kRWSSymbol ||
                                   std::max<long>(rwg->rws_mem[partEnd].word_beg, 1) == partFirst))
      ++partEnd;
    long nextFirst = xrd->len;
    if (partEnd < rwg->size) nextFirst = std::max<long>(rwg->rws_mem[partEnd].word_beg, 1);
    // If the first nodes have word_beg 1 and a later symbol has 9, the first part covers xrs 1 to
    // 8 and the next starts at 9. The last part runs to the final xr.
    long partLast = std::min<long>(nextFirst, xrd->len) - 1;
    long n = 0;
    sub.elements[n++] = xrd->xrd[0];
    for (long xr = partFirst; xr <= partLast && n < kXrMaxElements; ++xr)
      sub.elements[n++] = xrd->xrd[xr];
    uint8_t lastType = xrd->xrd[partLast].type;
    // Element 0 opens every part, and it is also added at the end when the part's last xr is not
    // of type 1 to 5 and there is room.
    if (!(lastType >= 1 && lastType <= 5) && n < kXrMaxElements) sub.elements[n++] = xrd->xrd[0];
    sub.elements[n] = xrd_el_type{};
    sub.data.len = n;
    sub.data.size = n + 1;
    sub.data.xrd = sub.elements;
    if (partIndex > 0) {
      // Parts after the first use bits 2 and 3 of the setting in place of bits 0 and 1: 0x08
      // becomes 0x0A. A graph of columns keeps 5 throughout.
      uint16_t inner = static_cast<uint16_t>((symbolFlags & ~3u) | ((symbolFlags >> 2) & 3));
      RCSetH(rc, 30, rwg->type == kRWGColumns ? 5 : inner);
    }
    // Column 1 of the sub-word is xr partFirst, because column 0 holds the opening element.
    long offset = partFirst - 1;
    long k = node;
    if (k < partEnd && rwg->rws_mem[k].type == kRWSBegin) ++k;
    int runs = 0;
    while (k < partEnd && result == 0 && runs < kMaxRuns) {
      long runStart = k;
      uint8_t letters[kMaxRunLetters + 1] = {};
      long length = 0;
      while (k < partEnd && rwg->rws_mem[k].type == kRWSSymbol) {
        if (length < kMaxRunLetters) letters[length++] = rwg->rws_mem[k].sym;
        ++k;
      }
      if (length > 0) {
        xrcm_type* xrcm = nullptr;
        (void)given;  // each part is matched over its own xrs
        if (xrmatr_alloc(rc, &sub.data, &xrcm) != 0) {
          result = 1;
          break;
        }
        SetInitialLine(4, xrcm);
        if (CountWord(letters, RCGetH(rc, 30), xrcm->flags | kXrcmTrace, xrcm) != 0 ||
            xrcm->layout == nullptr) {
          result = 1;
        } else {
          // A run holds symbol nodes only, so layout letter j belongs to node runStart + j.
          for (long j = 0; j < length; ++j) {
            RWS_type& rws = rwg->rws_mem[runStart + j];
            const SXrcmLayoutLetter* letter = xrcm->layout->letter[j];
            rws.nvar = letter->variant;
            rws.realsym = letter->symbol;
            rws.sym_weight = static_cast<int8_t>(std::clamp<int>(xrcm->letter_weights[j], -128, 127));
            AliasesFromLayout(letter, offset, &rwg->ppd_mem[runStart + j]);
            const RWGAliasList& aliases = rwg->ppd_mem[runStart + j];
            long begin = partFirst;
            // The part's first letter starts at the part's first xr. Later letters start at their
            // first entry that is not kAliasSkipped, or at entry 0 if there is none: xrs 5
            // skipped, 6 matched and 8 matched give begin 6, end 8 and length 3.
            if (j > 0) {
              begin = aliases.entry[0].xr;
              for (int e = 0; e < kAliasEntries && aliases.entry[e].type != kAliasEnd; ++e) {
                if (aliases.entry[e].type != kAliasSkipped) {
                  begin = aliases.entry[e].xr;
                  break;
                }
              }
            }
            // Starting one below begin makes the length 0 when the alias list is empty.
            long end = begin - 1;
            for (int e = 0; e < kAliasEntries && aliases.entry[e].type != kAliasEnd; ++e)
              end = aliases.entry[e].xr;
            rws.xrd_beg = static_cast<uint8_t>(begin);
            rws.xrd_len = static_cast<uint8_t>(std::max<long>(end - begin + 1, 0));
          }
        }
        xrmatr_dealloc(&xrcm);
        ++runs;
      }
      while (k < partEnd && rwg->rws_mem[k].type != kRWSSymbol)
        ++k;
    }
    node = partEnd;
    ++partIndex;
  }
  RCSetH(rc, 30, symbolFlags);
  // On failure the alias lists are dropped as a whole, but variants and ranges already written to
  // the nodes stay.
  if (result != 0) {
    HWRMemoryFree(rwg->ppd_mem);
    rwg->ppd_mem = nullptr;
  }
  return result;
}

int GetCMPAliases(const xrdata_type* xrd, RWG_type* rwg, const char* word, rc_type* rc) {
  long length = static_cast<long>(std::strlen(word));
  if (length == 0) return 1;
  rwg->type = kRWGList;
  if (AllocRWGMem(rwg, length) != 0) return 1;
  // AllocRWGMem made alias lists as well, and create_rwg_ppd accepts only a graph without them, so
  // they are given back here and made anew there.
  HWRMemoryFree(rwg->ppd_mem);
  rwg->ppd_mem = nullptr;
  for (long k = 0; k < length; ++k) {
    RWS_type& rws = rwg->rws_mem[k];
    rws.type = kRWSSymbol;
    rws.sym = static_cast<uint8_t>(word[k]);
    rws.realsym = rws.sym;
    rws.weight = 100;
    rws.word_beg = 1;
  }
  if (create_rwg_ppd(nullptr, rc, xrd, rwg) != 0 || rwg->ppd_mem == nullptr) {
    FreeRWGMem(rwg);
    return 1;
  }
  return 0;
}

int MakeRecWordsFromWordGraph(const RWG_type* rwg, rec_w_type* answers, long norm) {
  if (rwg == nullptr || answers == nullptr || (rwg->type != kRWGList && rwg->type != kRWGEvaluated)) return 1;
  std::memset(&answers[0], 0, sizeof answers[0]);
  SetRecWordDictionary(&answers[0], -1);
  long current = 0;
  long letters = 0;
  long sum = 0;
  long penalty = 0;
  long bonus = 0;
  // Turns the letter sum into a weight on a scale of 1000. With sum 150, penalty 12, no bonus and
  // norm 190 the weight is 138000 / 190 = 726. With norm 0 the node weight set at the first letter
  // stands.
  auto close = [&]() {
    if (norm != 0 && letters > 0)
      SetRecWordWeight(&answers[current], (sum - penalty) * 1000 / norm + bonus * 10);
  };
  for (long k = 0; k < rwg->size && current < kRecWordsInList; ++k) {
    const RWS_type& node = rwg->rws_mem[k];
    if (node.type == kRWSSymbol) {
      rec_w_type& answer = answers[current];
      if (letters == 0) {
        if (current + 1 < kRecWordsInList) answers[current + 1].word[0] = 0;
        SetRecWordWeight(&answer, node.weight);
        answer.attr[0] = 0;
        answer.attr[1] = node.attr;
        penalty = node.d_penalty;
        bonus = node.bonus;
        sum = 0;
      }
      // Letters past the 23rd are not stored but still add to the sum.
      if (letters < kRecWordLength) {
        answer.word[letters] = node.sym;
        answer.word[letters + 1] = 0;
        answer.linp[letters] = 0;
      }
      ++letters;
      // Every letter overwrites the id, so the answer ends with that of its last letter.
      SetRecWordDictionary(&answer, node.dict_id);
      sum += node.sym_weight - node.ppd_penalty - node.ppd_penalty2;
    } else if (node.type == kRWSEnd || node.type == kRWSDivider) {
      close();
      // An alternative without letters uses up no answer slot.
      if (letters > 0) ++current;
      letters = 0;
      if (current < kRecWordsInList) answers[current].word[0] = 0;
    }
  }
  // A list of one answer has no closing node, so its weight is set here. After a closing node
  // letters is 0 and this does nothing.
  if (current < kRecWordsInList) close();
  return 0;
}

// Walks the nodes by the same counting as MakeRecWordsFromWordGraph, so the answer indexes agree.
// It has to run after that function, which clears linp, and before the answers are sorted.
int fill_RW_aliases(rec_w_type* answers, const RWG_type* rwg) {
  if (rwg->type != kRWGList && rwg->type != kRWGEvaluated) return 0;
  long current = 0;
  long letters = 0;
  for (long k = 0; k < rwg->size && current < kRecWordsInList; ++k) {
    const RWS_type& node = rwg->rws_mem[k];
    if (node.type == kRWSSymbol) {
      if (letters < kRecWordLength + 1) {
        bool changed = node.sym != node.realsym;
        answers[current].nvar[letters] = static_cast<uint8_t>(node.nvar + (changed ? kRecCaseChanged : 0));
        bool caseOnly = !changed || ToLower(node.sym) == ToLower(node.realsym);
        // A letter that differs from the one read by more than case gets 0 xrs; "A" read as "a"
        // keeps its count.
        answers[current].linp[letters] = caseOnly ? node.xrd_len : 0;
      }
      ++letters;
    } else if ((node.type == kRWSEnd || node.type == kRWSDivider) && letters > 0) {
      ++current;
      letters = 0;
    }
  }
  return 0;
}

int SortGraph(const int order[kRecWordsInList], RWG_type* rwg) {
  if (rwg->rws_mem == nullptr || rwg->size < 2) return 0;
  // The answers' node ranges, each closed by a divider or the end node.
  long starts[kRecWordsInList];
  long ends[kRecWordsInList];
  long n = 0;
  // Node 0 is taken to be the begin node and stays in place, so the first answer starts at 1.
  long start = 1;
  for (long k = 1; k < rwg->size && n < kRecWordsInList; ++k) {
    uint8_t type = rwg->rws_mem[k].type;
    if (type == kRWSDivider || type == kRWSEnd) {
      starts[n] = start;
      ends[n] = k;
      ++n;
      start = k + 1;
    }
  }
  if (n == 0) return 0;
  auto count = static_cast<size_t>(rwg->size) + 1;
  auto* nodes = static_cast<RWS_type*>(HWRMemoryAlloc(count * sizeof(RWS_type)));
  auto* aliases = static_cast<RWGAliasList*>(
      rwg->ppd_mem != nullptr ? HWRMemoryAlloc(count * sizeof(RWGAliasList)) : nullptr);
  if (nodes == nullptr || (rwg->ppd_mem != nullptr && aliases == nullptr)) {
    HWRMemoryFree(nodes);
    HWRMemoryFree(aliases);
    return 1;
  }
  std::memset(nodes, 0, count * sizeof(RWS_type));
  if (aliases != nullptr) std::memset(aliases, 0, count * sizeof(RWGAliasList));
  long at = 0;
  nodes[at] = rwg->rws_mem[0];
  if (aliases != nullptr) aliases[at] = rwg->ppd_mem[0];
  ++at;
  for (long k = 0; k < n; ++k) {
    // order[k] names the old answer that moves to place k; an index outside the found answers
    // leaves place k as it was.
    long which = order[k] >= 0 && order[k] < n ? order[k] : k;
    for (long j = starts[which]; j < ends[which]; ++j) {
      nodes[at] = rwg->rws_mem[j];
      if (aliases != nullptr) aliases[at] = rwg->ppd_mem[j];
      ++at;
    }
    nodes[at] = RWS_type{};
    nodes[at].type = kRWSDivider;
    ++at;
  }
  // The last divider is the old last node.
  nodes[at - 1] = rwg->rws_mem[ends[n - 1]];
  if (aliases != nullptr) aliases[at - 1] = rwg->ppd_mem[ends[n - 1]];
  for (long k = at; k < static_cast<long>(count); ++k)
    nodes[k] = rwg->rws_mem[k];
  // The old arrays go only once the new ones are complete. Pointers to nodes or alias lists taken
  // before this call no longer hold.
  HWRMemoryFree(rwg->rws_mem);
  HWRMemoryFree(rwg->ppd_mem);
  rwg->rws_mem = nodes;
  rwg->ppd_mem = aliases;
  return 0;
}

int MakeAndCombRecWordsFromWordGraph(RWG_type* rwg, rc_type* rc, const xrdata_type* xrd,
                                     rec_w_type* answers) {
  bool made = false;
  long norm = 0;
  if (rwg->type == kRWGList || rwg->type == kRWGEvaluated) {
    // The norm is ten per xr after the first: 20 xrs give 190.
    norm = std::max<long>(0, static_cast<long>(xrd->len) * 10 - 10);
    MakeRecWordsFromWordGraph(rwg, answers, norm);
    fill_RW_aliases(answers, rwg);
    made = true;
  }
  int count = CountRecWords(answers);
  int order[kRecWordsInList];
  for (int k = 0; k < kRecWordsInList; ++k)
    order[k] = k;
  // The sort is stable, so answers of equal weight keep their graph order. Places from count on
  // keep their own index.
  std::stable_sort(order, order + count, [answers](int a, int b) {
    return RecWordWeight(&answers[a]) > RecWordWeight(&answers[b]);
  });
  rec_w_type sorted[kRecWordsInList];
  for (int k = 0; k < count; ++k)
    sorted[k] = answers[order[k]];
  for (int k = 0; k < count; ++k)
    answers[k] = sorted[k];
  SortGraph(order, rwg);
  if (made && norm >= 1 && answers[0].word[0] != 0) {
    for (int k = 0; k < count; ++k) {
      long w = RecWordWeight(&answers[k]);
      // Brings the scale of 1000 down to 0-100: 726 becomes 72, and values beyond either end are
      // held at 0 or 100.
      SetRecWordWeight(&answers[k], w <= -10 ? 0 : w >= 1010 ? 100 : w / 10);
    }
  }
  long first = RecWordWeight(&answers[0]);
  long distance = RCSignedField(rc, kRCMaxAnswerDistance);
  long minimum = RCSignedField(rc, kRCMinAnswerWeight);
  for (int k = 0; k < kRecWordsInList; ++k) {
    if (answers[k].word[0] == 0) {
      SetRecWordWeight(&answers[k], 0);
      break;
    }
    long w = RecWordWeight(&answers[k]);
    // The list is in descending order, so the first answer that fails ends it. With a first weight
    // of 72, a distance of 20 and a minimum of 30, 52 stays and 51 is cut. A first answer under
    // the minimum leaves the list empty; the graph keeps its nodes either way.
    if (w < first - distance || w < minimum) {
      answers[k].word[0] = 0;
      SetRecWordWeight(&answers[k], 0);
      break;
    }
  }
  return 0;
}
