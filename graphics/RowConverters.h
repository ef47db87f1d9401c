// Source row converters: turn a fetched source row, in place, into what the row scalers read: table
// values at the source depth, 4-bit gray from direct pixels, or 8-bit values for the colour screen.
// Each takes the row, the table (the gray table of an indexed map, else null) and a byte count that
// each reads in its own unit. None allocates, keeps state or fails.
#pragma once

#include "graphics/BlitRows.h"

void NoConversion(char* row, const unsigned char* table, long count);
void ConvertIndex2(char* row, const unsigned char* table, long count);
void ConvertIndex4(char* row, const unsigned char* table, long count);
void ConvertIndex8(char* row, const unsigned char* table, long count);
void ConvertIndex8to4(char* row, const unsigned char* table, long count);
void ConvertDirect16to4(char* row, const unsigned char* table, long count);
void ConvertDirect32to4(char* row, const unsigned char* table, long count);
void ConvertDirectNoPad32to4(char* row, const unsigned char* table, long count);
void ConvertDirectComp32to4(char* row, const unsigned char* table, long count);
void ConvertIndex1to8(char* row, const unsigned char* table, long count);
void ConvertIndex2to8(char* row, const unsigned char* table, long count);
void ConvertIndex4to8(char* row, const unsigned char* table, long count);
void ConvertDirect16to8(char* row, const unsigned char* table, long count);
void ConvertDirect32to8(char* row, const unsigned char* table, long count);
void ConvertDirectNoPad32to8(char* row, const unsigned char* table, long count);
void ConvertDirectComp32to8(char* row, const unsigned char* table, long count);

// One pixel's gray at depth 4 (0 white, 15 black): a 1-5-5-5 pixel, and three 8-bit components.
uint8_t Gray16to4(uint32_t pixel);
uint8_t GrayRGBto4(uint32_t red, uint32_t green, uint32_t blue);
// One pixel's palette index on the colour screen.
uint8_t Index16to8(uint32_t pixel);
uint8_t IndexRGBto8(uint32_t red, uint32_t green, uint32_t blue);
