// The line layout: one line of a styled text cut into pieces (a style run's stretch between control
// characters, or one control character), with each piece's width, its share of full justification and
// the line's left edge; then drawing, offset and pixel conversions and hilite extents on that layout.
// Positions are 16.16 pixels from the left edge of the frame's text area. The layout is cached by line
// start: whoever changes the text or the frames must call `Invalidate`.
#pragma once

#include <vector>

#include "text/engine/TXArray.h"
#include "text/engine/TXOffsetRange.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXUtilities.h"

class TXRulerRange;
class TXRun;
class TXStyledText;
struct Rect;

// One piece of the line (40 bytes in the piece array).
struct TXLineRunInfo {
  TXRun* run = nullptr;
  long offset = 0;  // from the line start
  long length = 0;
  Fixed width = 0;
  Fixed extraWidth = 0;        // full justification
  unsigned char ctrlChar = 0;  // 0: ordinary characters
};
static_assert(sizeof(TXLineRunInfo) == 40);

struct TXLineHilite {
  Fixed start = 0;
  Fixed width = 0;
};

// Justification 16 stretches the paragraph's last line too.
constexpr unsigned char kTXJustFullAll = 16;
// Above this many pieces a line is not stretched.
constexpr long kTXMaxJustifiedPieces = 100;

class TXLine {
 public:
  TXLine(TXStyledText* text, TXRulerRange* rulers);
  virtual ~TXLine();
  TXLine(const TXLine&) = delete;
  TXLine& operator=(const TXLine&) = delete;

  // Lays out [start, start + length) for a format width in pixels; nothing when start is the cached one.
  void DoLineLayout(long start, long length, long formatWidth);
  // The next layout lays out again.
  void Invalidate() { fLineStart = -1; }
  // Draws the line in the current port, top-left at the rectangle's, baseline ascent pixels below.
  void Draw(const Rect& lineRect, int ascent);
  // The caret's x in whole pixels before offset (after the character before it when trailing).
  long CharacterToPixel(long offset, unsigned char trailing);
  // The character range under a 16.16 x, in absolute offsets; the run hit (null without pieces).
  TXRun* PixelToCharacter(int x, TXOffsetRange* out);
  // The horizontal extent of a range; with `toEdges` a range running past the line's ends reaches the
  // frame's edges. An empty range is a caret one pixel wide inside the format width.
  void GetLineHilite(TXOffsetRange range, TXLineHilite* out, unsigned char toEdges);

  long LineStart() const { return fLineStart; }
  long LineLength() const { return fLineLength; }
  long VisibleLength() const { return fVisibleLength; }
  bool IsEmpty() const { return fEmpty != 0; }
  Fixed LeftEdge() const { return fLeftEdge; }
  long PieceCount() const { return fLastRun + 1; }
  TXLineRunInfo Piece(long i) const { return *PieceAt(i); }

 protected:
  void DefineRuns(const unsigned short* chars, long start, long length);
  void InsertRun(long offset, long length, TXRun* run, unsigned char ctrlChar);
  Fixed DefineRunWidths(const unsigned short* chars, Fixed available, unsigned char isParagraphStart);
  void DefineRunsExtraWidths(const unsigned short* chars, Fixed extra);
  // Fills portions (one per piece, from the last back to the last tab) and counts the ordinary pieces
  // walked; answers the total.
  Fixed CalcFullJustifPortions(const unsigned short* chars, Fixed* portions, long* count);
  long CalcVisibleLength(const unsigned short* chars, long length, long* trailingPieces);
  // The settled width of a tab aligned on a character when the character is in the piece, else -1.
  Fixed CalcAlignTabWidth(const unsigned short* chars, const TXPendingTab& tab, Fixed textWidth,
                          const TXLineRunInfo& piece);
  long CharToRun(long offset, unsigned char trailing, Fixed* x);
  long PixelToRun(Fixed* x);
  void GetRunDisplayInfo(const unsigned short* chars, const TXLineRunInfo* piece,
                         TXLineRunDisplayInfo* info) const;
  Fixed RunMeasure(const unsigned short* chars, const TXLineRunInfo* piece);
  Fixed RunCharToPixel(const unsigned short* chars, const TXLineRunInfo* piece, long offset);
  void CalcRunHilite(const unsigned short* chars, long from, long to, long pieceIndex, Fixed* start,
                     Fixed* width, Fixed* x, unsigned char toEdges, bool* touched);

  TXLineRunInfo* PieceAt(long i) const { return reinterpret_cast<TXLineRunInfo*>(fRuns->GetElementPtr(i)); }
  const unsigned short* FetchChars(long* chunk);
  void ReleaseChars(long chunk);

  TXStyledText* fText;
  TXRulerRange* fRulers;
  TXRuler* fRuler = nullptr;
  long fLineStart = -1;
  long fLineLength = 0;
  long fVisibleLength = 0;
  unsigned char fEmpty = 1;
  TXArray* fRuns;
  long fLastRun = -1;
  Fixed fLeftEdge = 0;
  Fixed fFormatWidth = 0;
  std::vector<unsigned short> fLongLine;  // the characters of a line too long to fetch in place
};
