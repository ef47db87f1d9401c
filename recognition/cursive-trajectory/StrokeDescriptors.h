// Stroke descriptors: the picture stage describes every stroke by a header record, one record for
// each piece between its sharp angles and an end record (records drawn in LowTypes.h), and judges
// strokes against limits that depend on the height zones of their top and bottom. The array is made
// once per analysis with 200 records and never holds more than 199.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

constexpr uint8_t kSdsHeader = 0x10;
constexpr uint8_t kSdsEnd = 0x20;
constexpr uint8_t kSdsCrossingPiece = 0x80;
constexpr uint8_t kSdsPiece = 0x81;
constexpr int kSdsZones = 10;

// Largest absolute slope, largest crook and the chord to exceed of a stroke's longest piece, by
// [zone of its top][zone of its bottom]; -2 above the diagonal, -32767: never accepted.
extern const int16_t maxA_H_end[kSdsZones][kSdsZones];
extern const int16_t maxCR_H_end[kSdsZones][kSdsZones];
extern const int16_t minL_H_end[kSdsZones][kSdsZones];

// 1 with `size` n and `count` 0 when the records could be had, else 0.
int CreateSDS(low_type* low, int16_t n);
void DestroySDS(low_type* low);
void InitElementSDS(_SDS_TYPE* sds);
int Init_SDS_Element(_SDS_TYPE* sds);
// Appends a copy of the record while fewer than `size` - 1 are stored: 1, else 0.
int NoteSDS(_SDS_CONTROL_TYPE* control, const _SDS_TYPE* sds);
// 1 when the chord from ibeg to iend crosses a trace segment (k, k+1), k = ibeg+2 .. iend-3.
int HordIntersectDetect(const _SDS_TYPE* sds, const int16_t* x, const int16_t* y);
// Describes the range sds.ibeg..sds.iend; px, py get the foot of the perpendicular from the
// farthest point onto the chord. Returns 0.
int iMostFarDoubleSide(const int16_t* x, const int16_t* y, _SDS_TYPE* sds, int16_t* px, int16_t* py,
                       unsigned long with_length);
// The range's bulge: its crook, positive when the first side bulges more; *dev its largest deviation.
int16_t CrookCalc(low_type* low, int16_t* dev, long i1, long i2);
// Adds an ANGLE element for every run of sharp points of the stroke to the temporary list.
void RareAngle(low_type* low, SPEC_TYPE* stroke, SPEC_TYPE* list, int16_t* count);
// Describes one stroke (its range, top zone in `code`, bottom zone in `attr`): 0, or 1 on failure.
int StrElements(low_type* low, SPEC_TYPE* stroke, int16_t* unused);
// Maps the records' point indices back to the unfiltered trace: 1 when there are no records.
int Recount(low_type* low);
// The 11-value height scale h0..h10 around the writing line. Returns 1.
int BildHigh(int16_t ymin, int16_t ymax, int16_t* h);
// The zone 0..9 of y (9 the highest); a value equal to a scale value goes to the higher zone.
int16_t SdsHeightZone(int16_t y, const int16_t* h);
// Zones of the lowest and highest points of the range (either order): 1 when both lie in h0..h10.
int RelHigh(const int16_t* y, long i1, long i2, const int16_t* h, int16_t* zone_bottom, int16_t* zone_top);
// The three limits of the stroke whose header is head, adjusted by its piece head[k]. Returns 1.
int FieldSt(const _SDS_TYPE* head, int16_t zone_bottom, int16_t zone_top, int16_t k, int16_t* maxA,
            int16_t* maxCR, int16_t* minL);
