// The strokes-to-xrs domain's grouping: stroke windows, word descriptors and word results. Window
// positions are numbered from the window's base; a unit whose `window_bits` mark any position maps a
// position to a stroke through them (`GCGetUnitRealStrokeIndex`), so that a position one past the
// unit's strokes is the stroke being added. No stroke is recognized twice: a finished word's strokes
// leave the window's bits before the next round, and a remainder unit takes only the strokes left.
#include "recognition/dictionaries/natives/StrXrGrouping.h"

#include <cstring>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/TabletBuffer.h"

namespace str_xr_grouping_cpp {
namespace {

constexpr uint32_t kOneWordBit = 0x10000;
constexpr unsigned long kRCBreakThreshold = 38;
constexpr unsigned long kRCSegMode = 146;
constexpr unsigned long kRCPrevBase = 234;  // four 16-bit values: height, base line, two weights
constexpr long kQuickAppendLimit = 248;
// Descriptor flags: final with results stored, and the failures.
constexpr unsigned long kFinishedWord = kGCFinal | kGCResults;
constexpr unsigned long kFailedWord = kGCPiece | kGCTrajectoryFailed | kGCSearchFailed | kGCRecognitionFailed;
constexpr unsigned long kStoredResults = 0x10 | 0x20 | 0x40;
// A round that finished no word cannot free the room that grouping asked for; this many such rounds
// in a row end the window.
constexpr int kIdleRounds = 2;

// A stroke unit without points carries no ink. The word segmenter refuses such a stroke and ends its
// session with it, after which the strokes fed next are numbered afresh and words take the wrong
// strokes; this domain therefore does not take it.
bool HoldsInk(TUnit* stroke) {
  TStroke* points = stroke->GetStroke(0);
  return points != nullptr && points->Count() > 0;
}

bool OneWordBit(const TStrXrDomain* domain) {
  return (domain->fParam.spacing_word & kOneWordBit) != 0;
}

void SignalMemory(TStrXrDomain* domain) {
  if (domain != nullptr && domain->fController != nullptr) domain->fController->SignalMemoryError();
}

TStrXrUnit* AsStrXr(TUnit* unit) {
  return dynamic_cast<TStrXrUnit*>(unit);
}

bool Mapped(const TStrXrUnit* unit) {
  return GCGetNumOfStrokesInList(unit->window_bits) != 0;
}

void MarkPositions(uint8_t* bits, long from, long count) {
  for (long p = from; p < from + count && p < kStrXrWindowPositions; ++p)
    if (p >= 0) GCSetStrokePresent(bits, p, true);
}

// The unit whose strokes a new unit sits above: the unit's first stroke, else the stroke being added.
TUnit* FirstStroke(TStrXrUnit* unit, TUnit* stroke) {
  TUnit* first = unit->GetSub(0);
  return first != nullptr ? first : stroke;
}

// A new unit one level above `below`, with its areas; null when it cannot be made.
TStrXrUnit* UnitAbove(TStrXrDomain* domain, TUnit* below) {
  if (below == nullptr) return nullptr;
  TAreaList* areas = below->GetAreas();
  TStrXrUnit* unit = TStrXrUnit::Make(domain, static_cast<unsigned long>(below->fLevel) + 1, areas);
  if (areas != nullptr) areas->Dispose();
  return unit;
}

// Adds the stroke that a mapped window position stands for: one of the old unit's, or the stroke
// being added. False when the position lies past both, which ends a scan.
bool AddPositionStroke(TStrXrUnit* to, TStrXrUnit* from, TUnit* stroke, long position) {
  long index = GCGetUnitRealStrokeIndex(from, position);
  long count = from->SubCount();
  if (index >= 0 && index < count) {
    TUnit* sub = from->GetSub(index);
    return sub != nullptr && to->AddSub(sub) >= 0;
  }
  if (index == count && stroke != nullptr) return to->AddSub(stroke) >= 0;
  return false;
}

// The seven values code 0x20042 reads of a unit's geometry: left and right x, the base line at
// each, the top line at the first, and the descriptor's base_line[2] and [3].
void PrevBaseRecord(const TStrXrUnit* unit, int32_t* record) {
  record[0] = unit->left_x;
  record[1] = unit->right_x;
  record[2] = unit->base_left;
  record[3] = unit->base_right;
  record[4] = unit->top_left;
  record[5] = unit->base_line2;
  record[6] = unit->base_line3;
}

long RoundTabletX(Fixed screen, Fixed scale) {
  int64_t product = static_cast<int64_t>(screen) * (scale != 0 ? scale : 8 * 65536);
  return static_cast<long>((product + (int64_t{1} << 31)) >> 32);
}

// The geometry of one word of a result read as several words: the x positions from the union of
// the unit's stroke bounds in tablet units, the line from the descriptor.
void WriteSplitWordGeometry(TStrXrUnit* unit, const GCWordDescrType* d) {
  FRect bounds{};
  bool any = false;
  for (long s = 0; s < unit->SubCount(); ++s) {
    TUnit* sub = unit->GetSub(s);
    if (sub == nullptr) continue;
    FRect box{};
    sub->GetBBox(&box);
    AddRect(&box, &bounds, any ? 0 : 1);
    any = true;
  }
  FPoint scale{};
  xGetTabScale(&scale);
  GCWriteWordGeometry(unit, d, static_cast<int32_t>(RoundTabletX(bounds.left, scale.x)),
                      static_cast<int32_t>(RoundTabletX(bounds.right, scale.x)));
}

// The descriptor's strokes in order: its run, then its extra strokes.
long DescriptorStrokes(const GCWordDescrType* d, uint8_t* strokes) {
  long n = 0;
  for (long s = d->first; s <= d->last; ++s)
    strokes[n++] = static_cast<uint8_t>(s);
  for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k)
    strokes[n++] = d->extra[k];
  return n;
}

bool WordListsOrdinal(const uint8_t* split, long word, long ordinal) {
  long at = kSplitStrokesByte;
  for (long w = 0; w < word && w < kSplitWords; ++w)
    at += split[kSplitStrokeCountsByte + w];
  long count = split[kSplitStrokeCountsByte + word];
  for (long k = 0; k < count; ++k)
    if (split[at + k] == ordinal) return true;
  return false;
}

// Adds a new word unit's strokes; true when the scan met the stroke that shares its ordinal with the
// one before it (the first part of a word joined across a line end).
bool AddWordStrokes(TStrXrUnit* to, TStrXrUnit* from, TUnit* stroke, const GCWordDescrType* d, long base,
                    const uint8_t* split, long word) {
  uint8_t strokes[256 + kGCExtraStrokes];
  long n = DescriptorStrokes(d, strokes);
  long ordinal = 0;
  bool shared = false;
  for (long k = 0; k < n; ++k) {
    if (d->cont_strokes >= 2 && !shared && ordinal == d->cont_strokes - 1) {
      shared = true;
    } else {
      ++ordinal;
    }
    if (split != nullptr && !WordListsOrdinal(split, word, ordinal)) continue;
    AddPositionStroke(to, from, stroke, strokes[k] + base);
  }
  return shared;
}

void HandOn(TStrXrDomain* domain, TUnit* unit, bool classify) {
  TController* controller = domain->fController;
  if (controller == nullptr) return;
  if (classify) {
    controller->NewClassification(unit);
  } else {
    controller->NewGroup(unit);
  }
}

long WriteWords(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, TStrXrUnit** out, GCWordDescrType* d,
                long base, bool classify, bool* created, std::vector<TStrXrUnit*>* made);

bool Holds(const std::vector<TStrXrUnit*>& units, TUnit* stroke) {
  for (TStrXrUnit* unit : units)
    for (long s = 0; s < unit->SubCount(); ++s)
      if (unit->GetSub(s) == stroke) return true;
  return false;
}

// After a broken window: the strokes of the unit (and the added stroke) that no unit written in this
// call holds go to a fresh remainder, grouped anew from its first stroke; the unit is finished.
void KeepUntakenStrokes(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke,
                        const std::vector<TStrXrUnit*>& made, bool classify) {
  if (unit->group_results != nullptr) GCDisposeGResHandle(&unit->group_results);
  unit->group_results = nullptr;
  if (unit->segment != nullptr) GCDisposeRecSegment(unit->segment);
  unit->segment = nullptr;
  unit->window_count = 0;
  unit->strokes_done = 0;
  std::memset(unit->window_bits, 0, sizeof(unit->window_bits));
  std::vector<TUnit*> left;
  for (long s = 0; s < unit->SubCount(); ++s)
    if (TUnit* sub = unit->GetSub(s); sub != nullptr && !Holds(made, sub)) left.push_back(sub);
  if (stroke != nullptr && !Holds(made, stroke)) left.push_back(stroke);
  if (!left.empty()) {
    TStrXrUnit* rest = UnitAbove(domain, left.front());
    if (rest == nullptr) {
      SignalMemory(domain);
      return;
    }
    for (TUnit* sub : left)
      if (rest->AddSub(sub) < 0) SignalMemory(domain);
    if (classify) rest->SetFlags(kStrXrUnitNoReadings);
    HandOn(domain, rest, classify);
  }
  unit->EndSubs();
  unit->SetFlags(kStrXrUnitFinished);
}

// Writes the finished descriptors (collecting the units made into `made` when given) and counts them.
long ReleaseFinished(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, uint8_t* bits, long base,
                     bool classify, bool* created, long* finished, std::vector<TStrXrUnit*>* made) {
  if (finished != nullptr) *finished = 0;
  if (unit == nullptr || unit->segment == nullptr) return kGCMissingArgument;
  auto* segment = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(unit->segment));
  if (segment == nullptr) return kGCNoSegmentMemory;
  long result = 0;
  TStrXrUnit* last = nullptr;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;) {
    GCWordDescrType* next = GCGetNextWordDescriptor(segment, d);
    if (d->flags == kFinishedWord || (d->flags & kFailedWord) != 0) {
      if ((d->flags & kGCRecognitionFailed) != 0) result = kGCNoSegmentMemory;
      TStrXrUnit* out = nullptr;
      WriteWords(domain, unit, stroke, &out, d, base, classify, created, made);
      if (out != nullptr) last = out;
      GCWDRemoveStrokesFromList(d, bits);
      if (d->learn_data != nullptr) HWRMemoryFreeHandle(d->learn_data);
      d->learn_data = nullptr;
      GCWordDescriptorDispose(segment, d);
      if (finished != nullptr) ++*finished;
    }
    d = next;
  }
  HWRMemoryUnlockHandle(unit->segment);
  if (last != nullptr) WritePrevBaseLineToStrXrDomain(domain, last);
  return result;
}

}  // namespace
}  // namespace str_xr_grouping_cpp

namespace sxg = str_xr_grouping_cpp;

// ----- The domain's entry points -----

void TStrXrDomain::Classify(TUnit* unit) {
  TStrXrUnit* stxr = sxg::AsStrXr(unit);
  if (stxr == nullptr || stxr->TestFlags(kStrXrUnitFinished)) return;
  CallGroupAndClassify(this, stxr, nullptr, true, false, sxg::OneWordBit(this));
}

void TStrXrDomain::Reclassify(TUnit* unit) {
  TStrXrUnit* stxr = sxg::AsStrXr(unit);
  if (stxr == nullptr) return;
  if (stxr->learn_handle != nullptr) HWRMemoryFreeHandle(stxr->learn_handle);
  stxr->learn_handle = nullptr;
  if (stxr->segment != nullptr) GCDisposeRecSegment(stxr->segment);
  stxr->segment = nullptr;
  stxr->SetAnswers(nullptr, 0);
  if (stxr->group_results != nullptr) GCDisposeGResHandle(&stxr->group_results);
  stxr->group_results = nullptr;
  stxr->window_count = 0;
  stxr->strokes_done = 0;
  std::memset(stxr->window_bits, 0, sizeof(stxr->window_bits));
  stxr->needs_work = true;
  stxr->reuse = true;
  CallGroupAndClassify(this, stxr, nullptr, true, false, true);
}

void ClassifyStrXr(TStrXrDomain* domain, TStrXrUnit* unit) {
  if (domain == nullptr || unit == nullptr) return;
  CallGroupAndClassify(domain, unit, nullptr, true, false, sxg::OneWordBit(domain));
}

void ReclassifyStrXr(TStrXrDomain* domain, TStrXrUnit* unit) {
  if (domain == nullptr || unit == nullptr) return;
  CallGroupAndClassify(domain, unit, nullptr, true, false, true);
}

long TStrXrDomain::Group(TUnit* stroke, dInfoRec*) {
  if (stroke == nullptr || !sxg::HoldsInk(stroke)) return 1;
  if (HasBoxGrid(this) && GroupBoxedSegmentation(this, stroke) == 0) return 1;
  GCPregroupAndGroup(this, stroke, false);
  return 1;
}

long GroupOnLineSegmentation(TStrXrDomain* domain, TUnit* stroke) {
  if (stroke != nullptr && !sxg::HoldsInk(stroke)) return 0;
  return GCPregroupAndGroup(domain, stroke, false);
}

long TStrXrDomain::PreGroup(TUnit* stroke) {
  if (stroke == nullptr) return 1;
  if (sxg::OneWordBit(this) || !sxg::HoldsInk(stroke)) return 0;
  GCPregroupAndGroup(this, stroke, true);
  return 0;
}

long GCPregroupAndGroup(TStrXrDomain* domain, TUnit* stroke, bool preGroup) {
  if (domain == nullptr || domain->fController == nullptr) return 0;
  TUnitList* delayed = domain->fController->GetDelayList(domain, kCursiveStrokeGroupUnitType);
  if (delayed == nullptr) return 0;
  long pending = 0;
  for (long i = 0; i < static_cast<long>(delayed->Count()); ++i) {
    TStrXrUnit* unit = sxg::AsStrXr(delayed->GetUnit(i));
    if (unit == nullptr || !unit->needs_work) continue;
    ++pending;
    CallGroupAndClassify(domain, unit, stroke, false, preGroup, sxg::OneWordBit(domain));
  }
  if (pending == 0 && !preGroup && stroke != nullptr) StartWord(domain, stroke);
  delayed->Dispose();
  return 0;
}

long StartWord(TStrXrDomain* domain, TUnit* stroke) {
  if (domain == nullptr || stroke == nullptr) return kGCMissingArgument;
  TStrXrUnit* unit = sxg::UnitAbove(domain, stroke);
  if (unit == nullptr || unit->AddSub(stroke) < 0) {
    if (unit != nullptr) unit->Dispose();
    sxg::SignalMemory(domain);
    return kGCNoMemory;
  }
  if (domain->fController != nullptr) {
    domain->fController->NewGroup(unit);
  } else {
    unit->Dispose();
  }
  return 0;
}

// ----- Boxed input -----

bool HasBoxGrid(const TStrXrDomain* domain) {
  const int32_t* grid = domain->fParam.grid_geom;
  return (grid[0] != 0 && grid[2] != 0) || (grid[1] != 0 && grid[3] != 0);
}

namespace str_xr_grouping_cpp {
namespace {

// Ends the pending units when the stroke's box is another; stores the box. True when it is unchanged.
bool SameBox(TStrXrDomain* domain, TUnit* stroke) {
  uint32_t box = BoxHit(domain->fParam, stroke);
  bool same = box == domain->fParam.current_box;
  TController* controller = domain->fController;
  if (!same && controller != nullptr) {
    if (TUnitList* delayed = controller->GetDelayList(domain, kCursiveStrokeGroupUnitType)) {
      for (long i = 0; i < static_cast<long>(delayed->Count()); ++i)
        if (auto* unit = dynamic_cast<TSIUnit*>(delayed->GetUnit(i))) unit->EndSubs();
      delayed->Dispose();
    }
  }
  domain->fParam.current_box = box;
  char** block = domain->fParameters;
  if (block != nullptr && block != kInvalidParameters && *block != nullptr)
    reinterpret_cast<STRXRPARAM*>(*block)->current_box = box;
  return same;
}

bool HasPendingUnit(TStrXrDomain* domain) {
  if (domain->fController == nullptr) return false;
  TUnitList* delayed = domain->fController->GetDelayList(domain, kCursiveStrokeGroupUnitType);
  if (delayed == nullptr) return false;
  bool any = delayed->Count() > 0;
  delayed->Dispose();
  return any;
}

}  // namespace
}  // namespace str_xr_grouping_cpp

long GroupBoxedSegmentation(TStrXrDomain* domain, TUnit* stroke) {
  if (domain == nullptr || stroke == nullptr) return 0;
  if (sxg::SameBox(domain, stroke) && sxg::HasPendingUnit(domain)) return 1;
  StartWord(domain, stroke);
  return 0;
}

long AddStrokeToBoxedWord(TStrXrDomain* domain, TUnit* stroke) {
  if (domain == nullptr || stroke == nullptr) return 0;
  return sxg::SameBox(domain, stroke) ? 1 : 0;
}

// ----- The window loop -----

long CallGroupAndClassify(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, bool classify, bool preGroup,
                          bool oneWord) {
  if (domain == nullptr || unit == nullptr) return 1;
  TController* controller = domain->fController;
  if (!unit->needs_work) {
    if (controller != nullptr) controller->NewClassification(unit);
    return 1;
  }
  // A stroke that more strokes follow is only appended: grouping waits for the last one.
  if (stroke != nullptr && !classify && !preGroup && unit->window_count <= sxg::kQuickAppendLimit &&
      (controller == nullptr || !controller->IsLastCompleteStroke(stroke))) {
    long p = sxg::Mapped(unit) ? unit->window_count : unit->SubCount();
    sxg::MarkPositions(unit->window_bits, unit->window_count, p - unit->window_count + 1);
    unit->window_count = static_cast<int16_t>(p + 1);
    if (unit->AddSub(stroke) < 0) sxg::SignalMemory(domain);
    return 0;
  }

  rc_type rc{};
  long filled = GCFillRecParmStruct(domain, unit, &rc);
  if (filled != 0) {
    if (filled == kGCNoSegmentMemory) sxg::SignalMemory(domain);
    return 0;
  }
  if (unit->SubCount() == 0 && stroke == nullptr) return 0;

  GCGroupParmStruct record{};
  record.group_results = unit->group_results;
  record.strokes_done = unit->strokes_done;
  std::memcpy(record.stroke_bits, unit->window_bits, sizeof(record.stroke_bits));
  if (unit->reuse) {
    record.cont_dx = unit->cont_dx;
    record.cont_dy = unit->cont_dy;
    record.cont_strokes = unit->cont_strokes;
  }
  TStroke* newStroke = stroke != nullptr ? stroke->GetStroke(0) : nullptr;
  long end = (sxg::Mapped(unit) ? unit->window_count : unit->SubCount()) + (stroke != nullptr ? 1 : 0);
  long position = unit->window_count;
  long base = 0;
  long recognized = 0;
  bool created = false;
  // A window that ended on a failed word or without a trace leaves its grouping state behind; the
  // units it wrote are kept so that the remainder takes exactly the strokes they did not.
  bool broken = false;
  std::vector<TStrXrUnit*> made;

  for (;;) {
    GCFillGroupParmStruct(&record, domain, &rc);
    long size = (end - position) + record.strokes_done;
    bool over = size > kStrXrWindowStrokes;
    long reached;
    if (over) {
      for (long p = position - base; p < kStrXrWindowStrokes; ++p)
        if (p >= 0) GCSetStrokePresent(record.stroke_bits, p, true);
      reached = position;
    } else {
      sxg::MarkPositions(record.stroke_bits, position - base, end - position);
      reached = end;
    }
    long released = 0;
    long grouped = 0;
    bool traced = true;
    int idle = 0;
    do {
      for (long k = 0; k < 4; ++k)
        RCSetH(&rc, sxg::kRCPrevBase + 2 * k, domain->fParam.prev_base[k]);
      PS_point_type* trace = nullptr;
      short count = 0;
      if (GCAllocRecTrace(unit, newStroke, record.stroke_bits, base, &trace, &count) != 0 ||
          trace == nullptr) {
        traced = false;
        break;
      }
      recognized = 0;
      grouped = GroupAndClassifyStrokes(trace, count, &rc, &record, &unit->segment, !over && preGroup,
                                        oneWord, !over && classify, &recognized);
      HWRMemoryFree(trace);
      long finished = 0;
      released = sxg::ReleaseFinished(domain, unit, stroke, record.stroke_bits, base, classify, &created,
                                      &finished, &made);
      idle = finished == 0 ? idle + 1 : 0;
    } while (grouped == kGCAgain && idle < sxg::kIdleRounds);
    if (!traced || released == kGCNoSegmentMemory) {
      broken = true;
      position = reached;
      break;
    }
    bool doneAll = record.strokes_done == kStrXrWindowStrokes;
    if (!classify && !over && !doneAll) {
      position = reached;
      break;
    }
    long restart = record.restart_stroke;
    base += restart;
    GCDisposeGResHandle(&record.group_results);
    // The positions no word took stay marked while the base stays: they are the remainder's strokes
    // (a stroke the segmenter could not place would otherwise be lost).
    uint8_t left[kGCStrokeBitsBytes];
    std::memcpy(left, record.stroke_bits, sizeof(left));
    record = GCGroupParmStruct{};
    if (restart == 0 && !over) std::memcpy(record.stroke_bits, left, sizeof(left));
    position = (over || doneAll) ? base : reached;
    if (!over) break;
  }

  unit->group_results = record.group_results;
  // A stroke still being written is not kept: its position (the window's last) is unmarked, and the
  // count of strokes fed goes back to it only when grouping fed it, so that no earlier stroke is lost.
  if (preGroup && stroke != nullptr) {
    long last = end - 1 - base;
    if (last >= 0 && last < kStrXrWindowPositions) {
      GCSetStrokePresent(record.stroke_bits, last, false);
      if (record.strokes_done > last) record.strokes_done = static_cast<int16_t>(last);
    }
    --position;
    --end;
  }
  if (unit->reuse) {
    unit->reuse = false;
    return recognized != 0 ? 1 : 0;
  }

  if (!created) {
    if (stroke == nullptr) {
      if (classify) {
        unit->SetFlags(kStrXrUnitNoReadings);
        if (controller != nullptr) controller->NewClassification(unit);
      }
      return recognized != 0 ? 1 : 0;
    }
    unit->strokes_done = record.strokes_done;
    unit->window_count = static_cast<int16_t>(position - base);
    std::memcpy(unit->window_bits, record.stroke_bits, sizeof(unit->window_bits));
    if (!preGroup && unit->AddSub(stroke) < 0) sxg::SignalMemory(domain);
    return recognized != 0 ? 1 : 0;
  }

  if (broken) {
    sxg::KeepUntakenStrokes(domain, unit, preGroup ? nullptr : stroke, made, classify);
    return recognized != 0 ? 1 : 0;
  }
  bool reachedEnd = position == end;
  if (GCGetNumOfStrokesInList(record.stroke_bits) == 0 && reachedEnd) {
    unit->EndSubs();
    unit->SetFlags(kStrXrUnitFinished);
    return recognized != 0 ? 1 : 0;
  }
  TStrXrUnit* rest = sxg::UnitAbove(domain, sxg::FirstStroke(unit, stroke));
  if (rest == nullptr) {
    sxg::SignalMemory(domain);
    return recognized != 0 ? 1 : 0;
  }
  TUnit* added = (!preGroup) ? stroke : nullptr;
  for (long p = 0; p < kStrXrWindowPositions; ++p) {
    if (reachedEnd ? !GCStrokeIsPresent(record.stroke_bits, p) : false) continue;
    if (!reachedEnd && p >= end - base) break;
    if (!sxg::AddPositionStroke(rest, unit, added, p + base)) break;
  }
  rest->segment = unit->segment;
  unit->segment = nullptr;
  rest->group_results = record.group_results;
  rest->strokes_done = record.strokes_done;
  if (reachedEnd) {
    rest->window_count = static_cast<int16_t>(position - base);
    std::memcpy(rest->window_bits, record.stroke_bits, sizeof(rest->window_bits));
  } else {
    rest->window_count = static_cast<int16_t>(rest->SubCount());
    sxg::MarkPositions(rest->window_bits, 0, rest->window_count);
  }
  unit->group_results = nullptr;
  unit->window_count = 0;
  unit->strokes_done = 0;
  std::memset(unit->window_bits, 0, sizeof(unit->window_bits));
  if (classify) {
    rest->SetFlags(kStrXrUnitNoReadings);
    if (controller != nullptr) controller->NewClassification(rest);
  } else if (controller != nullptr) {
    controller->NewGroup(rest);
  }
  unit->EndSubs();
  unit->SetFlags(kStrXrUnitFinished);
  return recognized != 0 ? 1 : 0;
}

// ----- Grouping and recognizing a window -----

void GCFillGroupParmStruct(GCGroupParmStruct* record, const TStrXrDomain* domain, rc_type* rc) {
  uint32_t spacing = domain->fParam.spacing_word;
  record->letter_spacing = static_cast<int16_t>(spacing & 0xFFFFu);
  const uint8_t* mode = RCByte(rc, sxg::kRCSegMode);
  record->seg_mode[0] = mode != nullptr ? mode[0] : 0;
  record->seg_mode[1] = mode != nullptr ? mode[1] : 0;
  record->keep_open = static_cast<int16_t>((spacing >> 17) & 0x7FFFu);
  record->break_threshold = static_cast<int16_t>(RCGetH(rc, sxg::kRCBreakThreshold));
}

long GroupAndClassifyStrokes(PS_point_type* trace, short count, rc_type* rc, GCGroupParmStruct* record,
                             Handle* segment, bool preGroup, bool oneWord, bool classify, long* recognized) {
  if (count < 3 || trace == nullptr || rc == nullptr || record == nullptr || segment == nullptr)
    return kGCBadWord;
  if (*segment == nullptr) *segment = GCNewRecSegment();
  if (*segment == nullptr) return kGCNoSegmentMemory;
  auto* descriptors = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(*segment));
  if (descriptors == nullptr) return kGCNoSegmentMemory;
  bool again = false;
  long result = 0;
  if (oneWord) {
    long done = record->strokes_done < 0 ? 0 : record->strokes_done;
    while (done < kStrXrWindowPositions && GCStrokeIsPresent(record->stroke_bits, done))
      ++done;
    record->strokes_done = static_cast<int16_t>(done);
    if (classify && !preGroup && done > 0) {
      unsigned long flags = record->cont_strokes != 0 ? kGCWaitsForContinuation : kGCFinal;
      long written = GCWordDescWriteGroupResults(descriptors, 0, static_cast<uint8_t>(done - 1), nullptr, 0,
                                                 0, 0, 0, 0, flags, nullptr);
      if (written == kGCBadArgument) result = kGCBadArgument;
      if (written == kGCAgain) again = true;
      if (GCWordDescrType* joined = GCGetWordDescWithFlags(descriptors, kGCWaitsForContinuation, 1)) {
        joined->cont_dx = record->cont_dx;
        joined->cont_dy = record->cont_dy;
        joined->cont_strokes = record->cont_strokes;
        joined->flags = kGCFinal;
      }
    }
  } else {
    long grouped = GCGroupStrokes(descriptors, trace, count, classify ? 1 : 0, preGroup ? 1 : 0, record);
    if (grouped == kGCBadArgument) result = kGCBadArgument;
    if (grouped == kGCAgain) again = true;
  }
  if (result == 0) {
    long classified = GCClassifyStrokes(descriptors, trace, rc, record, recognized);
    result = again && classified == 0 ? kGCAgain : classified;
  }
  HWRMemoryUnlockHandle(*segment);
  return result;
}

long GCClassifyStrokes(GCWordDescrType* segment, PS_point_type* trace, rc_type* rc, GCGroupParmStruct* record,
                       long* recognized) {
  if (segment == nullptr || trace == nullptr || rc == nullptr || record == nullptr) return kGCMissingArgument;
  unsigned long ready = GCGetWordDescWithFlags(segment, kGCFinal, 1) != nullptr ? kGCFinal : kGCOpen;
  for (GCWordDescrType* d = GCGetWordDescWithFlags(segment, ready, 1); d != nullptr;
       d = GCGetWordDescWithFlags(segment, ready, 1)) {
    const GCWordDescrType* earlier = GCGetPrevWordDescriptor(segment, d);
    while (earlier != nullptr && (earlier->flags & sxg::kStoredResults) == 0)
      earlier = GCGetPrevWordDescriptor(segment, const_cast<GCWordDescrType*>(earlier));
    int16_t line[4];
    for (long k = 0; k < 4; ++k)
      line[k] = earlier != nullptr ? earlier->base_line[k]
                                   : static_cast<int16_t>(RCGetH(rc, sxg::kRCPrevBase + 2 * k));
    GCWDWritePrevBaseLine(line[0], line[1], line[2], line[3], d);
    if (recognized != nullptr) *recognized = 1;
    if (GCTryToRecognize(trace, d, rc, record) == kGCBadWord) return kGCBadWord;
  }
  return 0;
}

// ----- Word results -----

long GCReleaseRecResults(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, uint8_t* bits, long base,
                         bool classify, bool* created) {
  return sxg::ReleaseFinished(domain, unit, stroke, bits, base, classify, created, nullptr, nullptr);
}

long WriteRecResults(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, TStrXrUnit** out,
                     GCWordDescrType* d, long base, bool classify, bool* created) {
  return sxg::WriteWords(domain, unit, stroke, out, d, base, classify, created, nullptr);
}

namespace str_xr_grouping_cpp {
namespace {

long WriteWords(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, TStrXrUnit** out, GCWordDescrType* d,
                long base, bool classify, bool* created, std::vector<TStrXrUnit*>* made) {
  if (domain == nullptr || unit == nullptr || d == nullptr || created == nullptr) return kGCBadWord;
  GCRecResults* results = nullptr;
  if (d->rec_results != nullptr) {
    results = GCLockRecResultsHandle(d->rec_results);
    if (results == nullptr) return kGCNoMemory;
  }
  const uint8_t* split = results != nullptr ? results->split_record : nullptr;
  long words = split != nullptr ? split[kSplitWordCountByte] : 1;
  if (words > kSplitWords) words = kSplitWords;
  GCRecResults empty{};
  const GCRecResults* answers = results != nullptr ? results : &empty;
  bool failed = (d->flags & sxg::kFailedWord) != 0;
  long result = 0;
  for (long w = 0; w < words; ++w) {
    bool reused = unit->reuse && w == 0;
    TStrXrUnit* target = reused ? unit : sxg::UnitAbove(domain, sxg::FirstStroke(unit, stroke));
    if (target == nullptr) {
      result = kGCNoMemory;
      break;
    }
    target->needs_work = false;
    *created = true;
    if (made != nullptr && !reused) made->push_back(target);
    bool shared = false;
    if (!reused) shared = sxg::AddWordStrokes(target, unit, stroke, d, base, words > 1 ? split : nullptr, w);
    if (words > 1) {
      sxg::WriteSplitWordGeometry(target, d);
    } else {
      GCWriteSingleWordGeometry(target, d);
    }
    if (d->cont_strokes >= 2 && shared) {
      target->cont_dx = d->cont_dx;
      target->cont_dy = d->cont_dy;
      target->cont_strokes = d->cont_strokes;
    }
    long written = GCWriteRW(target, answers, w);
    if (failed || written != 0) target->SetFlags(kStrXrUnitNoReadings);
    if (!reused) {
      sxg::HandOn(domain, target, classify);
      if (!classify) target->EndSubs();
    }
    if (!failed && written == 0 && out != nullptr) *out = target;
    if (written == kGCNoMemory) {
      if (w + 1 < words) result = kGCNoMemory;
      break;
    }
  }
  if (results != nullptr) GCUnlockRecResultsHandle(d->rec_results);
  return result;
}

}  // namespace
}  // namespace str_xr_grouping_cpp

long WritePrevBaseLineToStrXrDomain(TStrXrDomain* domain, TStrXrUnit* unit) {
  if (domain == nullptr || unit == nullptr) return -1;
  TRecArea* area = unit->GetArea();
  Handle block = area != nullptr ? area->GetInfoFor(kCursiveStrokeGroupUnitType, false) : nullptr;
  if (block == nullptr) return -1;
  int32_t record[7];
  sxg::PrevBaseRecord(unit, record);
  if (domain->DomainParameter(kStrXrPrevBase, reinterpret_cast<unsigned long*>(record), block) != 0)
    return -1;
  domain->SetParameters(block);
  return 0;
}

long GCClearChains(TStrXrDomain* domain, TUnit*) {
  if (domain == nullptr || domain->fController == nullptr) return kGCMissingArgument;
  return domain->fController->GetTypedDomain(kCursiveWordUnitType) != nullptr ? 0 : kGCMissingArgument;
}
