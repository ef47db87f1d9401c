// Paragraph formats: tab stops, the abstract ruler that the line breaker and the line layout ask for
// blanks, tab widths and line spacing, the basic ruler (justification alone) and the advanced ruler
// (indents, margins, spacing, tabs), their script forms, and the paragraph searches. Rulers are
// shared attribute objects, except that a ruler with tabs is copied for every holder.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"
#include "text/engine/TXAttrObject.h"
#include "text/engine/TXLinesHeights.h"

class TXChars;

constexpr unsigned long kTXRulerKind = TXCode("txrl");
constexpr unsigned long kTXBasicRulerClass = TXCode("brlr");
constexpr unsigned long kTXAdvancedRulerClass = TXCode("rulr");
constexpr unsigned long kTXJustAttr = TXCode("just");
constexpr unsigned long kTXIndentAttr = TXCode("ndnt");
constexpr unsigned long kTXLeftMarginAttr = TXCode("lMrg");
constexpr unsigned long kTXRightMarginAttr = TXCode("rMrg");
constexpr unsigned long kTXSpacingAttr = TXCode("lspc");
constexpr unsigned long kTXTabsAttr = TXCode("tabs");

// Justification values.
constexpr unsigned char kTXJustLeft = 1;
constexpr unsigned char kTXJustRight = 2;
constexpr unsigned char kTXJustCenter = 4;
constexpr unsigned char kTXJustFull = 8;

// Tab kinds.
constexpr signed char kTXTabLeft = 0;
constexpr signed char kTXTabCenter = 1;
constexpr signed char kTXTabAligned = 2;
constexpr signed char kTXTabRight = -1;

// Line spacing: 1 is single spacing, every step above adds half a line's ascent.
constexpr long kTXMinLineSpacing = 1;
constexpr long kTXMaxLineSpacing = 20;

// The longest stretch that a paragraph search looks through.
constexpr long kTXParagSearchLimit = 32767;

// `UpdateAttribute`'s `how` for a 'tabs' tab edit record.
constexpr long kTXTabEditRemove = 1;
constexpr long kTXTabEditAdd = 2;
constexpr long kTXTabEditMove = 4;

// One tab stop (8 bytes): its position in pixels from the text's left edge, its kind and, for an
// aligned tab, the character it aligns on.
struct TXTab {
  int32_t position = 0;
  signed char kind = 0;
  unsigned char character = 0;
  uint8_t spare[2] = {};

  // An aligned tab without a character aligns on ".".
  void Set(int position, char kind, unsigned char character);
};
static_assert(sizeof(TXTab) == 8);

// A ruler's tabs in ascending position, at most one per position.
class TXTabsArray : public TXArray {
 public:
  TXTabsArray() : TXArray(sizeof(TXTab), 1) {}

  // 1 with the tab's index when a tab has exactly that position, else 0 with where it would go.
  int SearchTab(int position, long* index) const;
  // A tab at an occupied position replaces the one there: 0 or -10007.
  long InsertTab(TXTab tab);
  void RemoveTab(long index) { Remove(index, 1); }
  TXTab GetIndTab(long index) const;
  // The first tab beyond the 16.16 width rounded to pixels, else a left tab at the next default stop.
  TXTab WidthToTab(long width) const;
  bool IsEqual(const TXTabsArray* other) const;
};

// The stop a tab character reaches, as `GetTabWidth` reports it.
struct TXPendingTab {
  unsigned char pending = 0;  // the stop is not a left one: its width waits for the text after it
  int32_t position = 0;       // the stop, pixels
  signed char kind = 0;
  unsigned char character = 0;
  uint8_t spare[2] = {};
  long width = 0;  // 16.16, from the pen position to the stop
};

// A line's height and the distance from its top to its baseline, in pixels.
// The next default tab stop after a 16.16 position (0 when the default interval is 0).
long TXNextDefaultTabStop(long position);

class TXRuler : public TXAttrObject {
 public:
  virtual long GetLineLeftBlanks(unsigned char isParagraphStart) const = 0;
  virtual long GetLineRightBlanks() const = 0;
  virtual long GetTabWidth(long position, long limit, TXPendingTab* pending) const = 0;
  virtual void AdjustLineHeight(TXLineHeightInfo* info) const = 0;
  virtual long CalcPendingTabWidth(const TXPendingTab& pending, long textWidth, long available) const = 0;
};

class TXBasicRuler : public TXRuler {
 public:
  TXAttrObject* CreateNew() const override { return new TXBasicRuler; }
  unsigned long GetClassId() const override { return kTXBasicRulerClass; }
  void GetAttributesValues(TXAttrValues* values) override;
  bool IsEqual(const TXAttrObject* other) const override;
  void Assign(const TXAttrObject* source) override;
  int GetAttributeValue(unsigned long code, void* value) const override;
  void SetAttributeValue(unsigned long code, const void* value) override;
  Ref GetVSObject() const override;
  void SetVSObject(const RefVar& frame) override;
  int GetCommonAttrValue(unsigned long code, void* value) const override;

  long GetLineLeftBlanks(unsigned char) const override { return 0; }
  long GetLineRightBlanks() const override { return 0; }
  long GetTabWidth(long position, long limit, TXPendingTab* pending) const override;
  void AdjustLineHeight(TXLineHeightInfo*) const override {}
  long CalcPendingTabWidth(const TXPendingTab&, long, long) const override { return 0; }

  unsigned char Justification() const { return fJustification; }

 protected:
  unsigned char fJustification = kTXJustLeft;
};

class TXAdvancedRuler : public TXBasicRuler {
 public:
  TXAdvancedRuler() = default;
  ~TXAdvancedRuler() override { delete fTabs; }

  void FreeData() override;
  TXAttrObject* CreateNew() const override { return new TXAdvancedRuler; }
  // A ruler with tabs is never shared: the new holder gets a copy (null when none could be made).
  TXAttrObject* Reference() override;
  unsigned long GetClassId() const override { return kTXAdvancedRulerClass; }
  void GetAttributesValues(TXAttrValues* values) override;
  bool IsEqual(const TXAttrObject* other) const override;
  void Assign(const TXAttrObject* source) override;
  int GetAttributeValue(unsigned long code, void* value) const override;
  void SetAttributeValue(unsigned long code, const void* value) override;
  unsigned long GetAttributeFlags(unsigned long code) const override;
  int GetCommonAttrValue(unsigned long code, void* value) const override;
  void UpdateAttribute(unsigned long code, const void* value, long how) override;
  Ref GetVSObject() const override;
  // May throw the object system's bad-type exception for a tab position that is not an integer.
  void SetVSObject(const RefVar& frame) override;

  long GetLineLeftBlanks(unsigned char isParagraphStart) const override;
  long GetLineRightBlanks() const override { return fRightMargin << 16; }
  long GetTabWidth(long position, long limit, TXPendingTab* pending) const override;
  void AdjustLineHeight(TXLineHeightInfo* info) const override;
  long CalcPendingTabWidth(const TXPendingTab& pending, long textWidth, long available) const override;

  // Replaces the tabs by a sorted copy of tabs (none for null or empty).
  void SetTabs(const TXTabsArray* tabs);
  bool EqualTabs(const TXTabsArray* tabs) const;
  const TXTabsArray* Tabs() const { return fTabs; }
  long Indent() const { return fIndent; }
  long LeftMargin() const { return fLeftMargin; }
  long RightMargin() const { return fRightMargin; }
  unsigned char LineSpacing() const { return fLineSpacing; }

  // A tab array from an array of script tab frames; null when no tab was added. May throw.
  static void FromObject(const RefVar& array, TXTabsArray** tabs);

 private:
  TXTabsArray* fTabs = nullptr;  // owned; never left empty
  long fIndent = 0;
  long fLeftMargin = 0;
  long fRightMargin = 0;
  unsigned char fLineSpacing = kTXMinLineSpacing;
};

// The value of a 'tabs' attribute that edits one tab (24 bytes): the tab to change (found by its
// position), the tab to put, and the ruler whose tabs the edit starts from. A record in a value list
// made by `TXAddTabEdit` holds its own copy of that ruler, released with the list, so that an edit kept
// for undo and redo stays valid after the ruler it came from is gone.
struct TXTabEdit {
  TXTab oldTab;
  TXTab newTab;
  TXAdvancedRuler* source;
};
static_assert(sizeof(TXTabEdit) == 24);

// Appends a 'tabs' tab edit record whose source is a copy of source: 0, or -10007.
long TXAddTabEdit(TXAttrValues* values, const TXTab& oldTab, const TXTab& newTab,
                  const TXAdvancedRuler* source);

unsigned char TXJustSymbolToNum(const RefVar& symbol);
unsigned char TabKindSymbolToNum(const RefVar& symbol);
// A new value list (the caller owns it) from a script ruler frame. May throw for a bad tab position.
TXAttrValues* TXGetRulerAttrValues(const RefVar& frame);

// Distances, not offsets: back from offset to the start of its paragraph, and from offset to just after
// its paragraph's end, each looking through at most 32,767 characters.
long TXGetParagStartOffset(TXChars* chars, long offset);
long TXGetParagEndOffset(TXChars* chars, long offset);
