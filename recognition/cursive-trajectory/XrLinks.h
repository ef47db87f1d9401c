// Links between xr elements: how the pen travels from an element to the next one (straight, along an
// arc bulging to one side and how strongly, along an S, by a pen movement between strokes, or not at
// all), as the link byte of the element.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The link that says there is none.
constexpr uint8_t kLinkNone = 6;

// Sets and returns the link of xr, the element made of e.
uint8_t GetLinkBetweenThisAndNextXr(low_type* low, SPEC_TYPE* e, xrd_el_type* xr);
// The link of the path from a characteristic point of a to one of b.
uint8_t CalculateLinkWithoutSDS(low_type* low, const SPEC_TYPE* a, const SPEC_TYPE* b);
// 12, 15, 11, 1 for the pen movements 35, 36, 37, 38; 0 for any other code.
uint8_t GetMovementLink(uint8_t code);
// The arc class of a crook, on the first side (bulging above a rightward chord) or the second.
uint8_t GetCurveLink(int16_t crook, unsigned long first_side);
// The class of a stroke descriptor's figures; a side too small against the other is written back as 0.
uint8_t CalculateStickOrArc(SDB_TYPE* d);
// The S-shaped class of a descriptor's figures.
uint8_t CalculateLinkLikeSZ(const SDB_TYPE* d, long unused);
