/*
 * Ties the letters of a recognized answer to the ink they came from and packs word ends,
 * dictionaries and stroke lists into one byte record. Stroke numbers come from counting the
 * negative-y marks of the control block's trace. FillRecwordSplitInfo drives the work: it finds
 * the first answer's word ends, turns letters into trace stretches, lists the strokes under them
 * and sets split marks on the xr elements. FillSplitInfoFromRWG has to run after those marks are
 * set, because it finds the later answers' word ends by them. Strokes that no letter claimed are
 * attached to the nearest word at the end.
 */
#include "recognition/cursive-words/TrajectoryLinks.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/NumberRecords.h"
#include "recognition/cursive-words/WordTraces.h"

namespace {

// These elements add no points to a part; they only force the next ordinary element to open a new
// one.
bool IsBreak(uint8_t type) {
  return type >= 1 && type <= 5;
}

// Elements of these types get a part of their own instead of widening the open one, so their
// points never stretch a stroke's range.
bool IsMovable(uint8_t type) {
  return type == 52 || type == 54 || type == 58 || type == 59;
}

void SetPart(Part_of_letter* part, long first, long last) {
  WriteBig16(part->ibeg, first);
  WriteBig16(part->iend, last);
}

// A missing control block, a missing trace and a count that is not positive as a signed 16-bit
// number all give 0, so the callers' loops do not run.
long TracePoints(rc_type* rc) {
  if (rc == nullptr || rc->trace == nullptr) return 0;
  long n = static_cast<int16_t>(RCGetH(rc, kRCPointCount));
  return n > 0 ? n : 0;
}

// The sum is also the length of the stroke list, since the words' strokes lie one after another
// without gaps.
long ListedStrokes(const unsigned char* split) {
  long total = 0;
  for (long w = 0; w < kSplitWords; ++w)
    total += split[kSplitStrokeCountsByte + w];
  return total;
}

// The bound is the smallest of the array's length, its size and the fixed maximum. Only the split
// bit is cleared; the other attribute bits stay.
void ClearSplitMarks(xrdata_type* xrdata) {
  if (xrdata == nullptr || xrdata->xrd == nullptr) return;
  long n = xrdata->len < xrdata->size ? xrdata->len : xrdata->size;
  if (n > kXrMaxElements) n = kXrMaxElements;
  for (long i = 0; i < n; ++i)
    xrdata->xrd[i].attrib &= static_cast<uint8_t>(~kXrSplitMark);
}

// Letter 10 of answer 1 goes to byte 3 + 1 = 4, bit 2. Positions outside the record are dropped,
// so callers may go on counting past its limits.
void SetEndBit(unsigned char* split, long answer, long letter) {
  if (answer < 0 || answer >= kSplitAnswers || letter < 0 || letter >= kLinkMaxLetters) return;
  split[answer * kSplitMaskBytes + letter / 8] |= static_cast<unsigned char>(1 << (letter % 8));
}

void SetDictionaryByte(unsigned char* split, long answer, long word, uint8_t value) {
  if (answer < 0 || answer >= kSplitAnswers || word < 0 || word >= kSplitWords) return;
  split[kSplitDictionaryBytes + answer * kSplitWords + word] = value;
}

// The x extent of a stroke's points: false when the stroke has none.
bool StrokeExtent(long stroke, rc_type* rc, long* left, long* right) {
  long first = 0;
  long last = 0;
  if (GetBegEndOfStroke(stroke, rc, &first, &last) != 0) return false;
  *left = 32767;
  *right = -32768;
  for (long p = first; p <= last; ++p) {
    if (rc->trace[p].y < 0) continue;
    if (rc->trace[p].x < *left) *left = rc->trace[p].x;
    if (rc->trace[p].x > *right) *right = rc->trace[p].x;
  }
  // The starting values are crossed, so a stroke without a usable point still has left above right
  // and gives false.
  return *left <= *right;
}

}  // namespace

long SplitFirstPoint(const Part_of_letter& part) {
  return ReadBig16(part.ibeg);
}

long SplitLastPoint(const Part_of_letter& part) {
  return ReadBig16(part.iend);
}

// Consecutive ordinary elements widen one open part, so a stroke described by several elements
// becomes one range. Ordinary 10-14, movable 30-32 and ordinary 15-20 give the parts 30-32 and
// 10-20. On failure the count and the parts made so far stay filled in.
int connect_trajectory_and_letter(const xrd_el_type* xrs, long first, long last, short* count,
                                  Part_of_letter* parts) {
  *count = 0;
  if (xrs == nullptr || parts == nullptr) return 1;
  bool new_part = true;
  long open = -1;  // the part that the elements still widen
  for (long i = first; i <= last; ++i) {
    const xrd_el_type& x = xrs[i];
    if (IsBreak(x.type)) {
      new_part = true;
      continue;
    }
    long beg = ReadBig16(x.ibeg);
    long end = ReadBig16(x.iend);
    if (IsMovable(x.type)) {
      bool repeated = false;
      // An element with the type and points of an earlier one would list the same stretch twice,
      // so it is skipped before it can use up one of the four places.
      for (long k = first; k < i && !repeated; ++k)
        repeated = xrs[k].type == x.type && ReadBig16(xrs[k].ibeg) == beg && ReadBig16(xrs[k].iend) == end;
      if (repeated) continue;
      if (*count >= kLinkMaxLetterParts) return 1;
      if (!new_part && open >= 0 && i > first && !IsMovable(xrs[i - 1].type)) {
        // A dot or bar written inside a stroke goes before that stroke's part, which stays open.
        for (long k = *count; k > open; --k)
          parts[k] = parts[k - 1];
        SetPart(&parts[open], beg, end);
        // The open part has moved up one place, and later elements must go on widening it there.
        ++open;
        ++*count;
      } else {
        // After a break or another movable element the part is simply appended, and the next
        // ordinary element starts a new one.
        SetPart(&parts[*count], beg, end);
        ++*count;
        new_part = true;
      }
      continue;
    }
    if (new_part || open < 0) {
      if (*count >= kLinkMaxLetterParts) return 1;
      SetPart(&parts[*count], beg, end);
      open = *count;
      ++*count;
      new_part = false;
    } else {
      Part_of_letter& part = parts[open];
      // The range only grows; an element that lies inside it changes nothing.
      if (beg < SplitFirstPoint(part)) WriteBig16(part.ibeg, beg);
      if (end > SplitLastPoint(part)) WriteBig16(part.iend, end);
    }
  }
  return 0;
}

// Element 0 belongs to no letter, so with linp 3 and 2 the first letter takes elements 1 to 3 and
// the second 4 to 5. On success the caller owns the parts; after a failure the pointer is null and
// the counts are zero.
int connect_trajectory_and_answers(const xrd_el_type* xrs, const rec_w_type* answer, Morvik_output* out) {
  if (out == nullptr) return 1;
  out->parts = nullptr;
  std::memset(out->num_parts, 0, sizeof out->num_parts);
  if (xrs == nullptr || answer == nullptr || answer->linp[0] == 0) return 1;
  auto* parts = static_cast<Part_of_letter*>(HWRMemoryAlloc(kLinkMaxParts * sizeof(Part_of_letter)));
  if (parts == nullptr) return 1;
  std::memset(parts, 0, kLinkMaxParts * sizeof(Part_of_letter));
  long made = 0;
  long xr = 0;
  bool failed = false;
  for (long k = 0; k < kRecWordLength && answer->word[k] != 0 && !failed; ++k) {
    // At most 91 parts may exist here. The letter adds up to 4, which makes 95 and stays inside
    // the 96 entries.
    if (made > kLinkPartsBeforeLetter) {
      failed = true;
      break;
    }
    short count = 0;
    if (connect_trajectory_and_letter(xrs, xr + 1, xr + answer->linp[k], &count, parts + made) != 0) {
      failed = true;
      break;
    }
    out->num_parts[k] = static_cast<uint8_t>(count);
    made += count;
    xr += answer->linp[k];
  }
  // One part that begins after its own end discards the links of the whole answer, not just of its
  // letter.
  for (long p = 0; p < made && !failed; ++p)
    failed = SplitFirstPoint(parts[p]) > SplitLastPoint(parts[p]);
  if (failed) {
    HWRMemoryFree(parts);
    std::memset(out->num_parts, 0, sizeof out->num_parts);
    return 1;
  }
  out->parts = parts;
  return 0;
}

// Counts the marks before the point. With y values -1, 5, 6, -1, 7, point 2 lies on stroke 1 and
// point 4 on stroke 2; numbering from 1 depends on the mark at the start.
long GetStrokeNumber(long point, rc_type* rc) {
  long n = TracePoints(rc);
  if (point <= 0 || point >= n || rc->trace[point].y < 0) return 0;
  long stroke = 0;
  for (long p = 0; p < point; ++p)
    if (rc->trace[p].y < 0) ++stroke;
  return stroke;
}

int GetBegEndOfStroke(long stroke, rc_type* rc, long* first, long* last) {
  *first = 0;
  *last = 0;
  long n = TracePoints(rc);
  if (stroke <= 0) return 1;
  // The stroke begins after its stroke-th mark (the trace's leading marker ends stroke 0).
  long marks = 0;
  long begin = -1;
  for (long p = 0; p < n; ++p) {
    if (rc->trace[p].y >= 0) continue;
    if (++marks == stroke) {
      begin = p + 1;
      break;
    }
  }
  // Two marks in a row leave a stroke number without points. It is reported as missing instead of
  // being given the next stroke's points.
  if (begin < 0 || begin >= n || rc->trace[begin].y < 0) return 1;
  long end = begin;
  while (end + 1 < n && rc->trace[end + 1].y >= 0)
    ++end;
  *first = begin;
  *last = end;
  return 0;
}

// Takes the stroke of the last inked point, so marks at the end of the trace do not raise the
// number.
long GetNumberOfStrokes(rc_type* rc) {
  long n = TracePoints(rc);
  for (long p = n - 1; p > 0; --p)
    if (rc->trace[p].y >= 0) return GetStrokeNumber(p, rc);
  return 0;
}

long SplitRecordSize(rc_type* rc) {
  return kSplitHeaderSize + GetNumberOfStrokes(rc);
}

// A symbol may run over several strokes, so the stroke is looked up wherever ink stops: with first
// 5, last 12 and a mark at 9, points 8 and 12 are looked up. The value of strokes_before must be
// the sum of the earlier words' counts, since this word's list starts right after theirs.
int AddStrokesOfSymbol(long first_point, long last_point, long strokes_before, long word, rc_type* rc,
                       unsigned char* split) {
  if (split == nullptr || word < 0 || word >= kSplitWords || strokes_before < 0) return 0;
  long n = TracePoints(rc);
  long room = SplitRecordSize(rc);
  unsigned char* earlier = split + kSplitStrokesByte;
  unsigned char* list = earlier + strokes_before;
  long from = first_point < 1 ? 1 : first_point;
  long to = last_point + 1 < n ? last_point + 1 : n;
  for (long p = from; p <= to; ++p) {
    bool ends = p == last_point + 1 || (p < n && rc->trace[p].y < 0);
    if (!ends) continue;
    long q = p - 1;
    if (q < 1 || q >= n || rc->trace[q].y < 0) continue;
    long stroke = GetStrokeNumber(q, rc);
    bool listed = false;
    // A stroke cannot be divided between two words; the 0 makes FillRecwordSplitInfo give up the
    // whole record.
    for (long k = 0; k < strokes_before; ++k)
      if (earlier[k] == stroke) return 0;
    long count = split[kSplitStrokeCountsByte + word];
    for (long k = 0; k < count && !listed; ++k)
      listed = list[k] == stroke;
    if (listed) continue;
    if (kSplitStrokesByte + strokes_before + count >= room) return 0;
    list[count] = static_cast<unsigned char>(stroke);
    split[kSplitStrokeCountsByte + word] = static_cast<unsigned char>(count + 1);
  }
  return 1;
}

int AttachLostStrokeToWord(long stroke, rc_type* rc, unsigned char* split) {
  if (split == nullptr) return 1;
  long left = 0;
  long right = 0;
  if (!StrokeExtent(stroke, rc, &left, &right)) return 1;
  long words = split[kSplitWordCountByte];
  if (words > kSplitWords) words = kSplitWords;
  if (words <= 0) return 1;
  long best = -1;
  long best_distance = 0;
  long at = kSplitStrokesByte;
  for (long w = 0; w < words; ++w) {
    long count = split[kSplitStrokeCountsByte + w];
    long word_left = 32767;
    long word_right = -32768;
    for (long k = 0; k < count; ++k) {
      long l = 0;
      long r = 0;
      if (!StrokeExtent(split[at + k], rc, &l, &r)) continue;
      if (l < word_left) word_left = l;
      if (r > word_right) word_right = r;
    }
    at += count;
    // A word without a measurable stroke has no centre and cannot be the nearest.
    if (word_left > word_right) continue;
    // Twice the centres, so that no half is lost.
    long distance = (word_left + word_right) - (left + right);
    if (distance < 0) distance = -distance;
    // A word from 10 to 20 and a stroke from 40 to 51 give 30 - 91, a distance of 61. The strict
    // comparison leaves a tie with the earlier word.
    if (best < 0 || distance < best_distance) {
      best = w;
      best_distance = distance;
    }
  }
  // When no word can be measured, the stroke goes to the first one.
  if (best < 0) best = 0;
  long total = ListedStrokes(split);
  if (kSplitStrokesByte + total >= SplitRecordSize(rc)) return 1;
  // The stroke goes to the end of its word's list, so the later words' bytes move up by one. With
  // counts 2 and 3 and the first word chosen, it lands in byte 90 and three bytes move.
  long insert = kSplitStrokesByte;
  for (long w = 0; w <= best; ++w)
    insert += split[kSplitStrokeCountsByte + w];
  std::memmove(split + insert + 1, split + insert, kSplitStrokesByte + total - insert);
  split[insert] = static_cast<unsigned char>(stroke);
  ++split[kSplitStrokeCountsByte + best];
  return 0;
}

// Walks the graph once while counting answers, words and letters. The first answer gets only
// dictionary bytes here, because the caller has already set its end bits.
void FillSplitInfoFromRWG(xrdata_type* xrdata, RWG_type* rwg, unsigned char* split) {
  if (rwg == nullptr || rwg->rws_mem == nullptr || split == nullptr) return;
  long n_xrs = xrdata != nullptr && xrdata->xrd != nullptr ? xrdata->len : 0;
  long answer = 0;
  long word = 0;
  long letter = 0;
  for (long i = 0; i < rwg->size; ++i) {
    const RWS_type& node = rwg->rws_mem[i];
    // A word's dictionary is taken from its last letter, the node just before the space or the
    // answer's end.
    uint8_t before = i > 0 ? static_cast<uint8_t>(rwg->rws_mem[i - 1].dict_id) : kSplitNoDictionary;
    if (node.type == kRWSEnd || node.type == kRWSDivider) {
      SetDictionaryByte(split, answer, word, before);
      ++answer;
      word = 0;
      letter = 0;
      continue;
    }
    if (node.type == kRWSBegin) {
      letter = 0;
      continue;
    }
    if (node.type != kRWSSymbol) continue;
    if (answer == 0) {
      if (node.sym == ' ') {
        SetDictionaryByte(split, 0, word, before);
        ++word;
      }
      ++letter;
      continue;
    }
    // A later answer: its word ends where the first answer's words put their marks.
    long first = node.xrd_beg;
    long last = node.xrd_beg + node.xrd_len - 1;
    // The mark must sit on the letter's last element and on no earlier one. An earlier mark means
    // that the first answer's word boundary falls inside this letter, so no word ends here.
    bool only_last = node.xrd_len > 0 && last < n_xrs && (xrdata->xrd[last].attrib & kXrSplitMark) != 0;
    for (long x = first; x < last && only_last; ++x)
      if (x >= 0 && x < n_xrs && (xrdata->xrd[x].attrib & kXrSplitMark) != 0) only_last = false;
    const RWS_type* next = i + 1 <= rwg->size ? &rwg->rws_mem[i + 1] : nullptr;
    // The last word of a later answer is closed by the end or divider node and gets no end bit.
    bool closes = next == nullptr || next->type == kRWSEnd || next->type == kRWSDivider;
    if (only_last && !closes) {
      SetEndBit(split, answer, letter);
      // Without a space after the letter, the boundary exists only in the first answer, and the
      // piece is recorded as being in no dictionary.
      uint8_t id = next->type == kRWSSymbol && next->sym == ' ' ? static_cast<uint8_t>(node.dict_id)
                                                                : kSplitNoDictionary;
      SetDictionaryByte(split, answer, word, id);
      ++word;
    }
    ++letter;
  }
}

unsigned char* FillRecwordSplitInfo(xrdata_type* xrdata, rc_type* rc, RWG_type* rwg,
                                    rec_w_type answers[kRecWordsInList], void* chunk) {
  if (answers == nullptr || answers[0].word[0] == 0 || rc == nullptr) {
    ClearSplitMarks(xrdata);
    return nullptr;
  }
  const rec_w_type& best = answers[0];
  long length = 0;
  while (length < kRecWordLength && best.word[length] != 0)
    ++length;
  long ends[kSplitWords];
  long words = 0;
  for (long k = 0; k < length; ++k) {
    // A word ends at a character followed by a space or by the end of the answer: for "in a" the
    // ends are 1 and 3.
    if (best.word[k] == ' ' || (k + 1 < length && best.word[k + 1] != ' ')) continue;
    if (words == kSplitWords) break;
    ends[words++] = k;
  }
  long size = SplitRecordSize(rc);
  auto* split = static_cast<unsigned char*>(HWRMemoryAlloc(size));
  if (split == nullptr) {
    ClearSplitMarks(xrdata);
    return nullptr;
  }
  std::memset(split, 0, size);
  split[kSplitWordCountByte] = static_cast<unsigned char>(words);
  // With one word the record holds just the count and zeros, and the marks on the xr elements are
  // left as they were.
  if (words <= 1) return split;

  bool failed = false;
  auto* ctx = static_cast<ChunkCtx*>(chunk);
  long n_xrs = xrdata != nullptr && xrdata->xrd != nullptr ? xrdata->len : 0;
  if (ctx != nullptr && ctx->isNumber != 0) {
    long start = 0;
    long before = 0;
    for (long w = 0; w < words && !failed; ++w) {
      // On the number path every answer that is not empty takes the first answer's word ends, and
      // all its words share one dictionary byte.
      for (long a = 0; a < kSplitAnswers; ++a) {
        if (answers[a].word[0] == 0) continue;
        SetEndBit(split, a, ends[w]);
        SetDictionaryByte(split, a, w, answers[a].dict_id[1]);
      }
      for (long k = start; k <= ends[w] && k < kMaxNumBoxes && ctx->boxes != nullptr && !failed; ++k) {
        const tagNumBox& box = ctx->boxes[k];
        if (box.ch == 0 || box.ch == ' ') continue;
        failed = AddStrokesOfSymbol(ReadBig16(box.firstPt), ReadBig16(box.lastPt), before, w, rc, split) == 0;
      }
      before += split[kSplitStrokeCountsByte + w];
      // Steps over the end and one space: an end at 1 makes the next word start at 3.
      start = ends[w] + 2;
    }
    if (!failed && n_xrs > 0) xrdata->xrd[n_xrs - 1].attrib |= kXrSplitMark;
  } else {
    long covered = 0;
    for (long k = 0; k < length; ++k)
      covered += best.linp[k];
    Morvik_output links{};
    // Letters use elements 1 to covered, so that sum must stay below the number of elements.
    failed =
        n_xrs == 0 || covered >= n_xrs || connect_trajectory_and_answers(xrdata->xrd, &best, &links) != 0;
    long start = 0;
    long before = 0;
    for (long w = 0; w < words && !failed; ++w) {
      SetEndBit(split, 0, ends[w]);
      long part = 0;
      long xr = 0;
      // Parts and elements are counted again from the first letter for each word, which also
      // passes over those of the space in between.
      for (long k = 0; k < start; ++k) {
        part += links.num_parts[k];
        xr += best.linp[k];
      }
      for (long k = start; k <= ends[w] && !failed; ++k) {
        for (long p = 0; p < links.num_parts[k] && !failed; ++p) {
          const Part_of_letter& piece = links.parts[part + p];
          failed =
              AddStrokesOfSymbol(SplitFirstPoint(piece), SplitLastPoint(piece), before, w, rc, split) == 0;
        }
        part += links.num_parts[k];
        xr += best.linp[k];
      }
      // As element 0 belongs to no letter, the running sum is itself the index of the word's last
      // element.
      if (!failed && xr > 0 && xr < n_xrs) xrdata->xrd[xr].attrib |= kXrSplitMark;
      before += split[kSplitStrokeCountsByte + w];
      start = ends[w] + 2;
    }
    if (links.parts != nullptr) HWRMemoryFree(links.parts);
    if (!failed) FillSplitInfoFromRWG(xrdata, rwg, split);
  }
  if (!failed) {
    long strokes = GetNumberOfStrokes(rc);
    if (ListedStrokes(split) < strokes) {
      for (long s = 1; s <= strokes; ++s) {
        bool listed = false;
        // The total is read again for each stroke, because an attached stroke lengthens the list.
        long total = ListedStrokes(split);
        for (long k = 0; k < total && !listed; ++k)
          listed = split[kSplitStrokesByte + k] == s;
        // The result is ignored: a stroke that cannot be placed stays out of the record, which is
        // still returned.
        if (!listed) AttachLostStrokeToWord(s, rc, split);
      }
    }
    return split;
  }
  // The failure may come after some words were marked, so the marks are removed together with the
  // record.
  HWRMemoryFree(split);
  ClearSplitMarks(xrdata);
  return nullptr;
}
