// The strokes-to-xrs domain's work on a unit's strokes: a window of at most 250 of them is traced, cut
// into word descriptors by the stroke grouping, every finished word is recognized and written into a
// 'STXR' unit of its own, and the strokes no finished word took stay in a remainder unit. Boxed input
// ends a word whenever a stroke falls into another box. Nothing here throws; memory failures are
// told to the controller and answered by the binding's negative codes.
#pragma once

#include <cstdint>

#include "base/Memory.h"

class TStrXrDomain;
class TStrXrUnit;
class TUnit;
struct GCGroupParmStruct;
struct GCWordDescrType;
struct PS_point_type;
struct rc_type;

// Groups or classifies the unit's strokes, with `stroke` (a stroke unit, or null) the one just
// written. 1 when a word was recognized in the last round or the unit had nothing to do, else 0.
long CallGroupAndClassify(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, bool classify, bool preGroup,
                          bool oneWord);
// Offers the stroke to every delayed unit of the domain that still needs work; with none, and unless
// this is a pre-group call, starts a new unit with the stroke. 0.
long GCPregroupAndGroup(TStrXrDomain* domain, TUnit* stroke, bool preGroup);
// A new unit one level above the stroke, holding it, handed to the controller as a new group. 0, or
// -7 (told to the controller) when it cannot be made.
long StartWord(TStrXrDomain* domain, TUnit* stroke);
// Boxed input: a stroke in another box than the current one ends every pending unit. 1 when the
// stroke joins the pending word, 0 when it started a new one.
long GroupBoxedSegmentation(TStrXrDomain* domain, TUnit* stroke);
// The same box test without starting a word: 1 when the box is unchanged.
long AddStrokeToBoxedWord(TStrXrDomain* domain, TUnit* stroke);
// Whether the domain's block has a box grid (both edges of one axis nonzero).
bool HasBoxGrid(const TStrXrDomain* domain);

// The grouping settings of a window from the domain's block and the control block: the letter spacing,
// the number of words kept open, the segmentation mode and the word-break threshold.
void GCFillGroupParmStruct(GCGroupParmStruct* record, const TStrXrDomain* domain, rc_type* rc);
// Cuts a window's trace into word descriptors (or one descriptor in one-word mode) and recognizes the
// ready ones. 0, -4 (grouping wants another round), -1 (grouping failed), -3 (no memory for the
// descriptor list) or -6 (fewer than 3 points, no trace or no control block).
long GroupAndClassifyStrokes(PS_point_type* trace, short count, rc_type* rc, GCGroupParmStruct* record,
                             Handle* segment, bool preGroup, bool oneWord, bool classify, long* recognized);
// Recognizes every final descriptor not yet recognized, or when there is none every open one, each
// after its previous base line is set. 0, -5 for missing arguments, -6 when a recognition refused.
long GCClassifyStrokes(GCWordDescrType* segment, PS_point_type* trace, rc_type* rc, GCGroupParmStruct* record,
                       long* recognized);
// Writes every finished descriptor into units, takes its strokes out of `bits` and disposes it; the
// last unit written gives the area its previous base line. 0, -5 (no unit or no descriptor list), -3
// (the list could not be locked, or a descriptor failed recognition).
long GCReleaseRecResults(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, uint8_t* bits, long base,
                         bool classify, bool* created);
// Writes one descriptor's words into units (the unit itself for the first word when it is being
// reclassified). `out` receives the last unit whose answers were written. 0, -6 for missing
// arguments, -7 for lack of memory.
long WriteRecResults(TStrXrDomain* domain, TStrXrUnit* unit, TUnit* stroke, TStrXrUnit** out,
                     GCWordDescrType* descriptor, long base, bool classify, bool* created);
// Stores the unit's geometry as the previous base line of its area's strokes-to-xrs block (made
// nowhere) and gives the domain the block again. 0, or -1 when there is no such block.
long WritePrevBaseLineToStrXrDomain(TStrXrDomain* domain, TStrXrUnit* unit);
// 0 when the xrs-to-word domain exists, -5 otherwise.
long GCClearChains(TStrXrDomain* domain, TUnit* unit);

// The domain's classify and reclassify calls without their preparation of the unit.
void ClassifyStrXr(TStrXrDomain* domain, TStrXrUnit* unit);
void ReclassifyStrXr(TStrXrDomain* domain, TStrXrUnit* unit);
// Grouping without boxes; a stroke without points is not taken.
long GroupOnLineSegmentation(TStrXrDomain* domain, TUnit* stroke);
