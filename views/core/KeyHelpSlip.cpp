// The key help slip's set-up and drawing. The set-up lays the slip out in the application area: one
// column of 133 pixels in a narrow area, else two columns in 251, centred across and placed a third of
// the way down; contents taller than the area make the slip scroll. A category takes a title line,
// then its commands column by column (the first column the longer one), each line a name, its
// modifier icons and its key; a category's columns keep the width of its widest key so far.
#include "views/core/KeyHelpSlip.h"

#include "base/CharCase.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"
#include "views/classes/KeyCommands.h"
#include "views/core/Application.h"
#include "views/core/PenInput.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace key_help_slip {

constexpr long kNarrowLow = -251;  // the area is narrow when its width less 255 lies in this range
constexpr long kNarrowHigh = -1;
constexpr long kNarrowWidth = 255;
constexpr long kOneColumnWidth = 133;
constexpr long kTwoColumnWidth = 251;
constexpr long kScrollerLeft = 9;  // room the scroll arrows take on each side
constexpr long kScrollerRight = 10;
constexpr long kSlipMargin = 10;
constexpr long kCategoryGap = 2;
constexpr long kTitleIndent = 9;
constexpr long kCommandIndent = 24;
constexpr long kTopInset = 6;
constexpr long kColumnRoom = 100;  // a command's name, icons and key
constexpr long kColumnAdvance = 118;
constexpr long kIconGap = 2;  // between the icons and the key
constexpr long kBoldFace = 1;
constexpr long kScrollerFlags = 3;

constexpr unsigned long kCommandModifier = 1UL << 25;
constexpr unsigned long kShiftModifier = 1UL << 26;
constexpr unsigned long kOptionModifier = 1UL << 28;
constexpr unsigned long kControlModifier = 1UL << 29;

// The modifier icons in drawing order (right to left): the bit, the ROM bitmap, its width and the
// room it takes.
struct ModifierIcon {
  unsigned long bit;
  const char* name;
  long width;
  long room;
};
constexpr ModifierIcon kIcons[] = {
    {kCommandModifier, "commandkeyicon", 9, 11},
    {kShiftModifier, "shiftkeyicon", 9, 11},
    {kOptionModifier, "optionkeyicon", 9, 12},
    {kControlModifier, "controlkeyicon", 5, 12},
};
constexpr long kIconHeight = 7;
constexpr long kModifiersBase = 10;

Ref Variable(const RefVar& frame, const char* name) {
  RefVar tag(SymbolRef(name));
  return GetVariable(frame, tag, nullptr, false);
}
void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(SymbolRef(name)), value);
}

// The element of an array, NIL outside it or for anything that is not an array.
Ref Element(Ref array, long index) {
  if (!IsArray(array) || index < 0 || index >= Length(array)) return NILREF;
  return GetArraySlotRef(array, index);
}

// The height of one line of the slip's font; a font too small to give one counts as 1 pixel high, so
// that fitting the slip by whole lines always ends.
long LineHeight(const FontInfo& info) {
  long height = info.ascent + info.descent - 1;
  return height < 1 ? 1 : height;
}

long Ceiling(long n, long c) {
  return (n + c - 1) / c;
}

// How many commands column k of a category of n commands in c columns takes: the first takes the rows,
// the later ones one fewer when the commands do not fill every column.
long ColumnCount(long k, long n, long c) {
  long rows = Ceiling(n, c);
  if (k == 0 || n % c == 0) return rows;
  return rows - 1;
}

// The number of columns stored by the set-up; anything below 1 counts as one column.
long Columns(const RefVar& rcvr) {
  long c = IntegerValueOf(Variable(rcvr, "numcols"));
  return c < 1 ? 1 : c;
}

// A character as text: its upper case.
UniChar UpperChar(UniChar c) {
  UniChar text[2] = {c, 0};
  UppercaseText(text, 1);
  return text[0];
}

void DrawChars(const UniChar* chars, long count, StyleRecord* style, long h, long v) {
  if (count <= 0) return;
  StyleRecord* styles[1] = {style};
  int16_t runs[1] = {static_cast<int16_t>(count)};
  FPoint origin{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>(v * kFixedOne)};
  TextOptions options{};
  DrawTextOnce(chars, count, styles, runs, &origin, &options, nullptr);
}

void DrawString(const RefVar& text, StyleRecord* style, long h, long v) {
  if (!IsString(text.Get())) return;
  TRichString rich(text);
  FPoint origin{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>(v * kFixedOne)};
  TextOptions options{};
  DrawRichString(&rich, 0, rich.TextCount(), style, &origin, &options, nullptr);
}

long MeasureString(const RefVar& text, StyleRecord* style) {
  TRichString rich(text);
  FPoint origin{0, 0};
  TextOptions options{};
  TextBoundsInfo bounds{};
  MeasureRichString(&rich, 0, rich.TextCount(), style, &origin, &options, &bounds);
  return (bounds.width + kFixedOne - 1) / kFixedOne;
}

// A command's name cut to the room, on a copy (the command keeps its own).
Ref FittedName(const RefVar& name, long room, StyleRecord* style, const RefVar& font) {
  if (MeasureString(name, style) <= room) return name.Get();
  RefVar copy(Clone(name));
  return StyledStrTruncate(copy, room < 0 ? 0 : room, font);
}

}  // namespace key_help_slip

long GetCommandCharWidth(const RefVar& command, StyleRecord* style) {
  Ref character = key_help_slip::Variable(command, "char");
  if (!ISCHAR(character)) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, RefVar(character));
  UniChar c = key_help_slip::UpperChar(static_cast<UniChar>(RCHAR(character)));
  return MeasureOnce(&c, 1, style);
}

long GetModifiersWidth(const RefVar& command) {
  unsigned long modifiers = KeyCommandModifiers(command);
  long width = key_help_slip::kModifiersBase;
  for (const key_help_slip::ModifierIcon& icon : key_help_slip::kIcons)
    if ((modifiers & icon.bit) != 0) width += icon.room;
  return width;
}

void DrawModifierIcons(unsigned long modifiers, long right, long bottom) {
  using namespace key_help_slip;
  for (const ModifierIcon& icon : kIcons) {
    if ((modifiers & icon.bit) == 0) continue;
    RefVar bitmap(ROMObjectAt(ROMMagicPointerIndex(icon.name)));
    if (NOTNIL(bitmap.Get())) {
      Rect r;
      r.left = static_cast<int16_t>(right - icon.width);
      r.top = static_cast<int16_t>(bottom - kIconHeight);
      r.right = static_cast<int16_t>(right);
      r.bottom = static_cast<int16_t>(bottom);
      DrawBitmap(bitmap, &r, 0);
    }
    right -= icon.room;
  }
}

Ref FKeyHelpSlipSetup(const RefVar& rcvr) {
  using namespace key_help_slip;
  // 1. The commands of the front-most view that has them, grouped.
  TView* front = GetView(RefVar(NILREF), RefVar(SymbolRef("viewFrontCommandKey")));
  RefVar groups(CategorizeKeyCommands(RefVar(GatherKeyCommands(front))));
  SetSlot(rcvr, "keyCommands", groups);

  // 2. The columns.
  Rect area;
  GetAppAreaBounds(&area);
  long W = area.right - area.left;
  bool narrow = W - kNarrowWidth >= kNarrowLow && W - kNarrowWidth <= kNarrowHigh;
  long c = narrow ? 1 : 2;
  long slipWidth = narrow ? kOneColumnWidth : kTwoColumnWidth;
  SetSlot(rcvr, "numcols", RefVar(MAKEINT(c)));

  // 3. The line height.
  RefVar font(Variable(rcvr, "viewFont"));
  TStyleFromSpec style(font);
  FontInfo info{};
  GetStyleFontInfo(style.Get(), &info);
  long L = LineHeight(info);

  // 4. The height of the contents.
  long count = IsArray(groups.Get()) ? Length(groups) : 0;
  RefVar commandsTag(SymbolRef("keyCommands"));
  long total = 0;
  for (long k = 0; k < count; ++k) {
    RefVar group(GetArraySlotRef(groups.Get(), k));
    RefVar commands(GetProtoVariable(group, commandsTag, nullptr));
    long n = IsArray(commands.Get()) ? Length(commands) : 0;
    total += (Ceiling(n, c) + 1) * L + kCategoryGap;
  }
  SetSlot(rcvr, "slipHeight", RefVar(MAKEINT(total - kCategoryGap)));
  SetSlot(rcvr, "lineHeight", RefVar(MAKEINT(L)));

  // 5. Centred across.
  long left = W > slipWidth ? (W - slipWidth) >> 1 : 0;
  long right = left + slipWidth;

  // 6. Down: a third of the free height above; contents taller than the area scroll, the slip then
  // cut to whole lines.
  long H = area.bottom - area.top;
  long D = total + kSlipMargin;
  long limit = H - 2 * L;
  if (D > limit) {
    RefVar scrollers(Variable(rcvr, "scrollers"));
    if (IsFrame(scrollers.Get())) {
      if ((ObjectFlags(scrollers.Get()) & kObjReadOnly) != 0) {
        scrollers = Clone(scrollers);
        SetSlot(rcvr, "scrollers", scrollers);
      }
      SetSlot(scrollers, "viewFlags", RefVar(MAKEINT(kScrollerFlags)));
    }
    left -= kScrollerLeft;
    right += kScrollerRight;
    D -= Ceiling(D - limit, L) * L;
  }
  long top = (H - D) / 3;
  Rect bounds;
  bounds.left = static_cast<int16_t>(left);
  bounds.top = static_cast<int16_t>(top);
  bounds.right = static_cast<int16_t>(right);
  bounds.bottom = static_cast<int16_t>(top + D);
  SetSlot(rcvr, "viewBounds", RefVar(ToObject(bounds)));

  // 7. The column widths of each category: the widest key so far when a column ends.
  RefVar widths(MakeArray(count));
  for (long k = 0; k < count; ++k) {
    RefVar group(GetArraySlotRef(groups.Get(), k));
    RefVar commands(GetProtoVariable(group, commandsTag, nullptr));
    long n = IsArray(commands.Get()) ? Length(commands) : 0;
    RefVar columns(MakeArray(c));
    long widest = 0;
    long next = 0;
    for (long column = 0; column < c; ++column) {
      long take = ColumnCount(column, n, c);
      for (long m = 0; m < take && next < n; ++m, ++next) {
        long width = GetCommandCharWidth(RefVar(GetArraySlotRef(commands.Get(), next)), style.Get());
        if (width > widest) widest = width;
      }
      SetArraySlotRef(columns, column, RefVar(MAKEINT(widest)));
    }
    SetArraySlotRef(widths, k, columns);
  }
  SetSlot(rcvr, "widths", widths);

  // 8. A click to say it opened.
  FClicker();
  return NILREF;
}

Ref FKeyHelpSlipDraw(const RefVar& rcvr) {
  using namespace key_help_slip;
  RefVar groups(Variable(rcvr, "keyCommands"));
  RefVar widths(Variable(rcvr, "widths"));
  long c = Columns(rcvr);
  RefVar font(Variable(rcvr, "viewFont"));
  TStyleFromSpec style(font);
  FontInfo info{};
  GetStyleFontInfo(style.Get(), &info);
  long L = LineHeight(info);
  TView* view = FailGetView(rcvr);
  long left = view->viewBounds.left;
  long bottom = view->viewBounds.bottom;
  Point origin;
  view->GetChildOrigin(&origin);
  long y = view->viewBounds.top + origin.v + info.ascent + kTopInset;

  long count = IsArray(groups.Get()) ? Length(groups) : 0;
  RefVar commandsTag(SymbolRef("keyCommands"));
  RefVar categoryTag(SymbolRef("category"));
  RefVar nameTag(SymbolRef("name"));
  for (long k = 0; k < count; ++k) {
    if (y > bottom) break;
    RefVar group(GetArraySlotRef(groups.Get(), k));
    // The title, bold.
    long face = style.Get()->face;
    style.Get()->face = face | kBoldFace;
    DrawString(RefVar(GetProtoVariable(group, categoryTag, nullptr)), style.Get(), left + kTitleIndent, y);
    style.Get()->face = face;

    RefVar commands(GetProtoVariable(group, commandsTag, nullptr));
    long n = IsArray(commands.Get()) ? Length(commands) : 0;
    long rows = Ceiling(n, c);
    Ref columnWidths = Element(widths.Get(), k);
    long x = left + kCommandIndent;
    long next = 0;
    for (long column = 0; column < c; ++column) {
      Ref widthValue = Element(columnWidths, column);
      long w = ISINT(widthValue) ? static_cast<long>(RINT(widthValue)) : 0;
      long baseline = y + L;
      long take = ColumnCount(column, n, c);
      for (long m = 0; m < take && next < n; ++m, ++next, baseline += L) {
        if (baseline > bottom) continue;
        RefVar command(GetArraySlotRef(commands.Get(), next));
        unsigned long shown = GetDisplayCmdChar(command);
        if (shown != 0) {
          UniChar key = UpperChar(static_cast<UniChar>(shown));
          DrawChars(&key, 1, style.Get(), x - w + kColumnRoom, baseline);
        }
        DrawModifierIcons(KeyCommandModifiers(command), x - w + kColumnRoom - kIconGap, baseline);
        RefVar name(GetProtoVariable(command, nameTag, nullptr));
        if (IsString(name.Get())) {
          long room = kColumnRoom - w - GetModifiersWidth(command);
          RefVar shownName(FittedName(name, room, style.Get(), font));
          DrawString(shownName, style.Get(), x, baseline);
        }
      }
      x += kColumnAdvance;
    }
    y += L + rows * L + kCategoryGap;
  }
  return NILREF;
}

void RegisterKeyHelpSlipNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FKeyHelpSlipSetup", FKeyHelpSlipSetup, 0},
      {"FKeyHelpSlipDraw", FKeyHelpSlipDraw, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
