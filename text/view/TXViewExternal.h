// The readers of a styled-text view's `txData` (drawn byte by byte in TXViewExternal.cpp), apart from
// the view, so that each can be driven on its own: the head (flags and chunk list) and the saved line
// layout. Both read through bounds-checked streams and change nothing they refuse.
#pragma once

class TXChars;
class TXFormatter;
class TXStream;

// What became of a saved line layout.
constexpr int kTXSavedLayoutNone = 0;     // the form carries none
constexpr int kTXSavedLayoutUsed = 1;     // the formatter took it
constexpr int kTXSavedLayoutDiffers = 2;  // made for another width or paging: the text is reformatted
constexpr int kTXSavedLayoutRefused = 3;  // short, or not fitting the characters: the text is reformatted

// The flags byte and, for characters in chunks, the chunk list: 0 or the engine's error.
long TXReadTXDataHead(TXStream* stream, TXChars* chars, unsigned char* flags);
// The text width and the formatter's state after the head, when the flags say they are there.
int TXReadSavedLayout(TXStream* stream, TXFormatter* formatter, unsigned char flags, long textWidth,
                      bool paged);
