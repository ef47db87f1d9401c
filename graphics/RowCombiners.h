// Row combiners: merge one more source row, read straight from the source pixel map, into the source
// row buffer when several source rows make one destination row; pixel by pixel the darker (greater)
// value stays. None allocates, keeps state or fails.
#pragma once

#include "graphics/BlitRows.h"

void KeepFirstRow(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                  unsigned char* table);
void CombineIndex1(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineIndex2(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineTones2(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineIndex4(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineTones4(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineIndex8(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineTones8(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table);
void CombineDirect16to4(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                        unsigned int rshift, unsigned char* table);
void CombineDirect32to4(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                        unsigned int rshift, unsigned char* table);
void CombineDirectNoPad32to4(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                             unsigned int rshift, unsigned char* table);
void CombineDirectComp32to4(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                            unsigned int rshift, unsigned char* table);
