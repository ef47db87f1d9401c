// The number recognizer's own description of a word's trace: vertical extrema marked with a hysteresis
// tied to the writing's size, strokes cut at their ends and extrema into intervals, each interval
// approximated by chord splitting, and the vertices given their directions; with the small geometry
// of the polyline (directions in 24 steps, chord distances, turn signs, boxes, crossings) that the
// chunks and every digit search use. Every index is checked against the arrays it reads.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/NumberRecords.h"

constexpr long kMaxWordStrokes = 99;

// 0 with the typical stroke height, or -1 without memory or with more than 99 strokes. Sets the
// extremum flags of the trace's points.
long ExtrWordTrace_V(tag_WORD_TRACE* trace, long n, long div, long* strokeHeight);
// The number of elements made into *out (201 entries, the caller's to free with HWRMemoryFree); 0 with
// fewer than two key points, -1 without memory or with 200 or more key points.
long GetLineApprox(tag_WORD_TRACE* trace, long n, long eps, tag_wapx_type** out);
long SetAllDirections(const tag_WORD_TRACE* trace, tag_wapx_type* apx, long n);
long v_MostFarFromChord(const tag_WORD_TRACE* trace, long i, long j);
int32_t v_QDistFromChord(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y);

int32_t GetDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t GetAngleBetweenTwoDir(int32_t a, int32_t b);
int32_t distance_between_directions(int32_t a, int32_t b);
bool direct_suits(int32_t d, int32_t a, int32_t b);
int32_t SgnArc(const tag_wapx_type* apx, long i, long j, long k);
void GetBox(const tag_wapx_type* apx, long i, long j, tag_BOX* box);
int CrossArcs(const tag_wapx_type* apx, long m1, long a1, long a2, long m2, long b1, long b2);
int CheckQIntersecXY(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                     int32_t y3);
int CheckQIntersec(const tag_wapx_type* apx, long i, long j, long k, long l);
long take_next_point(const tag_wapx_type* apx, long n, long i, int32_t dx, int32_t dy, int32_t sum);
long take_prev_point(const tag_wapx_type* apx, long i, int32_t dx, int32_t dy, int32_t sum);
int32_t find_direct_forward(const tag_wapx_type* apx, long n, long i, int32_t dx, int32_t dy, int32_t sum);
int32_t find_direct_backward(const tag_wapx_type* apx, long i, int32_t dx, int32_t dy, int32_t sum);
int32_t x_in_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t y);
int32_t x_in_curve(const tag_wapx_type* apx, const tag_CHUNK* chunk, int32_t y);
int cross_with_line(const tag_wapx_type* apx, const tag_CHUNK* chunk, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2);
