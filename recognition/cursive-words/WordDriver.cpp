/*
 * Takes one word descriptor's trace through recognition and hands the answers, split record,
 * learning handle and result code back to the descriptor. GCTryToRecognize sets the order: trace
 * and base line go into the control block, the data are locked, the number recognizer looks at the
 * ink, and then the trajectory and search stages run through gStages. The control block is the
 * state these steps share, so the pointers lent to it and the search flags changed in it are put
 * back before the driver returns. RcHandlesType carries what locking replaced from the lock call
 * to the unlock call. FindBaseline stands apart: it runs the trajectory analysis on a control
 * block of its own to estimate a writing line for a list of strokes.
 */
#include "recognition/cursive-words/WordDriver.h"

#include <cstdio>
#include <cstring>

#include "base/BigEndian.h"
#include "base/FixedMath.h"
#include "graphics/Rectangles.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/NumberAnswers.h"
#include "recognition/cursive-words/NumberPipeline.h"
#include "recognition/cursive-words/OrthoLearning.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Strokes.h"

namespace {

constexpr unsigned long kRCInkBoxOffset = 216;

// GCTryToRecognize calls its two stages through this table. FindBaseline calls low_level directly,
// so a replacement set here does not reach it.
SWordDriverStages gStages = {low_level, xrw_algs};

// The range starts at 1, so a zeroed element, whose type is 0, does not count as a break.
bool IsBreakType(uint8_t type, uint8_t highest) {
  return type >= 1 && type <= highest;
}

// Turns the split certainty into one of five marks, the lowest for the surest split. Each lower
// bound belongs to its band: 30 gives 10, 29 and -30 give 11, -31 gives 12 and -71 gives 13.
uint8_t GapMark(long sure) {
  if (sure >= 70) return 9;
  if (sure >= 30) return 10;
  if (sure >= -30) return 11;
  if (sure >= -70) return 12;
  return 13;
}

long Abs(long v) {
  return v < 0 ? -v : v;
}

void TraceElements(const xrdata_type& xrdata) {
  std::fprintf(stderr, "[cursive] low_level: %ld xrs:", static_cast<long>(xrdata.len));
  for (long i = 0; i < xrdata.len; ++i)
    std::fprintf(stderr, " %02x/%d", xrdata.xrd[i].type, xrdata.xrd[i].height);
  std::fputc('\n', stderr);
}

// A graph without symbol memory prints its size and no symbols, because the loop tests the pointer
// on each pass.
void TraceGraph(const RWG_type& graph) {
  std::fprintf(stderr, "[cursive] xrw_algs: graph of %ld symbols:", graph.size);
  for (long i = 0; i < graph.size && graph.rws_mem != nullptr; ++i) {
    const RWS_type& node = graph.rws_mem[i];
    if (node.type == kRWSDivider) {
      std::fputs(" | ", stderr);
    } else if (node.type == kRWSSymbol) {
      std::fputc(node.sym, stderr);
    }
  }
  std::fputc('\n', stderr);
}

void TraceAnswers(rc_type* rc, const rec_w_type* answers) {
  std::fputs("[cursive] answers:", stderr);
  for (long i = 0; i < kRecWordsInList && answers[i].word[0] != 0; ++i)
    std::fprintf(stderr, " \"%s\"/%ld", reinterpret_cast<const char*>(answers[i].word),
                 RecWordWeight(&answers[i]));
  int vocabularies = 0;
  for (void* voc : rc->voc)
    if (voc != nullptr) ++vocabularies;
  std::fprintf(stderr, " (rc +0x08 %04x, +0x1e %04x, +0xb2 %04x; %d vocabularies)\n",
               RCGetH(rc, kRCSearchFlags), RCGetH(rc, 30), RCGetH(rc, kRCLearnHandleFlags), vocabularies);
}

// The letters' trace pieces for the orthographic learn array.
int LinkLetterPieces(xrd_el_type* xrs, int first, int last, short* count, Part_of_letter* parts) {
  return connect_trajectory_and_letter(xrs, first, last, count, parts);
}

// With no data or a size of zero or less, nothing is added and the caller's last result stays as
// it was, so an empty chunk cannot hide the result of an earlier one.
int AddChunk(Handle* handle, uint32_t tag, const void* data, long size, int* last) {
  if (data == nullptr || size <= 0) return 0;
  *last = LHAddEntry(handle, tag, kLearnVersionTag, 0, data, size);
  return 1;
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call. Null brings back
// low_level and xrw_algs.
void SetWordDriverStagesForTesting(const SWordDriverStages* stages) {
  gStages = stages != nullptr ? *stages : SWordDriverStages{low_level, xrw_algs};
}

// ----- Base line -----

int GetInkBox(const PS_point_type* trace, long n, uint8_t out[8]) {
  // Clearing the box first makes both early returns leave a zero box, which SetRCB then reads back
  // as top 0 and bottom 0.
  std::memset(out, 0, 8);
  if (trace == nullptr || n < 3) return 1;
  long left = 32767;
  long top = 32767;
  long right = -32768;
  long bottom = -32768;
  for (long i = 0; i < n; ++i) {
    // A negative y marks a pen lift, not ink, so such a point must not stretch the box.
    if (trace[i].y < 0) continue;
    if (trace[i].x < left) left = trace[i].x;
    if (trace[i].x > right) right = trace[i].x;
    if (trace[i].y < top) top = trace[i].y;
    if (trace[i].y > bottom) bottom = trace[i].y;
  }
  // The limits start crossed over, so they are still crossed when the trace held nothing but pen
  // lifts.
  if (left > right) return 1;
  WriteBig16(out, left);
  WriteBig16(out + 2, top);
  WriteBig16(out + 4, right);
  WriteBig16(out + 6, bottom);
  return 0;
}

long GetAvePos(const PS_point_type* trace, long n) {
  if (trace == nullptr || n < 3) return 0;
  long sum = 0;
  long count = 0;
  for (long i = 0; i < n; ++i) {
    if (trace[i].y < 0) continue;
    sum += trace[i].y;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

// Picks a line height, a base line and a weight for each from up to three sources. A given line
// combines with the previous word's line or stands alone, the previous line serves when no line is
// given, and an area's line replaces whatever was chosen. With no source at all, the four values
// are zero.
void SetRCB(const RCB_inpdata_type* input, uint8_t* out) {
  GetInkBox(input->trace, input->n_points, out);
  long top = ReadBig16(out + 2);
  long bottom = ReadBig16(out + 6);
  uint16_t flags = input->flags;
  bool line = (flags & kRCBLineGiven) != 0;
  // kRCBNoPrevious overrules kRCBPreviousGiven when both bits are set.
  bool previous = (flags & kRCBPreviousGiven) != 0 && (flags & kRCBNoPrevious) == 0;
  bool noLineFlag = (flags & kRCBNoLineFlag) != 0;
  const int16_t* p = input->prev;
  long height = 0;
  long base = 0;
  long heightWeight = 0;
  long baseWeight = 0;
  // With both sources, the height and its weight come from the previous word. The base line does
  // too, unless kRCBNoLineFlag is set; then the given base is stored with weight 0.
  if (line && previous) {
    height = p[0];
    base = noLineFlag ? input->line_base : p[1];
    heightWeight = p[2];
    baseWeight = noLineFlag ? 0 : p[3];
  } else if (line) {
    height = input->line_height;
    base = input->line_base;
    heightWeight = 50;
    baseWeight = noLineFlag ? 0 : 50;
  } else if (previous) {
    height = p[0];
    base = p[1];
    heightWeight = p[2];
    // The previous base line keeps its weight only if the ink's average y lies within one line
    // height of that line's middle. With height 40 and base 200 the middle is 180: an average of
    // 215 is 35 away and keeps p[3], while 225 is 45 away and gives weight 0.
    long average = GetAvePos(input->trace, input->n_points);
    baseWeight = Abs(average - (p[1] - p[0] / 2)) <= p[0] ? p[3] : 0;
  }
  if ((flags & kRCBAreaGiven) != 0) {
    height = input->area_line_height;
    base = input->area_base_line;
    heightWeight = 100;
    baseWeight = 100;
    // Ink standing wholly above the area's line pulls the line up to it, by half a line at most.
    if (bottom > 0 && bottom - top > height / 2 && bottom < base) {
      // With height 40, base 200 and ink from 150 to 185, the limit is 180, so the base moves to
      // the ink's bottom at 185. Ink ending at 170 would move it no further than 180.
      long moved = base - height / 2;
      base = bottom > moved ? bottom : moved;
      // Lowers the height so that the upper line does not rise above the ink. In the case of base
      // 185 and height 40, the upper line at 145 is above the ink's top at 150, so the height
      // becomes 35.
      if (base - height < top) height -= top - (base - height);
    }
  }
  // Offsets 226-233 follow the ink box (216-223) after the field at 224.
  WriteBig16(out + 10, height);
  WriteBig16(out + 12, base);
  WriteBig16(out + 14, heightWeight);
  WriteBig16(out + 16, baseWeight);
}

// The point count must already be in the control block, because the estimate takes it from there
// and not from an argument.
long GCFillBaseLineParameters(long line_height, long line_base, long line_flag, long prev0, long prev1,
                              long prev2, long prev3, rc_type* rc, PS_point_type* trace) {
  if (rc == nullptr || trace == nullptr) return -1;
  RCB_inpdata_type input{};
  input.flags = kRCBNoLineFlag | kRCBNoPrevious;
  input.n_points = static_cast<int16_t>(RCGetH(rc, kRCPointCount));
  input.trace = trace;
  // The previous height decides whether the previous line is used at all; at zero or below, the
  // other three values are ignored.
  if (prev0 > 0) {
    input.prev[0] = static_cast<int16_t>(prev0);
    input.prev[1] = static_cast<int16_t>(prev1);
    input.prev[2] = static_cast<int16_t>(prev2);
    input.prev[3] = static_cast<int16_t>(prev3);
    // This assignment replaces the starting flags on purpose of effect: kRCBNoPrevious has to go,
    // or SetRCB would ignore the values just stored.
    input.flags = kRCBPreviousGiven | kRCBNoLineFlag;
  }
  if (line_height > 0) {
    input.line_height = static_cast<int16_t>(line_height);
    input.line_base = static_cast<int16_t>(line_base);
    input.flags |= kRCBLineGiven;
    // A zero line_flag lets the given base line count in SetRCB. Otherwise the base is passed on
    // but gets weight 0 there.
    if (line_flag == 0) input.flags &= static_cast<uint16_t>(~kRCBNoLineFlag);
  }
  if ((RCGetH(rc, kRCLowFlags) & kLowAreaBaseLine) != 0) {
    input.area_line_height = static_cast<int16_t>(RCGetH(rc, kRCAreaLineHeight));
    input.area_base_line = static_cast<int16_t>(RCGetH(rc, kRCAreaBaseLine));
    input.flags |= kRCBAreaGiven;
  }
  SetRCB(&input, RCByte(rc, kRCInkBoxOffset));
  return 0;
}

long GCWDFillBaseLineParameters(GCWordDescrType* d, rc_type* rc, PS_point_type* trace) {
  if (d == nullptr || rc == nullptr || trace == nullptr) return -1;
  long result =
      GCFillBaseLineParameters(d->line_height, d->base_y, d->new_line, d->prev_base_line[0],
                               d->prev_base_line[1], d->prev_base_line[2], d->prev_base_line[3], rc, trace);
  return result != 0 ? -1 : 0;
}

// ----- Multi-word marks -----

int SetMultiWordMarksWS(long gap_limit, xrdata_type* xrdata, rc_type* rc) {
  // Finds the break element that belongs to each proposed word split and writes the split's
  // certainty into its penalty. Candidates name a pen lift by number, so the lift is first located
  // in the trace and then matched to an element by position.
  if (xrdata == nullptr || xrdata->xrd == nullptr || rc == nullptr || rc->trace == nullptr) return 0;
  const auto* split = static_cast<const ws_word_info_type*>(rc->multiword_marks);
  long n = static_cast<int16_t>(RCGetH(rc, kRCPointCount));
  long count = xrdata->len;
  // The first and last elements are not considered for marks, so fewer than three elements leave
  // nothing to mark.
  if (split == nullptr || n < 2 || count < 3) return 0;
  const PS_point_type* trace = rc->trace;
  int marked = 0;
  for (int c = 0; c < kGCSplitCandidates; ++c) {
    long k = split->split_pos[c];
    long sure = split->split_sure[c];
    // Position 0 is an unused candidate. Splits surer than the limit, either way, get no mark:
    // with a limit of 40, a certainty of -35 is marked 12 and one of 60 is passed over.
    if (k == 0 || Abs(sure) > Abs(gap_limit)) continue;
    // The k-th pen lift after the trace's leading marker.
    long lift = -1;
    long lifts = 0;
    for (long p = 1; p < n; ++p) {
      if (trace[p].y >= 0) continue;
      if (++lifts == k) {
        lift = p;
        break;
      }
    }
    // A lift number beyond the end of the trace stops the whole loop, so the candidates after it
    // are not looked at either.
    if (lift < 0) break;
    // Walks back from the lift to the previous one to find the right edge of the stroke that ended
    // there. Point 0 is left out because it is the leading marker.
    long rightmost = -32768;
    for (long p = lift - 1; p > 0 && trace[p].y >= 0; --p)
      if (trace[p].x > rightmost) rightmost = trace[p].x;
    long found = -1;
    // A break matches if its box spans that right edge or if it begins at the stroke's last point.
    // The search does not stop at a match, so the last matching break gets the mark.
    for (long i = 1; i < count - 1; ++i) {
      const xrd_el_type& x = xrdata->xrd[i];
      if (!IsBreakType(x.type, 5)) continue;
      long left = ReadBig16(x.box);
      long right = ReadBig16(x.box + 4);
      if ((left <= rightmost && rightmost <= right) || ReadBig16(x.ibeg) == lift - 1) found = i;
    }
    if (found < 0) continue;
    xrdata->xrd[found].penalty = GapMark(sure);
    marked = 1;
  }
  return marked;
}

// Marks the breaks on both sides of a type 58 element, 6 before it and 8 after it. The driver
// calls this after SetMultiWordMarksWS, so these marks replace a gap mark on the same element.
int SetMultiWordMarksDash(xrdata_type* xrdata) {
  if (xrdata == nullptr || xrdata->xrd == nullptr || xrdata->len < 6) return 0;
  int marked = 0;
  // The bound keeps x[i + 2] at least two elements short of the last one. With six elements, only
  // i = 1 is tried, covering elements 1 to 3.
  for (long i = 1; i <= xrdata->len - 5; ++i) {
    xrd_el_type* x = xrdata->xrd;
    if (IsBreakType(x[i].type, 2) && IsBreakType(x[i + 2].type, 2) && x[i + 1].type == 58) {
      x[i].penalty = 6;
      x[i + 2].penalty = 8;
      marked = 1;
    }
  }
  return marked;
}

// ----- Data locks -----

void LockVocabularies(void* voc) {
  // GCLockRecognitionData locks the handle itself before calling here, so the chain pointers are
  // read from locked memory.
  auto* v = static_cast<SVocabulary*>(GetQuilPtr(static_cast<Handle>(voc)));
  if (v == nullptr) return;
  if (v->mainChains[0] != nullptr) static_cast<TDictChain*>(v->mainChains[0])->LockChain();
  if (v->userChains[0] != nullptr) static_cast<TDictChain*>(v->userChains[0])->LockChain();
}

void UnlockVocabularies(void* voc) {
  auto* v = static_cast<SVocabulary*>(GetQuilPtr(static_cast<Handle>(voc)));
  if (v == nullptr) return;
  if (v->mainChains[0] != nullptr) static_cast<TDictChain*>(v->mainChains[0])->UnlockChain();
  if (v->userChains[0] != nullptr) static_cast<TDictChain*>(v->userChains[0])->UnlockChain();
}

void LockLexicalDB(void* chain) {
  if (chain != nullptr) static_cast<TDictChain*>(chain)->LockChain();
}

void UnlockLexicalDB(void* chain) {
  if (chain != nullptr) static_cast<TDictChain*>(chain)->UnlockChain();
}

// Each lock is recorded in saved as soon as it is held, so a failure partway can be undone by the
// ordinary unlock call, which releases just what the records show.
int GCLockRecognitionData(rc_type* rc, RcHandlesType* saved) {
  if (rc == nullptr || saved == nullptr) return 0;
  *saved = RcHandlesType{};
  // A failure here returns without the unlock call, since nothing else has been locked or replaced
  // yet.
  if (GCLockDTEAndLearningData(rc, &saved->learning) == 0) return 0;
  // The original pointers are copied before any is replaced, because the unlock call writes all of
  // them back.
  saved->triads = rc->triads;
  std::memcpy(saved->voc, rc->voc, sizeof saved->voc);
  saved->lex_chain = rc->lex_chain;
  bool failed = false;
  if (rc->triads != nullptr) {
    auto* header = static_cast<TrigramHeader*>(HWRMemoryLockHandle(static_cast<Handle>(rc->triads)));
    if (header == nullptr) {
      failed = true;
    } else {
      saved->triadsLocked = true;
      if (gQuilRamData.triadsSource != kQuilSourceNone) triads_lock(header);
      // From here until unlocking, the block holds the address of the locked header in place of
      // the handle; the handle survives in saved->triads.
      rc->triads = header;
    }
  }
  // The vocabulary handles stay in the block (the symbol sets read them); they and their chains are
  // held locked while the word is recognized.
  for (int i = 0; i < kRCVocabularyCount && !failed; ++i) {
    if (rc->voc[i] == nullptr) continue;
    if (HWRMemoryLockHandle(static_cast<Handle>(rc->voc[i])) == nullptr) {
      failed = true;
      break;
    }
    saved->vocLocked[i] = true;
    LockVocabularies(rc->voc[i]);
  }
  if (!failed && rc->lex_chain != nullptr) {
    LockLexicalDB(rc->lex_chain);
    saved->lexLocked = true;
  }
  if (failed) {
    GCUnlockRecognitionData(rc, saved);
    return 0;
  }
  return 1;
}

// Call this once for each successful lock. The record is cleared at the end, so a second call
// would write its null pointers into the control block.
void GCUnlockRecognitionData(rc_type* rc, RcHandlesType* saved) {
  if (rc == nullptr || saved == nullptr) return;
  GCUnlockDTEAndLearningData(rc, &saved->learning);
  if (saved->lexLocked) UnlockLexicalDB(saved->lex_chain);
  // The block still holds the header address at this point, which triads_unlock needs, while the
  // memory lock is released through the saved handle. The pointers may therefore be restored only
  // after this.
  if (saved->triadsLocked) {
    triads_unlock(static_cast<TrigramHeader*>(rc->triads));
    HWRMemoryUnlockHandle(static_cast<Handle>(saved->triads));
  }
  for (int i = 0; i < kRCVocabularyCount; ++i) {
    if (!saved->vocLocked[i]) continue;
    UnlockVocabularies(saved->voc[i]);
    HWRMemoryUnlockHandle(static_cast<Handle>(saved->voc[i]));
  }
  rc->triads = saved->triads;
  std::memcpy(rc->voc, saved->voc, sizeof rc->voc);
  rc->lex_chain = saved->lex_chain;
  *saved = RcHandlesType{};
}

// ----- Learning handle -----

int GCFillLearningHandle(Handle* handle, long flags, rc_type* rc, const PS_point_type* trace, long n_points,
                         const xrdata_type* xrdata, const RWG_type* graph, const rec_w_type* answers,
                         long n_answers, const void* ortho, long ortho_size) {
  int last = 0;
  if (handle == nullptr) return last;
  if ((flags & 0x01) != 0 && rc != nullptr)
    AddChunk(handle, kLearnControlBlockTag, rc, sizeof(rc_type), &last);
  if ((flags & 0x02) != 0 && trace != nullptr && n_points > 0)
    AddChunk(handle, kLearnTraceTag, trace, n_points * static_cast<long>(sizeof(PS_point_type)), &last);
  if ((flags & 0x04) != 0 && xrdata != nullptr && xrdata->xrd != nullptr && xrdata->len > 0) {
    // Takes one element past the end when the array has room; the driver blanks that element
    // before calling.
    long count = xrdata->len < xrdata->size ? xrdata->len + 1 : xrdata->len;
    AddChunk(handle, kLearnElementsTag, xrdata->xrd, count * static_cast<long>(sizeof(xrd_el_type)), &last);
  }
  // This chunk and the next one copy size + 1 entries, so both graph arrays must hold an entry
  // beyond the counted symbols.
  if ((flags & 0x08) != 0 && graph != nullptr && graph->rws_mem != nullptr && graph->size > 0)
    AddChunk(handle, kLearnGraphTag, graph->rws_mem, (graph->size + 1) * static_cast<long>(sizeof(RWS_type)),
             &last);
  if ((flags & 0x10) != 0 && graph != nullptr && graph->ppd_mem != nullptr && graph->size > 0)
    AddChunk(handle, kLearnAliasesTag, graph->ppd_mem,
             (graph->size + 1) * static_cast<long>(sizeof(RWGAliasList)), &last);
  if ((flags & 0x20) != 0 && answers != nullptr) {
    // The list ends at the first empty word, so a larger n_answers adds no blank records. A count
    // of zero adds no chunk.
    long count = 0;
    while (count < n_answers && count < kRecWordsInList && answers[count].word[0] != 0)
      ++count;
    AddChunk(handle, kLearnAnswersTag, answers, count * static_cast<long>(sizeof(rec_w_type)), &last);
  }
  if ((flags & 0x40) != 0) AddChunk(handle, kLearnOrthographicTag, ortho, ortho_size, &last);
  return last;
}

// ----- The driver -----

long GCTryToRecognize(PS_point_type* trace, GCWordDescrType* d, rc_type* rc, GCGroupParmStruct* group) {
  // The one exit that writes nothing: results already in the descriptor are left alone. Past this
  // check, every path goes through the result write and the shared cleanup, which is why all the
  // owned pointers start out null.
  if (trace == nullptr || d == nullptr || rc == nullptr || group == nullptr || d->rec_results != nullptr)
    return kGCBadWord;
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  PS_point_type three[3];
  xrdata_type xrdata{};
  rec_w_type* answers = nullptr;
  RWG_type graph{};
  void* ctx = nullptr;
  RcHandlesType saved{};
  bool locked = false;
  unsigned char* split = nullptr;
  uint8_t* ortho = nullptr;
  long orthoSize = 0;
  Handle learn = nullptr;
  long result = GCWDGetTrace(trace, d, group->stroke_bits, &word, &points, &copied);
  const bool tracing = TracingCursive();
  // A trace of fewer than three points skips recognition without an error: the result stays 0 and
  // the descriptor is given null answers.
  if (result == 0 && word != nullptr && points >= 3) {
    // The block borrows the descriptor's split candidates, which SetMultiWordMarksWS reads later.
    // The pointer is cleared before returning.
    rc->multiword_marks = &d->split;
    if (RCGetH(rc, kRCThreePointTrace) != 0) {
      // Keeps the first, second and last points. They are saved before anything is overwritten,
      // because the last point may move down into place 2.
      three[0] = word[0];
      three[1] = word[1];
      three[2] = word[points - 1];
      // A copied trace is shortened in place, so word still points to the memory freed at the end.
      // A trace that is not a copy belongs to the caller, so the local array is used and the
      // caller's points stay unchanged.
      word = copied != 0 ? word : three;
      if (copied != 0) {
        word[1] = three[1];
        word[2] = three[2];
      }
      points = 3;
      // The candidates count pen lifts of the full trace, which the three points no longer hold.
      // Zero positions make SetMultiWordMarksWS skip them.
      d->split = ws_word_info_type{};
    }
    answers = static_cast<rec_w_type*>(HWRMemoryAlloc(kRecWordsInList * sizeof(rec_w_type)));
    if (AllocXrdata(&xrdata, kDriverElements) != 0 || answers == nullptr) result = kGCNoMemory;
    if (result == 0) {
      std::memset(static_cast<void*>(answers), 0, kRecWordsInList * sizeof(rec_w_type));
      // The count and trace must be in place before the base line step, which reads the count from
      // the block.
      RCSetH(rc, kRCPointCount, points);
      rc->trace = word;
      result = GCWDFillBaseLineParameters(d, rc, word);
    }
    if (result == 0) {
      locked = GCLockRecognitionData(rc, &saved) != 0;
      if (!locked) result = kGCNoMemory;
    }
    if (result == 0) {
      // The number check runs before the trajectory stage so that ChunkModifyRC gets the control
      // block before that stage does.
      const uint8_t* numbers = RCByte(rc, kRCNumbersOn);
      if (numbers != nullptr && *numbers != 0) {
        ChunkAllocCtx(&ctx, rc);
        ChunkProcessor(ctx, word, points);
        if (IsChunkNumbers(ctx) != 0) {
          ChunkModifyRC(ctx, rc);
        } else {
          ChunkCleanUp(&ctx);
        }
      }
      if (gStages.lowLevel(word, &xrdata, rc) != 0) result = kWordTrajectoryFailed;
    }
    if (result == 0) {
      if (tracing) TraceElements(xrdata);
      ChunkWriteParamCtx(ctx, rc, &xrdata, answers);
      ChunkPatchXrdata(ctx);
      // With fewer than three elements the search is skipped and the result stays 0; this is not
      // treated as a failure.
      if (xrdata.len >= 3) {
        // Keeps the flags as they were, because the multi-word bit holds for this word's search
        // alone. They are put back below even when the search fails.
        unsigned short searchFlags = RCGetH(rc, kRCSearchFlags);
        int marked = SetMultiWordMarksWS(static_cast<int16_t>(RCGetH(rc, kRCMultiwordGap)), &xrdata, rc);
        marked |= SetMultiWordMarksDash(&xrdata);
        if (marked != 0) RCSetH(rc, kRCSearchFlags, searchFlags | kSearchMultiWordMarks);
        if (gStages.search(&xrdata, answers, &graph, rc) != 0) {
          result = kWordSearchFailed;
        } else {
          if (tracing) TraceGraph(graph);
          EvaluateAndSortAnswers(answers, rc, &xrdata, &graph);
          MakeAndCombRecWordsFromWordGraph(&graph, rc, &xrdata, answers);
          // The same bit makes GCFillLearningHandle add the orthographic chunk, so the array is
          // built only when it is wanted.
          if ((RCGetH(rc, kRCLearnHandleFlags) & 0x40) != 0) {
            ORCreateLearnInfo(&xrdata, &graph, LinkLetterPieces, &ortho, &orthoSize);
            if (ortho == nullptr) orthoSize = 0;
            // The counts printed below occupy bytes 14 to 17, so at least 18 bytes are needed.
            if (tracing && ortho != nullptr && orthoSize >= 18) {
              const uint8_t* bytes = ortho;
              std::fprintf(stderr, "[cursive] orthographic learn array: %d entries, %d parts (%lu bytes)\n",
                           static_cast<int>(ReadBig16(bytes + 14)), static_cast<int>(ReadBig16(bytes + 16)),
                           static_cast<unsigned long>(orthoSize));
            }
          }
        }
        RCSetH(rc, kRCSearchFlags, searchFlags);
      }
    }
    if (result == 0) {
      // The control block is restored before the answers are corrected. The cleanup calls this
      // again, since failed words do not pass through here.
      ChunkRestoreRC(ctx, rc);
      ChunkSortAnswers(ctx);
      ChunkCorrectByLexDB(ctx);
      split = FillRecwordSplitInfo(&xrdata, rc, &graph, answers, ctx);
      // Puts a blank element after the last one when there is room. GCFillLearningHandle copies it
      // along with the elements.
      if (xrdata.len < xrdata.size) xrdata.xrd[xrdata.len] = xrd_el_type{};
      // A word that was split into two or more gets no learning handle. The orthographic array is
      // passed on only when the descriptor has no continuation strokes.
      if (split == nullptr || split[kSplitWordCountByte] <= 1) {
        // The answers chunk is not the driver's: the xrs-to-word domain adds it when it keeps the word.
        const void* kept = d->cont_strokes == 0 ? ortho : nullptr;
        GCFillLearningHandle(&learn, RCGetH(rc, kRCLearnHandleFlags), rc, word, points, &xrdata, &graph,
                             nullptr, 0, kept, kept != nullptr ? orthoSize : 0);
      }
      if (tracing) TraceAnswers(rc, answers);
    }
  }
  // Runs for failures too, with null answers and a null handle, so that the descriptor receives
  // the result code. It must come before the cleanup, which frees the split record and the
  // answers.
  GCWDWriteRecResults(d, rc, result == 0 ? answers : nullptr, result == 0 ? learn : nullptr, result, split,
                      0);
  HWRMemoryFree(split);
  ORLArrayDelete(&ortho);
  ChunkRestoreRC(ctx, rc);
  ChunkCleanUp(&ctx);
  // After a success the learning handle has been passed on with the results, so it is not freed
  // here.
  if (result != 0) HWRMemoryFreeHandle(learn);
  // A failed lock call has already undone its own locks, so only a successful one is released
  // here.
  if (locked) GCUnlockRecognitionData(rc, &saved);
  FreeXrdata(&xrdata);
  HWRMemoryFree(answers);
  FreeRWGMem(&graph);
  if (copied != 0) HWRMemoryFree(word);
  // The control block outlives this call, while the trace may just have been freed or may be the
  // local three-point array.
  rc->trace = nullptr;
  rc->multiword_marks = nullptr;
  if (tracing) {
    int more = 0;
    while (more < kGCExtraStrokes && d->extra[more] != 0)
      ++more;
    std::fprintf(stderr, "[cursive] word of strokes %d-%d (+%d more), %d points: %ld\n", d->first, d->last,
                 more, static_cast<int>(points), result);
  }
  return result;
}

// ----- The base line of strokes -----

namespace {

constexpr unsigned long kRCPrevBaseHeight = 234;
constexpr unsigned long kRCPrevBaseLine = 236;
constexpr uint16_t kBaseLineOnlyLowFlags = 0x0072;

// A trace value in screen units: divided by the vertical tablet scale and rounded from 16.16.
int16_t ScreenY(long value) {
  // A tablet scale of zero falls back to 8, which also avoids dividing by zero. A value of 100
  // then becomes 12.5 and rounds to 13.
  Fixed scale = gTabScale.y != 0 ? gTabScale.y : 8 * kFixedOne;
  Fixed y = FixedDivide(static_cast<Fixed>(value * kFixedOne), scale);
  // Adding half in 64 bits keeps the rounding from overflowing near the top of the fixed-point
  // range.
  return static_cast<int16_t>((static_cast<int64_t>(y) + 0x8000) >> 16);
}

}  // namespace

// Starts from the strokes' bounds and replaces the upper and base lines if the trajectory analysis
// succeeds. The four points are filled in either way, except when points is null.
long FindBaseline(TStroke** strokes, Point* points) {
  if (points == nullptr) return 1;
  Rect bounds{0, 0, 0, 0};
  bool any = false;
  for (long i = 0; strokes != nullptr && strokes[i] != nullptr; ++i) {
    Rect r;
    UnfixRect(&strokes[i]->fBounds, &r);
    // The first stroke sets the bounds outright; merging it with the zero rectangle would pull the
    // origin into them.
    if (!any) {
      bounds = r;
      any = true;
      continue;
    }
    if (r.top < bounds.top) bounds.top = r.top;
    if (r.left < bounds.left) bounds.left = r.left;
    if (r.bottom > bounds.bottom) bounds.bottom = r.bottom;
    if (r.right > bounds.right) bounds.right = r.right;
  }
  // Gives flat or empty bounds a size of one unit, so the fallback lines do not coincide. An empty
  // stroke list yields a box from 0 to 1 both ways.
  if (bounds.bottom == bounds.top) bounds.bottom = static_cast<int16_t>(bounds.top + 1);
  if (bounds.right == bounds.left) bounds.right = static_cast<int16_t>(bounds.left + 1);
  int16_t upper = bounds.top;
  int16_t base = bounds.bottom;
  long result = 1;
  PS_point_type* trace = nullptr;
  short strokeCount = 0;
  short pointCount = 0;
  if (any && GetTraceFromStrokes(strokes, &trace, &strokeCount, &pointCount) == 0 && trace != nullptr) {
    // A zeroed block of its own keeps this estimate apart from any word being recognized; only the
    // fields set here differ from zero.
    rc_type rc{};
    RCSetH(&rc, kRCPointCount, pointCount);
    RCSetH(&rc, kRCLowFlags, kBaseLineOnlyLowFlags);
    RCSetH(&rc, kRCSegMode, 1);
    rc.trace = trace;
    xrdata_type xrdata{};
    if (AllocXrdata(&xrdata, kDriverElements) == 0 && low_level(trace, &xrdata, &rc) == 0) {
      long height = static_cast<int16_t>(RCGetH(&rc, kRCPrevBaseHeight));
      long line = static_cast<int16_t>(RCGetH(&rc, kRCPrevBaseLine));
      upper = ScreenY(height + line);
      base = ScreenY(line);
      result = 0;
    }
    FreeXrdata(&xrdata);
  }
  HWRMemoryFree(trace);
  // The left and right ends come from the strokes' bounds even when the analysis supplied the
  // heights. Point takes the vertical coordinate first.
  points[0] = Point{upper, bounds.left};
  points[1] = Point{upper, bounds.right};
  points[2] = Point{base, bounds.left};
  points[3] = Point{base, bounds.right};
  return result;
}

long WRecFindBaseline(TStroke** strokes, Point* points) {
  return FindBaseline(strokes, points);
}
