// Integer geometry on 16-bit coordinates whose results later stages and the word matcher's rules
// depend on exactly: the 32-bit products wrap modulo 2^32 (computed in unsigned arithmetic, read back
// as signed) and divisions truncate toward zero.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

long sign(long a, long b);
long QDistFromChord(long x1, long y1, long x2, long y2, long x, long y);
int is_cross(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4);
int FindCrossPoint(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4,
                   int16_t y4, int16_t* xc, int16_t* yc);
long cos_pointvect(long x1, long y1, long x2, long y2, long x3, long y3, long x4, long y4);
long cos_horizline(long i, long j, const int16_t* x, const int16_t* y);
int xHardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict);
int yHardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict);
int HardOverlapRect(const _RECT* a, const _RECT* b, unsigned long strict);
