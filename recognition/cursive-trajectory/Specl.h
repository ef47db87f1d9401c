// The SPECL list: the work block's fixed array of special elements chained into one doubly linked
// list in trajectory order. Appending (`Mark`) always links after the slot appended last; unlinking
// leaves the removed element's own links, so that a walk can go on from it. Elements of marks 6, 9
// and 10 stand in adjacent pairs that the crossing operations move and remove as one.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int Mark(low_type* low, uint8_t mark, uint8_t code, uint8_t attr, uint8_t other, int16_t ibeg, int16_t iend,
         int16_t ipoint0, int16_t ipoint1);
int MarkSpecl(low_type* low, SPEC_TYPE* templ);
int NoteSpecl(low_type* low, SPEC_TYPE* templ, SPEC_TYPE* array, int16_t* pcount, int16_t max);

int InitSpecl(low_type* low, int16_t n);
int InitSpeclElement(SPEC_TYPE* e);
SPEC_TYPE* NewSPECLElem(low_type* low);
void RefreshElem(SPEC_TYPE* e, uint8_t mark, uint8_t code, uint8_t attr);

SPEC_TYPE* DelFromSPECLList(SPEC_TYPE* e);
SPEC_TYPE* DelThisAndNextFromSPECLList(SPEC_TYPE* e);
SPEC_TYPE* DelCrossingFromSPECLList(SPEC_TYPE* e);

SPEC_TYPE* Insert2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b);
SPEC_TYPE* InsertCrossing2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b);
void Move2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b);
void MoveCrossing2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b);
void SwapThisAndNext(SPEC_TYPE* e);

SPEC_TYPE* FindMarkRight(SPEC_TYPE* e, uint8_t mark);
SPEC_TYPE* FindMarkLeft(SPEC_TYPE* e, uint8_t mark);
bool IsUpperElem(const SPEC_TYPE* e);
bool IsLowerElem(const SPEC_TYPE* e);
// Marks 5, 7 and 8: elements of special strokes, whose indices are kept in trace numbering.
bool IsSpecialMark(uint8_t mark);
// Marks 6, 9 and 10: elements that stand in pairs.
bool IsPairMark(uint8_t mark);
