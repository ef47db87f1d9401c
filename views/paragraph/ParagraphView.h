// The paragraph view (view class 81): a paragraph of styled text with ink words. Its text, styles and
// tab stops live in the `text`, `styles` and `tabs` slots of its data frame (see StyleRuns.h); its
// layout is kept in a style-record cache, a text-object cache and a line-info cache (ParagraphCaches.h)
// that `LineLoop` fills. Only the lines that can be seen are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Regions.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextLayout.h"
#include "views/classes/DataViews.h"
#include "views/paragraph/ParagraphCaches.h"

constexpr long kParagraphViewClassID = 81;

// Text flags of a paragraph view.
constexpr uint64_t kTextFlagToParentRight = 0x1;
constexpr uint64_t kTextFlagWordsAsGiven = 0x2;
constexpr uint64_t kTextFlagWidthFollowsText = 0x4;
constexpr uint64_t kTextFlagDefaultFont = 0x8;
constexpr uint64_t kTextFlagInkTakesDefaultFont = 0x10;
constexpr uint64_t kTextFlagSnapToEditView = 0x20;
constexpr uint64_t kTextFlagKeepOwnBounds = 0x800;
constexpr uint64_t kTextFlagInputKinds = 0x1C000;

// The face bits whose glyphs reach past their advance (italic, widened, 0x10).
constexpr long kSlantedFaceMask = 26;
// The face bit of a style record made for an ink word.
constexpr long kInkWordFaceBit = 1L << 31;

// A stretch of text inserted with white space around a handwritten word.
struct InsertRun {
  uint64_t start;
  uint64_t length;
  bool changed;
};

// The ink-word sizes of the ink-word font as line metrics: line ascent and line descent for a size.
void InkWordLineMetrics(long size, long* lineAscent, long* lineDescent);
// The style record of a style (a font spec or an ink word) under the text flags; defaultSpec NIL takes
// the `userFont` preference.
void CreateParagraphStyleRecord(const RefVar& style, StyleRecord* record, uint64_t textFlags,
                                const RefVar& defaultSpec);
void GetParagraphStyleRecordMetrics(const StyleRecord* record, long* ascent, long* descent, long* lineAscent,
                                    long* lineDescent);
// True for a frame with a `family` slot.
bool IsFontFrame(Ref value);
bool IsInkWordRecord(const StyleRecord* record);
uint64_t GetInputViewTextFlags(uint64_t textFlags, uint64_t viewFlags);

// Insert areas.
void SaveInsertArea(std::vector<InsertRun>* list, uint64_t start, uint64_t length);
bool ContainsOnlyInsertedWhiteSpace(const UniChar* chars, long count);
// Scans back from `from` (exclusive) to limit for a block of spaces and returns that is at least two
// characters long or a single return not followed by a tab.
bool FindPreviousWhiteSpaceBlock(const UniChar* text, long textLength, long from, long limit,
                                 long* blockStart, long* blockLength);

// The offset for a point in a line's margins: the line's start above or left of it, its end (before a
// final space) below or right of it.
int64_t PointInMarginsToOffset(Point point, const LineInfo* line);
// The rectangle of character index of a text object on a line.
void CharBounds(const LineInfo* line, long text, long index, Rect* bounds);
// The rectangle of the tab at offset on a line (after the text object, or from the line's start when it
// is null); answers the tab's stop.
long TabBounds(const LineInfo* line, int64_t offset, long text, const RefVar& tabs, Rect* bounds);

// The handwritten word added last: its view, its box (top -32768 when none) and its baseline.
extern TView* gLastAddedWordView;
extern Rect gLastAddedWordBox;
extern Point gLastAddedWordBase;

// Line-finding modes of `FindLineContainingPoint`.
constexpr long kLineFindExact = 0;
constexpr long kLineFindAnyH = 1;
constexpr long kLineFindClamped = 2;
constexpr long kLineFindTolerant = 3;

// The kinds of `FindTextRunContainingCharOffset`.
constexpr long kRunKindInRun = 0;
constexpr long kRunKindTab = 1;
constexpr long kRunKindAfterRuns = 2;

class TParagraphHilite;
class TDragInfo;
class TParagraphView;

class TParagraphView : public TDataView {
 public:
  TParagraphView();
  ~TParagraphView() override;

  long ClassID() const override { return kParagraphViewClassID; }
  bool DerivedFrom(long classID) const override {
    return classID == kParagraphViewClassID || TDataView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  long TextFlags() const override { return static_cast<long>(textFlags); }
  void SetBounds(const Rect& bounds) override;
  void SetupDone() override;

  // Slots.
  Ref Text();
  int64_t TextLength();
  Ref Styles();
  Ref GetStyles();
  Ref Tabs();
  Ref GetDefaultViewStyle();
  Ref GetStyleAtOffset(int64_t offset, long* runIndex, int64_t* offsetInRun);
  long LineCount() const { return CacheLength(lineInfoCache); }
  long GetInterLineSpacing();

  // Styles.
  bool CheckStyles();
  bool ProcessStyles(bool redraw);

  // Bounds.
  void FixupBBox();

  // Insert areas.
  void AdjustInsertAreasAfterDeletion(std::vector<InsertRun>* list, uint64_t offset, uint64_t count);
  void AdjustInsertAreasAfterInsertion(std::vector<InsertRun>* list, uint64_t offset, uint64_t count,
                                       bool insertedWhiteSpace);

  // Layout caches.
  void CreateStyleRecordCache(int16_t** runLengths);
  void DestroyStyleRecordCache();
  void ClearAllCaches();
  void RefillAllCaches();
  void FillAllCaches(int16_t* runLengths);
  void CreateAllCaches();
  void OffsetCachedBounds(Point delta);
  // The fit code of a line at lineTop with that baseline for a style record: 0 fits, 1 overflows, 2 no
  // room at all.
  long LineFitsInBounds(long lineTop, long baseline, long interLineSpacing, const StyleRecord* style);
  void ComputeVisibleRect(Rect* visible);

  // Run geometry.
  intptr_t* FindTextRunContainingCharOffset(const LineInfo* line, int64_t offset, long* kind);
  intptr_t* FindTextRunContainingCoordinate(const LineInfo* line, long h, int64_t* offset);
  void OffsetInRunToBounds(int64_t offset, const LineInfo* line, long text, long kind, Rect* bounds);

  // Position mapping and the caret.
  long FindLineContainingCharOffset(int64_t offset);
  long FindLineContainingPoint(Point* point, long mode);
  long FindLineContainingRect(const Rect& rect, long minimumPercent, bool widen, bool raise);
  long GetCachedRange(int64_t* start, int64_t* length);
  void OffsetToBounds(int64_t offset, Rect* bounds);
  void OffsetToCaret(long offset, Rect* caret) override;
  int64_t PointToOffset(Point point, long mode, bool character, Rect* bounds, long* lineIndex, long* text,
                        bool* inGap);
  void PointToCaret(Point& point, Rect* caret, Rect* strokeBounds) override;
  int64_t PointToWordBoundary(Point point, long mode, long thresholdPercent, long* lineIndex, long* text,
                              bool* inGap);
  bool PointToWord(Point point, int64_t* wordStart, int64_t* wordEnd, long mode, long* lineIndex, long* text,
                   bool* inGap);
  bool WordOnLineBelowParagraph(const Rect& rect, Point point);
  // The style at offset; for an ink word, bounds becomes the rectangle its ink stands in on its line.
  Ref GetInkRefAndBounds(int64_t offset, Rect* bounds);
  void SimpleOffset(Point delta, bool fromParent) override;
  void UpdateCachedBounds();
  // The caches are made when they are missing.
  void EnsureCaches();

  // Editing: the replace-text command (id 70) and its inverse for undo.
  void HandleReplaceText(const RefVar& command);
  long RealDoCommand(const RefVar& command) override;
  // An undoable replace-text command that puts count characters (with their styles and correction data,
  // the first prefix of them unstyled) in place of removeCount characters at offset, the caret after them.
  void MakeAndDoReplaceCommand(int64_t offset, const UniChar* chars, int64_t count, const RefVar& styles,
                               const RefVar& correctInfo, int64_t prefix, int64_t removeCount, bool typing);
  // As MakeAndDoReplaceCommand; a pure removal then also cuts white space from the end of the text.
  void InsertStyledText(int64_t offset, const UniChar* chars, int64_t count, const RefVar& styles,
                        const RefVar& correctInfo, int64_t prefix, int64_t removeCount, bool typing);
  // Restyles [start, start + length) (cut to the text): style is NIL (the user's font), an integer
  // font spec, font parameters, or a palette frame of `fontParms` and a face `command` (0 replace,
  // 1 add, 2 remove, 3 toggle as the first run decides).
  void ChangeStylesOfRange(int64_t start, int64_t length, const RefVar& style, bool undoable);
  void ChangeStyleOfSelection(const RefVar& style);
  void HiliteText(long start, long length, bool on) override;
  // The caret goes to the offset under a tap (the end below the text's top, else the start).
  void HandleTap(Point& where) override;
  // The caret moves a line up or down, into the neighbouring paragraph of an edit view at the edges.
  void HandleUpDownKey(bool up);
  bool PointInHilite(Point& p) override;
  // Removes [start, start + count), with a neighbouring run of spaces when a word goes.
  void RemoveText(int64_t start, int64_t count);
  void DeleteHilitedTextOnly(TParagraphHilite* hilite);
  // Removes the first hilite's text when its area overlaps rect (global); true when it did.
  bool ScrubHilite(const Rect& rect);
  // Hilites the word under the point; true when there was one.
  bool SelectWordAt(Point point);
  // The length of the text word under the point (0 for none), with its start offset and the top-left of
  // its first character.
  long FindWordOffset(Point point, int64_t* offset, Point* topLeft);
  // Hands the word around the caret to the auto-add list.
  void FlushWordAtCaret();
  // The insert idler (1) cleans the white space of changed insert areas once writing has stopped; the
  // tap idler (2) handles a tap that no double tap followed.
  long Idle(long phase) override;
  // The white space of an insert area's stretch comes down to one space or return per block.
  void RemoveExcessWhiteSpace(const InsertRun& area);
  // Inserting items (command 77): joins the insert frame's items and puts them in with one replace-text
  // command.
  bool HandleInsertItems(const RefVar& spec);
  void ReplaceChars(int64_t start, int64_t removeCount, const UniChar* inserted, int64_t insertCount);
  void AfterReplace(const RefVar& command, int64_t start, int64_t removeCount, int64_t insertCount,
                    const UniChar* inserted);

  // Drawing.
  void RealDraw(Rect& area) override;
  // Where the caret stands against r: 0 not the key view or no caret, 1 inside, 2 below, 3 above,
  // 4 left, 5 right.
  long CaretRelativeToVisibleRect(const Rect& r);

  // Caret and selection.
  void SetCaretOffset(long* offset, long* length) override;
  Ref GetSelection() override;
  void SetSelection(const RefVar& selection, long* offset, long* length) override;
  void MakeHilite(int64_t start, int64_t end, bool direct);
  void HiliteAll() override;
  // Hilite strokes: kind 1 the whole paragraph, 2 lines, 3 a range of words, -1 the first that fits;
  // answers the kind taken (0 none), hiliting only when act is set.
  long HandleHilite(PUnitPublic* unit, long kind, bool act) override;
  bool HiliteParagraph(PUnitPublic* unit, bool act);
  bool HiliteLines(PUnitPublic* unit, bool act);
  bool HiliteRange(PUnitPublic* unit, bool act);
  // The first word boundary that the points (relative to origin) pass over, from the first point or
  // from the last; -1 for none.
  int64_t FindFirstWordHitByHilite(const Point* points, long count, Point origin, bool fromEnd);
  // Moves the first hilite for a change of delta characters at offset (a removal when negative).
  void AdjustHilites(int64_t offset, int64_t delta);
  void UpdateHiliteArea();
  void DrawHilites(bool skip) override;
  void DrawHiliting() override;
  void PostDraw(Rect& area) override;
  void SetupArea(TParagraphHilite* hilite);
  // The region covered by [start, end), relative to the view's top-left.
  void Area(int64_t start, int64_t end, RgnHandle region);
  Ref ExtractTextRange(int64_t start, int64_t length);
  Ref GetRangeText(long start, long length) override;
  Ref ExtractRangeAsRichString(int64_t start, int64_t length);

  // Commands: the handlers behind `RealDoCommand`.
  long ClickCommand(const RefVar& command);
  long WordCommand(const RefVar& command);
  long InkWordCommand(const RefVar& command);
  // Places the ink word of the command's stroke bundle; the claim of `HandleWord`, or 5 when the ink
  // word went in at the caret.
  long HandleInkWord(const RefVar& command, bool doIt) override;
  long RecognizeInkCommand(const RefVar& command);
  long RecognizeRangeCommand(const RefVar& command);
  long ScaleCommand(const RefVar& command);
  long DoubleTapCommand(const RefVar& command);
  long HiliteSetCommand(const RefVar& command);
  long KeyCommand(const RefVar& command, unsigned long commandID);
  // Replaces removeCount characters at offset by the ink word of a stroke bundle.
  void InsertInk(int64_t offset, const RefVar& bundle, int64_t removeCount);
  // Merges a typed character (or a backspace, 8) at offset into the last undo step and applies it;
  // false when it cannot be merged.
  bool AddKeyToCurrUndo(UniChar character, int64_t offset);

  // Gestures. Scrub kinds: 2 words, 3 lines, 5 the whole text, -1 the first that fits.
  long HandleScrub(const Rect& r, long kind, PUnitPublic* unit, bool doIt) override;
  long ScrubLines(const Rect& r, PUnitPublic* unit, bool doIt);
  long ScrubWords(const Rect& r, PUnitPublic* unit, bool doIt);
  long HandleCaret(unsigned long type, long angle, Point& p0, Point& p1, Point& p2, Point& p3) override;
  bool CheckAndDoJoin(Point p0, Point p1, Point p2);
  long HandleLineGesture(long angle, Point& p0, Point& p1) override;

  // Hilited text, drag and drop and properties.
  bool IsCompletelyHilited(const RefVar& hilite) override;
  long ClickOptions() override;
  void RemoveHilite(const RefVar& hilite) override;
  void DeleteHilited(const RefVar& hilite) override;
  void ROMDeleteHilited(const RefVar& hilite);
  bool PointOverText(Point& point, Point* moved) override;
  // 0 not over the hilited text, 1 over it, 2 and 3 over a hilite that ends the text (3 below it).
  long PointOverHilitedText(Point& point) override;
  Ref GetProperties(const RefVar& hilite) override;
  TView* AddHilited(const RefVar& hilite, TView* editView) override;
  void CleanupData() override;
  bool AddDragInfo(TDragInfo* info) override;
  Ref GetSupportedDropTypes(Point& p) override;
  Ref GetDropData(const RefVar& dropType, const RefVar& dragRef) override;
  bool Drop(const RefVar& dropType, const RefVar& data, Point* p) override;
  bool DropMove(const RefVar& dragRef, Point& from, Point& to, bool copy) override;
  bool DropRemove(const RefVar& dragRef) override;
  bool DropDone() override;
  bool DragFeedback(TDragInfo& info, Point& p, bool show) override;
  bool IconClick(PStrokePublic* stroke);
  bool HiliteClick(PStrokePublic* stroke);
  void DrawScaledData(const Rect& from, const Rect& to, Rect* out) override;
  // The frame that describes [start, end): justification, font, styles, tabs, text flags, the last
  // line's offset and the correction data.
  Ref GetRangeProperties(int64_t start, int64_t end);

  // Baselines, in view coordinates.
  long GetRequestedLineSpacing();
  long GetFirstBaseline();
  long GetLastBaseline();
  long GetNextBaseline(TParagraphView* next);
  void AdjustBoundsForFirstBaseline(long y);

  // Values.
  Ref GetValue(const RefVar& slot, const RefVar& cls) override;
  Ref SetValue(const RefVar& slot, const RefVar& value) override;
  void RangeChanged(int64_t start, int64_t oldLength, int64_t newLength, const RefVar& slot);
  Ref GetWriteableTextStylesArray();
  // The style for text inserted at offset: the one-shot `nextStyle` (cleared with consume), else the
  // style of the character before, passing over ink words (and white space with skipWhite).
  Ref GetStyleForInsertion(int64_t offset, bool consume, bool skipWhite);
  // Brings the runs in line after [offset, offset + removed) became inserted characters, styled from
  // newStyles (its runs from stylesStart on) when given.
  void AdjustStyles(int64_t offset, int64_t removed, int64_t inserted, const RefVar& newStyles,
                    int64_t stylesStart);

  // The view's bounds in its parent's content coordinates, and the parent's.
  Rect BoundsInParent();
  Rect ParentContentBounds();
  bool HasCalculateBounds() const { return (viewFlags & 0x8) != 0; }

  // Word placement, overwrite and space insertion.
  // Where a handwritten or dropped word goes: filled by the placement operations, read by `AddWord`.
  struct Finder {
    Rect box{-32768, 0, 0, 0};  // the word's box (screen); a top of -32768 means none
    Point base{};               // v the baseline, h the horizontal position
    const UniChar* word = nullptr;
    uint64_t count = 0;
    TParagraphView* view = nullptr;  // the paragraph that takes the word, null while undecided
    int64_t offset = 0;              // where the word goes
    int64_t replaceCount = 0;        // characters it replaces there
    uint8_t exact = 0;               // goes in as it stands; after an overwrite the text has changed already
    uint8_t startsLine = 0;          // begins a line (a return may go in front)
    uint8_t commit = 0;
    int64_t tabCount = 0;  // tabs in front of the word
    PUnitPublic* unit = nullptr;
  };
  // The claim code for a word (0 not ours ... 6 written over a character already); with doIt the word
  // goes in, its start offset to out.
  long HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point& where,
                  unsigned long startTime, unsigned long endTime, const RefVar& info, bool doIt, long* out,
                  PUnitPublic* unit) override;
  void SaveAddedUnitBounds(const Rect& bounds, const Point& where, unsigned long time) override;
  long FindWordInParagraph(Finder* finder);
  long FindWordInRun(Finder* finder);
  void SetFinderBelowParagraph(Finder* finder);
  // Inserts the word where the finder says, with its delimiters; true when it went in.
  bool AddWord(Finder* finder, const UniChar* word, int64_t count, const RefVar& info, int64_t* start);
  void BoundsOfLastLine(Rect* bounds);
  bool WordOnLastLine(const Rect& box);
  bool WordFitsAtEndOfLine(const UniChar* word, int64_t count, int64_t offset, const Rect& box);
  // The line whose baseline is nearest y, -1 when none or when y belongs below the paragraph.
  long FindClosestBaseline(long y);
  long FindLineForWord(const Rect& box, long flags);
  int64_t OffsetPastVisible();
  long NearTabStop(long x);
  long CountTabStops(long x1, long x2);
  void AddTabStop(Rect* box);
  const LineInfo* FindTab(Finder* finder) { return nullptr; }
  bool PreviousLineNeedsCR(Finder* finder) { return false; }
  long PlaceAndAddWord(Finder* finder) { return 0; }
  // Writing one character over the text: true when it was placed (the finder's view is set).
  bool ReplaceCharacter(const LineInfo* line, long text, Finder* finder);
  // The offset of the character a rectangle covers.
  bool ScrubCharacter(const LineInfo* line, long text, const Rect& rect, int64_t* offset);
  // Extents are pixels, or -1 for one space or one return.
  bool InsertHorizontalSpace(Point point, long width, long height, bool remember);
  bool InsertVerticalSpace(Point point, long height);
  bool CheckAndDoSplitInk(Point point, int64_t offset);

  uint64_t textFlags = 0;
  int64_t transferMode = 0;
  int64_t lineSpacing = 0;
  int64_t lineHeight = 0;
  Rect textBounds{};
  uint8_t hasInk = 0;
  uint8_t hasSlantedFace = 0;
  std::vector<InsertRun>* insertAreas = nullptr;
  uint8_t insertIdlerArmed = 0;
  uint64_t lastInsertChange = 0;
  uint8_t calculateBounds = 0;
  uint8_t tapPending = 0;
  Point tapPoint{};
  int64_t caretOffset = 0;
  RefStruct wordBreakTable;
  RefStruct lineBreakTable;
  StyleRecord** styleRecordCache = nullptr;
  CacheBlock textObjectCache = nullptr;
  CacheBlock lineInfoCache = nullptr;
  uint8_t cachesUsable = 0;
  uint8_t setupDone = 0;
  int16_t firstBaselineOffset = 0;
  int16_t firstOriginV = 0;
  int16_t firstOriginH = 0;
  TextOptions textOptions{};
  int16_t firstBaseline = 0;
  int16_t firstLineAscent = 0;
  int16_t lastBaseline = 0;
  int16_t lastLineDescent = 0;
  StyleRecord singleStyleRecord;
  StyleRecord* singleStyleList[2] = {nullptr, nullptr};
  // The records that the style-record cache's pointers point into, and their number.
  StyleRecord* styleRecordArray = nullptr;
  long styleRecordCount = 0;
};

// Word placement, overwrite and space insertion.
// The rest of the last-added-word record: when that word's ink ended and when it was added (ticks), and
// the offset just past it (0 when not recorded).
extern unsigned long gLastAddedWordInkEndTime;
extern unsigned long gLastAddedWordAddTime;
extern int64_t gLastAddedWordEndOffset;
TView* GetLastAddedWordView();
void GetLastAddedWordBox(Rect* box);
void GetLastAddedWordBase(Point* base);
// A one-character word written inside a word at the caret of the key view.
bool IsMidWordLetterInsertion(TView* view, PUnitPublic* unit);
// Left 10 and right 30 pixels wider.
void AddMarginsToBounds(Rect* rect);
// b is after a on the same line, within maxGap pixels; b is on the line below a.
bool AdjacentBoxes(const Rect& a, const Rect& b, Point pa, Point pb, long maxGap);
bool BoxAboveBox(const Rect& a, const Rect& b);
bool IsBullet(UniChar c);
// Walks a null-terminated array of lines for the one a caret point falls on.
bool ValidateCaretPoint(Point* point, LineInfo* const* lines, long mostAbove, long mostBelow, long* height);
long MinWidthToIntuitTab(const UniChar* word, const Rect& box);
// Spaces under a word from start to end of a 0-terminated text (three in a row at least).
bool WordOverSpaces(const UniChar* text, int64_t start, int64_t end);
// The replacement of one character inside its word.
struct WordHit {
  const UniChar* characters;  // the text from the start of the run that was hit
  int64_t index;              // the hit character within the run
  int64_t offset;             // its text offset
  uint64_t replace;           // 1: written on it; 0: beside it
  int64_t runBottom;
  int64_t zero;
  PUnitPublic* unit;
  UniChar* symbol;  // the written character and 0; becomes the character used
  const LineInfo* line;
  uint8_t commit;
  int64_t characterCount;  // characters from `characters` to the end of the text
};
bool DoReplaceSym(TParagraphView* view, WordHit* hit, UniChar* symbol, const RefVar& breakTable);
// The character chosen last by `DoReplaceSym` when it differs from the written one, and 0.
extern UniChar gAlternateWord[2];
// The word `DoReplaceSym` changed last (0-terminated) and the place of the change in it (100: none).
extern std::vector<UniChar> gLastReplacedWord;
extern long gLastReplacedIndex;
// Cuts an ink word (a frame of `ink` and `viewBounds`) at h within tolerance pixels: an array of two such
// frames, or NIL. Null until the ink service installs it; ink words are then never split.
extern Ref (*gParagraphSplitInkAt)(const RefVar& inkFrame, long h, long tolerance);
// Fits an ink word's x-height for text (numbers or letters); null leaves the ink as it is.
extern void (*gParagraphAdjustInkWordXHeight)(const RefVar& inkWord, bool expectsNumbers);

// `LineLoop` lays a paragraph's text out line by line, one text object per run of characters between
// tabs and returns, recording them in the view's text-object cache.
class LineLoop {
 public:
  LineLoop(TParagraphView* view, CacheBlock* textObjectCache, StyleRecord** styleRecords,
           int16_t* runLengths);
  ~LineLoop();
  LineLoop(const LineLoop&) = delete;
  LineLoop& operator=(const LineLoop&) = delete;

  bool AddNextLine(long* runCount, long* nextBaselineGap, long* descent, long* lineAscent, long* lineDescent,
                   Rect* bounds);
  bool AddNextTextRun(bool* lineDone, StyleRecord*** lastStyle);
  void ComputeLineBounds(long firstRun, long runCount, long ascent, long descent, long lineAscent,
                         long lineDescent, Rect* bounds);
  long GetPseudoSpacing(long lineAscent, long lineDescent) const;
  // The pen position after the tabs at the cursor (consumed); *skipped tells whether there were any.
  long SkipLeadingTabs(bool* skipped);
  long CurrentLineFitsInBounds();

  int64_t Position() const { return cursor - textStart; }
  long RunIndex() const { return runIndex; }
  void StepBackRuns(long count) { runIndex -= count; }

 private:
  void TakeOffRunLengths(int64_t count, StyleRecord*** lastStyle);
  bool ViewIsFirstLine() const;

  const UniChar* textStart = nullptr;
  const UniChar* cursor = nullptr;
  long runIndex = -1;
  TParagraphView* paragraph;
  CacheBlock* textObjectCache;
  StyleRecord** styleRecords;
  int16_t* runLengths;
  RefVar lockedText;
  TextOptions* sharedOptions;
  const UniChar* textEnd = nullptr;
  StyleRecord** currentStyle;
  long leftEdge = 0;
  long rightEdge = 0;
  long lineTop = 0;
  long penH = 0;
  long baseline = 0;
  long runLeft = 0;
  bool noTabOrReturnLeft = false;
  const UniChar* lineStartCursor = nullptr;  // where the line being laid out began
  long interLineSpacing = 0;
  long requestedSpacing = 0;
  long previousSpacing = 0;
  long previousBottom = 0;
  RefVar tabStops;
  long lineNumber = 0;
  long baselineMoved = 0;
};

// The intersection of two ranges with inclusive ends; false when they do not meet.
bool RangesIntersect(int64_t startA, int64_t endA, int64_t startB, int64_t endB, int64_t* start,
                     int64_t* end);
// Records the view as the one whose hilite changed last.
void TimeStampHiliteChange(TView* view);

// The handwriting correction data that follows a paragraph's text, in the global correction info.
Ref ExtractRange(TParagraphView* view, int64_t start, int64_t length);
void OffsetCorrectionInfo(TParagraphView* view, int64_t offset, int64_t removed, int64_t inserted);
void InsertRange(TParagraphView* view, const RefVar& info, int64_t offset);
void RemoveCorrectionInfo(TParagraphView* view);

// A replace-text command for the view: [start, start + removeCount) becomes the first insertCount
// characters of text, styled by saved (a styles array or a saved styles frame, or NIL).
Ref MakeReplaceTextCommand(TParagraphView* view, int64_t start, int64_t removeCount, const RefVar& text,
                           int64_t insertCount, const RefVar& saved, bool undoable, bool caretAfter);

// True for a string in the rich format (one with ink words).
bool IsRichStringText(const RefVar& value);
// The view's first hilite when it is a paragraph hilite, else null.
TParagraphHilite* FirstParagraphHilite(TView* view);

// True when the view or an ancestor below the root is a remote or print view.
bool InPrintOrPreview(TView* view);
bool ContainsOnlyWhiteSpace(const UniChar* chars, long count);
// Asks a visible style palette (the root's `stylePalette`) to show the selection's styles.
void UpdateStylePalette();
// Word scanning over characters: a word is a run of non-white characters of one class (ink words, or
// text).
long ScanWordStart(const UniChar* chars, long offset, long low);
long ScanWordEnd(const UniChar* chars, long offset, long high);
long ScanNextWord(const UniChar* chars, long offset, long high);
long ScanPrevWordEnd(const UniChar* chars, long offset, long low);

// The justification a paragraph made from dropped text takes from its source: 0 for none, 4 for one
// that is not applied.
long GetJustificationOfDroppedText(const RefVar& source);
// A new paragraph template for count characters in bounds, taking its styles, font, tabs, text flags
// and correction data from the source frame when there is one.
Ref MakeParagraphForm(const UniChar* chars, long count, const Rect& bounds, const RefVar& source, bool flag);
// The frame's view when it is a paragraph view; throws "not a paragraph view" otherwise.
TParagraphView* FailGetParagraphView(const RefVar& frame);

// The scaled ascent and height (pen size included) of an ink word's ink; null until the styled-text
// subsystem installs it, when an ink word's rectangle is its character's.
extern void (*gParagraphInkWordMetrics)(const RefVar& inkWord, long* ascent, long* height);
// True when the point is on an ink word inside the paragraph view's first hilite.
bool HitsHilitedInkWord(TView* view, Point point);
// Called with each word flushed at the caret; null (nothing is added) until the dictionaries install it.
extern void (*gParagraphAutoAddHook)(const UniChar* chars, long count);

// Inserting items. Punctuation by the system's list (a closing parenthesis or quotation mark right
// after an s does not count).
bool IsPunctSymbol(const UniChar* chars, long index);
// The delimiter (none or one space, written to out) between text ending in before and text starting
// with after.
long GetAppendDelimiter(UniChar* out, const UniChar* before, const UniChar* after, int64_t beforeLength,
                        int64_t afterLength);
// Two font frames of the same size, face and family, or the same object.
bool EqualStyles(const RefVar& a, const RefVar& b);
// Appends a run (or grows the last one of an equal style); the array grows in blocks of 10 elements.
void AppendStyleRun(const RefVar& styles, long* stylesLength, long count, const RefVar& style);
// Appends one item (its delimiter first, chosen against the paragraph text before insertOffset when
// given, else against the joined text) to the joined text and styles.
void AppendInsertItem(const std::vector<UniChar>* paragraphText, int64_t insertOffset,
                      const RefVar& joinedText, const RefVar& joinedStyles, long* joinedLength,
                      long* stylesLength, bool addSpace, const UniChar* itemChars, long itemLength,
                      const RefVar& itemStyles, const RefVar& defaultSpec, long* delimiterCount);
// A string of the one ink-word character.
Ref MakeInkWordCharacter();
// New correction data with an empty `info` array.
Ref NewCorrectInfo();
// The ink of a word info's strokes (a frame whose `ink` slot is an ink word, or an ink word); null until
// the styled-text subsystem installs it, when strokes without ink bring nothing.
extern Ref (*gParagraphCompressStrokes)(const RefVar& strokes);
// Makes an insert frame and sends it to the view; answers the frame.
Ref DoInsertItems(TView* view, const RefVar& items, bool addSpace, bool undoable, int64_t insertOffset,
                  int64_t replaceChars, bool moveCaret, const RefVar& defaultFontSpec);
// Sends the insert-items command; its result (0 without a view).
long SendInsertCommand(TView* view, const RefVar& spec);
// Sends the insert frame to the key view; beeps and answers 0 when none takes it.
long InsertItemsAtCaret(const RefVar& spec);

// Commands, gestures and drag and drop.
// A backspace that would empty a paragraph of an edit view: the next key up removes the paragraph.
extern uint8_t gRemoveEmptyParagraph;
// The tick of the last tap on hilited paragraph text.
extern unsigned long gLastParagraphClick;
// What the paragraph asks of the ink services; each is null until they install it, and without it
// ink drops pass on and ink words are neither converted nor merged.
struct TParagraphInkHooks {
  // The ink word of a dragged ink object.
  Ref (*inkToInkWord)(const RefVar& ink);
  // One ink word of two.
  Ref (*mergeInk)(const RefVar& first, const RefVar& second);
};
extern TParagraphInkHooks gParagraphInkHooks;
// What the paragraph asks of re-recognition; null until it is installed, when an ink word stays as
// it is. The word handler replaces the command's `stop` characters at `start` and writes the new
// length back into `stop`.
extern void (*gParagraphRerecognizeWord)(TView* view, const RefVar& command, void* area);
// Draws the check mark of a word being recognized again; null until re-recognition installs it.
extern void (*gParagraphDrawCheckmark)(TView* view, const Rect& bounds);

// Tabs and returns in plain text (0-terminated characters).
bool ContainsTabsOrCRs(const UniChar* chars);
long FindEndOfWord(const UniChar* chars, const RefVar& breakTable);
long LengthSansTabsAndCRs(const UniChar* chars, bool* hadAny);
// Each run of tabs and returns becomes one space (one at the end goes); the style runs lose what went.
// A new string (the caller frees it with delete[]), or null when there was none.
UniChar* RemoveTabsAndCRs(const UniChar* chars, const RefVar& styles);
// The font information of the style that text inserted at offset takes.
void InsertionFontInfo(TParagraphView* view, int64_t offset, FontInfo* info);

// Joins class 81 to the view classes.
void RegisterParagraphViewClass();

// Installs the baselines that the list view stacks its topics' paragraphs with.
void InstallParagraphBaselines();
