// Reflow of styled text and the preflight of the fonts a set of items uses.
#include "views/core/Reflow.h"

#include <algorithm>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "views/core/FontFunctions.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace reflow {

// Turns a list of items into an array of group frames for a new page size, and collects the fonts
// such a list uses. FReFlow gathers items that lie close together vertically into one group; a
// text item that stays alone goes to ReflowText, which cuts it where the room on a page ends.
// MeasurePiece finds each cut by building a temporary view, so cutting depends on the root view
// and the paragraph hooks being there. Both paths append to the same groups array and count down
// the same remaining height, which must stay in step. Slots are set in clones, so the caller's
// item frames keep theirs.
constexpr UniChar kReturn = 13;
constexpr long kTextFlagStretchToText = 0x4;
// Added to the form that MeasurePiece builds; the returned piece does not gain it.
constexpr long kTextFlagKeepOwnBounds = 0x800;

// An item's slot by inherited lookup (NIL for anything but a frame).
Ref ItemSlot(const RefVar& item, const char* name) {
  if (!IsFrame(item.Get())) return NILREF;
  return GetVariable(item, RefVar(SymbolRef(name)), nullptr, false);
}

// Unlike ItemSlot this does not look in `_parent`: an option counts when the frame or its protos
// hold it.
Ref OptionSlot(const RefVar& options, const char* name) {
  if (!IsFrame(options.Get())) return NILREF;
  return GetProtoVariable(options, RefVar(SymbolRef(name)), nullptr);
}

long IntegerOrZero(Ref value) {
  // A missing or non-integer value counts as 0 here and raises no error.
  return ISINT(value) ? static_cast<long>(RINT(value)) : 0;
}

bool ReadBounds(const RefVar& item, Rect* r) {
  RefVar bounds(ItemSlot(item, "viewBounds"));
  return IsFrame(bounds.Get()) && FromObject(bounds, *r);
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(SymbolRef(name)), value);
}

// A new group: a copy of the ROM's first group (which begins a page) or of any other group; a plain
// frame of the same slots without the ROM's objects.
Ref NewGroup(bool first) {
  // Callers set slots in the group they get, so the ROM's object is cloned and not handed out
  // itself.
  RefVar proto(ROMObjectAt(first ? kROMIndex_canonicalfirstgroup : kROMIndex_canonicalgroup));
  if (IsFrame(proto.Get())) return Clone(proto);
  RefVar group(AllocateFrame());
  SetSlot(group, "viewClass", RefVar(MAKEINT(kViewClassView)));
  SetSlot(group, "viewFlags", RefVar(MAKEINT(vVisible)));
  SetSlot(group, "viewJustify", RefVar(MAKEINT(kReflowGroupJustify)));
  return group.Get();
}

// The unistyle option: 1 `font`, 2 `all`, 0 anything else.
long Unistyle(const RefVar& options) {
  Ref value = OptionSlot(options, "unistyle");
  if (EQRef(value, SymbolRef("font"))) return 1;
  if (EQRef(value, SymbolRef("all"))) return 2;
  return 0;
}

Ref ReflowFont(const RefVar& options) {
  Ref font = OptionSlot(options, "reflowFont");
  return NOTNIL(font) ? font : MAKEINT(kDefaultReflowFont);
}

// The characters of a string (empty for anything else).
std::vector<UniChar> Characters(const RefVar& text) {
  // Copied out so that ReflowText can index the characters and pass pointers to them while it
  // allocates objects.
  std::vector<UniChar> chars;
  if (!IsString(text.Get())) return chars;
  TRichString view(text);
  const UniChar* data = view.Data();
  chars.assign(data, data + view.TextCount());
  return chars;
}

// How much of a piece a temporary paragraph view built from the clone shows: the offset just past its
// last visible line (-1 when it shows everything) and the bottom of its last laid-out line.
void MeasurePiece(const RefVar& clone, int64_t* offset, long* lastBottom) {
  *offset = -1;
  *lastBottom = 0;
  // Without a root view nothing can be laid out: the answers stay -1 and 0, and ReflowText puts
  // the whole rest into one piece.
  if (gRootView == nullptr) return;
  // A second copy, since the slots set below serve the measuring and must not reach the piece that
  // is returned.
  RefVar form(Clone(clone));
  Ref flags = GetProtoVariable(form, RefVar(SymbolRef("textFlags")), nullptr);
  SetSlot(form, "textFlags",
          RefVar(MAKEINT(ISINT(flags) ? (RINT(flags) | kTextFlagKeepOwnBounds) : kTextFlagKeepOwnBounds)));
  SetSlot(form, "recConfig", RefVar(ROMObjectAt(kROMIndex_rcinkortext)));
  // The bounds already end where the room ends: a paragraph that sized itself to all its text would
  // show all of it.
  Ref viewFlags = GetProtoVariable(form, RefVar(SymbolRef("viewFlags")), nullptr);
  if (ISINT(viewFlags))
    SetSlot(form, "viewFlags", RefVar(MAKEINT(RINT(viewFlags) & ~static_cast<int64_t>(vCalculateBounds))));
  RefVar context(TView::BuildContext(form, true));
  if (ISNIL(context.Get())) return;
  TView* view = TView::BuildView(gRootView, context);
  if (view == nullptr) return;
  TViewOperation operation(view);
  // Serves as the last line when no hook reports one; lastBottom is then the full height of the
  // view.
  Rect last = view->viewBounds;
  if (view->DerivedFrom(kParagraphViewClass)) {
    if (gParagraphStyleHooks.offsetPastVisible != nullptr)
      *offset = gParagraphStyleHooks.offsetPastVisible(view);
    if (gParagraphStyleHooks.boundsOfLastLine != nullptr) gParagraphStyleHooks.boundsOfLastLine(view, &last);
  }
  *lastBottom = last.bottom - view->viewBounds.top;
  // The view was built under the root view and must not stay there; the hooks have to read it
  // before this call.
  view->RemoveView();
}

}  // namespace reflow

namespace rfl = reflow;

Ref TextPart(const UniChar* chars, long count) {
  // A negative count gives an empty string.
  return MakeString(chars, std::max(count, 0L));
}

// Styles alternate a run length and a style. The result covers the characters from start up to but
// not including end: runs 5 A, 10 B, 5 C cut from 3 to 12 give 2 A, 7 B.
Ref SplitStyles(const RefVar& styles, int64_t start, int64_t end) {
  if (!IsArray(styles.Get())) return NILREF;
  // An empty or reversed range visits no run, so the result is an array of length 0.
  long count = end > start ? Length(styles) / 2 : 0;
  RefVar result(Clone(styles));
  long kept = 0;
  int64_t runStart = 0;
  bool fixed = RomBugFixed();
  for (long k = 0; k < count; ++k) {
    Ref lengthRef = GetArraySlotRef(styles.Get(), 2 * k);
    if (!ISINT(lengthRef)) _RINTError(lengthRef);
    int64_t length = RINT(lengthRef);
    int64_t runEnd = runStart + length;
    if (runEnd <= start) {
      runStart = runEnd;
      continue;
    }
    if (runStart >= end) break;
    int64_t pieceStart = std::max(runStart, start);
    int64_t pieceLength = runEnd - pieceStart;
    bool reachesEnd = runEnd >= end;
    // The two forms differ for a run that begins before start and reaches end: a run from 0 to 20
    // cut from 5 to 12 gives 7 when fixed, else 12.
    if (reachesEnd) pieceLength = end - (!fixed && runStart <= start ? runStart : pieceStart);
    // kept never passes k, so the clone has room for each pair; SetLength below drops what is left
    // over. Reading goes on from styles, which is not changed.
    SetArraySlotRef(result.Get(), 2 * kept, MAKEINT(pieceLength));
    SetArraySlotRef(result.Get(), 2 * kept + 1, GetArraySlotRef(styles.Get(), 2 * k + 1));
    ++kept;
    if (reachesEnd) break;
    runStart = runEnd;
  }
  SetLength(result, 2 * kept);
  return result.Get();
}

Ref MungeAllStyles(const RefVar& styles, const RefVar& font) {
  if (!IsArray(styles.Get())) return NILREF;
  RefVar copy(Clone(styles));
  // Styles sit in the odd slots, after their run lengths. Ink words are passed over, because a
  // font in their place would lose the ink.
  for (long k = 1; k < Length(copy); k += 2)
    if (!IsInkWord(GetArraySlotRef(copy.Get(), k))) SetArraySlotRef(copy.Get(), k, font.Get());
  return copy.Get();
}

Ref MungeInkScale(const RefVar& styles, const RefVar& inkScale) {
  // A single style is not an array and is handed back as it is, where MungeAllStyles answers NIL.
  if (!IsArray(styles.Get())) return styles.Get();
  RefVar copy(Clone(styles));
  for (long k = 1; k < Length(copy); k += 2) {
    RefVar style(GetArraySlotRef(copy.Get(), k));
    if (!IsInkWord(style.Get())) continue;
    // Only the ink-word font changes an ink word's parameters; without it the copy stays as it was.
    RefVar ink(Clone(style));
    Ref changed = ink.Get();
    // When the hook reports failure, whatever it left in changed is dropped and the plain clone is
    // used.
    if (gInkSetFontParms != nullptr && !gInkSetFontParms(ink, inkScale, &changed)) changed = ink.Get();
    SetArraySlotRef(copy.Get(), k, changed);
  }
  return copy.Get();
}

// The font replacement runs first and the ink scaling last, on its result. A NIL answer tells
// ReflowText to leave the clone's styles slot as it stands.
Ref PieceStyles(const RefVar& styles, const RefVar& options, const RefVar& font, const RefVar& inkScale) {
  if (ISNIL(styles.Get())) return NILREF;
  RefVar munged(styles);
  long unistyle = rfl::Unistyle(options);
  if (unistyle == 1) munged = FMungeStyles(RefVar(), styles, font);
  if (unistyle == 2) munged = MungeAllStyles(styles, font);
  if (ISNIL(munged.Get())) return NILREF;
  return MungeInkScale(munged, inkScale);
}

// Each group made here holds one piece of the text. remaining is updated in place: it becomes
// pageHeight after a cut, and at the end loses the last piece's height and the gap. Empty text
// makes no group and costs the gap alone.
void ReflowText(const RefVar& item, const RefVar& options, const RefVar& groups, long width, long* remaining,
                long pageHeight) {
  RefVar text(rfl::ItemSlot(item, "text"));
  RefVar inkScale(GetPreference(RefVar(SymbolRef("inkPrintingScale"))));
  RefVar font(rfl::ReflowFont(options));
  RefVar styles(rfl::ItemSlot(item, "styles"));
  bool hasStyles = NOTNIL(styles.Get());
  long unistyle = rfl::Unistyle(options);
  Rect bounds{};
  rfl::ReadBounds(item, &bounds);
  Ref flagsRef = rfl::ItemSlot(item, "viewFlags");
  bool calculateBounds = !ISINT(flagsRef) || (RINT(flagsRef) & static_cast<int64_t>(vCalculateBounds)) != 0;
  // The low two bits alone are kept; the item's other justify bits do not reach the pieces.
  long justify = rfl::IntegerOrZero(rfl::ItemSlot(item, "viewJustify")) & 3;
  long textFlags = rfl::IntegerOrZero(rfl::ItemSlot(item, "textFlags")) & ~rfl::kTextFlagStretchToText;
  RefVar viewFont(rfl::ItemSlot(item, "viewFont"));
  std::vector<UniChar> chars = rfl::Characters(text);
  auto length = static_cast<long>(chars.size());
  long position = 0;
  long lastBottom = 0;
  bool firstPiece = true;
  bool newPage = false;
  while (position < length) {
    // a. The rest of the text, without a final return.
    long n = length - position;
    if (chars[static_cast<size_t>(length - 1)] == rfl::kReturn) --n;
    // A rest that is a single return would come to 0 characters; the minimum of 1 still gives it a
    // piece.
    n = std::max(n, 1L);
    // b. The piece.
    RefVar clone(Clone(item));
    rfl::SetSlot(clone, "viewJustify", RefVar(MAKEINT(justify)));
    RefVar pieceStyles(styles);
    // When n is the full length, the clone already holds the right text and styles.
    if (n != length) {
      rfl::SetSlot(clone, "text", RefVar(TextPart(chars.data() + position, n)));
      if (hasStyles) {
        pieceStyles = SplitStyles(styles, position, position + n);
        rfl::SetSlot(clone, "styles", pieceStyles);
      }
    }
    // c. Its font.
    if (unistyle == 2 || ISNIL(viewFont.Get())) {
      rfl::SetSlot(clone, "viewFont", font);
    } else if (unistyle == 1) {
      // The size alone comes from the reflow font; the rest of the item's own font is kept.
      rfl::SetSlot(clone, "viewFont", RefVar(SetFontSize(viewFont, GetFontSize(font))));
    }
    // d. Its styles.
    if (hasStyles) {
      RefVar unified(PieceStyles(pieceStyles, options, font, inkScale));
      if (NOTNIL(unified.Get())) rfl::SetSlot(clone, "styles", unified);
    }
    // e. Its bounds: the new width, from the top, down to the room left when it sizes itself.
    Rect r = bounds;
    // Moved to the top before the bottom is set, so an item that does not size itself keeps its
    // old height.
    OffsetRect(&r, 0, -r.top);
    r.left = 0;
    r.right = static_cast<int16_t>(width);
    if (calculateBounds) r.bottom = static_cast<int16_t>(*remaining);
    rfl::SetSlot(clone, "viewBounds", RefVar(ToObject(r)));
    rfl::SetSlot(clone, "textFlags", RefVar(MAKEINT(textFlags)));
    // f. How much of it a paragraph shows.
    int64_t offset = -1;
    rfl::MeasurePiece(clone, &offset, &lastBottom);
    // Not one line fits in what is left of a page: the piece begins the next page.
    if (offset == 0 && calculateBounds && *remaining < pageHeight) {
      *remaining = pageHeight;
      // The position has not moved, so the same text is measured again. remaining now equals
      // pageHeight, which makes the test above fail, so this cannot repeat forever.
      newPage = true;
      continue;
    }
    // g. The cut.
    bool more = false;
    long cut = 0;
    // Offsets of 0 and -1 skip the cut: more stays false, and the whole rest goes into this piece
    // even when it is taller than the page.
    if (offset >= 1) {
      cut = static_cast<long>(std::min<int64_t>(offset, length - position));
      // Compared with n, not with the full rest, so a final return alone makes no further piece:
      // in 6 letters and a return, a cut of 6 is the end.
      more = cut < n;
      long pieceLength = cut;
      // A return at the cut is left out of the piece but still consumed: with a cut of 10 ending
      // in a return the piece has 9 characters and the next begins 10 further on.
      if (cut > 1 && chars[static_cast<size_t>(position + cut - 1)] == rfl::kReturn) --pieceLength;
      rfl::SetSlot(clone, "text", RefVar(TextPart(chars.data() + position, pieceLength)));
      if (hasStyles) {
        // Split again from the item's own styles, since position counts in the whole text and
        // pieceStyles has already been shortened.
        RefVar cutStyles(PieceStyles(RefVar(SplitStyles(styles, position, position + pieceLength)), options,
                                     font, inkScale));
        if (NOTNIL(cutStyles.Get())) rfl::SetSlot(clone, "styles", cutStyles);
      }
    }
    // h. Its group.
    bool first = !firstPiece || newPage || Length(groups) == 0;
    RefVar group(rfl::NewGroup(first));
    RefVar children(MakeArray(1));
    SetArraySlotRef(children.Get(), 0, clone.Get());
    rfl::SetSlot(group, "viewChildren", children);
    AddArraySlot(groups, group);
    firstPiece = false;
    newPage = false;
    // i. The next piece begins a page.
    if (!more) break;
    *remaining = pageHeight;
    // cut is at least 1 here, so each further piece starts later in the text and the loop ends.
    position += cut;
  }
  *remaining -= (length > 0 ? lastBottom : 0) + kReflowGroupGap;
}

// Each round takes a seed, lets other items join it and appends either one group or the pieces of
// one text. The seed at least is marked done in its round, so the rounds run out.
Ref FReFlow(const RefVar&, const RefVar& items, const RefVar& options, const RefVar& oldBounds,
            const RefVar& newBounds) {
  Rect was{};
  Rect now{};
  if (ISNIL(items.Get()) || !IsFrame(oldBounds.Get()) || !FromObject(oldBounds, was) ||
      !IsFrame(newBounds.Get()) || !FromObject(newBounds, now))
    return NILREF;
  long width = now.right - now.left;
  long pageHeight = now.bottom - now.top;
  RefVar pageBounds(rfl::OptionSlot(options, "pageBounds"));
  Rect page{};
  // Without readable pageBounds the height of newBounds serves for the later pages too.
  if (IsFrame(pageBounds.Get()) && FromObject(pageBounds, page)) pageHeight = page.bottom - page.top;
  // The first page has the height of newBounds, which may differ from pageHeight: 200 left at
  // first, then 300 for each page after it.
  long remaining = now.bottom - now.top;
  long graphicsGutter = IntegerOr(rfl::OptionSlot(options, "graphicsGutter"), 0);
  long textGutter = IntegerOr(rfl::OptionSlot(options, "textGutter"), 0);
  RefVar lineSpacing(rfl::OptionSlot(options, "viewLineSpacing"));
  // Checked before the first group is made, so a bad line spacing raises its error even for an
  // empty list.
  if (NOTNIL(lineSpacing.Get()) && !ISINT(lineSpacing.Get())) _RINTError(lineSpacing.Get());
  RefVar groups(MakeArray(0));
  long count = Length(items);
  // 0 unplaced, 1 placed in this round, 2 done; an item whose bounds cannot be read is never placed.
  std::vector<int> state(static_cast<size_t>(count), 0);
  std::vector<Rect> box(static_cast<size_t>(count));
  std::vector<bool> hasText(static_cast<size_t>(count), false);
  for (long k = 0; k < count; ++k) {
    RefVar item(GetArraySlotRef(items.Get(), k));
    if (!rfl::ReadBounds(item, &box[static_cast<size_t>(k)])) state[static_cast<size_t>(k)] = 2;
    hasText[static_cast<size_t>(k)] = NOTNIL(rfl::ItemSlot(item, "text"));
  }
  while (true) {
    // a. The seed: the highest unplaced item.
    long seed = -1;
    for (long k = 0; k < count; ++k)
      if (state[static_cast<size_t>(k)] == 0 &&
          (seed < 0 || box[static_cast<size_t>(k)].top < box[static_cast<size_t>(seed)].top))
        seed = k;
    if (seed < 0) break;
    // b. The items that join it, pass after pass, until its bottom stays.
    Rect g = box[static_cast<size_t>(seed)];
    long joined = 0;
    // A joined item can push the bottom down far enough to reach an item that an earlier pass
    // turned away, hence the repeated passes.
    while (true) {
      long bottom = g.bottom;
      for (long k = 0; k < count; ++k) {
        if (state[static_cast<size_t>(k)] != 0) continue;
        const Rect& b = box[static_cast<size_t>(k)];
        long gutter = hasText[static_cast<size_t>(k)] ? textGutter : graphicsGutter;
        // Left and right play no part. With g.bottom at 50 and a gutter of 10, an item with top 59
        // joins and one with top 60 does not, and the group must stay below the page height. The
        // seed is let in untested, or an item taller than a page would never be placed.
        if (k != seed && !(b.top - gutter < g.bottom && b.bottom - g.top < pageHeight)) continue;
        state[static_cast<size_t>(k)] = 1;
        ++joined;
        Rect grown = b;
        // The extra pixel goes into the group's extent; box keeps the item's real bounds for
        // placing it later.
        grown.bottom = static_cast<int16_t>(grown.bottom + 1);
        grown.right = static_cast<int16_t>(grown.right + 1);
        UnionRect(&g, &grown, &g);
      }
      if (g.bottom == bottom) break;
    }
    // c. A paragraph alone is cut into pieces.
    if (joined == 1 && hasText[static_cast<size_t>(seed)]) {
      state[static_cast<size_t>(seed)] = 2;
      RefVar item(GetArraySlotRef(items.Get(), seed));
      ReflowText(item, options, groups, width, &remaining, pageHeight);
      // ReflowText has already taken its height off remaining, so the rest of the round must be
      // skipped.
      continue;
    }
    // d. Otherwise a group of them, placed relative to it.
    RefVar group(rfl::NewGroup(Length(groups) == 0));
    rfl::SetSlot(group, "viewJustify", RefVar(MAKEINT(kReflowGroupJustify)));
    RefVar children(MakeArray(0));
    // Children keep the order of the items array, not their order from top to bottom.
    for (long k = 0; k < count; ++k) {
      if (state[static_cast<size_t>(k)] != 1) continue;
      state[static_cast<size_t>(k)] = 2;
      RefVar item(GetArraySlotRef(items.Get(), k));
      RefVar child(Clone(item));
      Rect r = box[static_cast<size_t>(k)];
      // From page to group coordinates: an item with top 120 in a group with top 100 gets top 20.
      OffsetRect(&r, -g.left, -g.top);
      rfl::SetSlot(child, "viewBounds", RefVar(ToObject(r)));
      if (hasText[static_cast<size_t>(k)]) {
        long flags = rfl::IntegerOrZero(rfl::ItemSlot(item, "textFlags")) & ~rfl::kTextFlagStretchToText;
        rfl::SetSlot(child, "textFlags", RefVar(MAKEINT(flags)));
      }
      AddArraySlot(children, child);
    }
    rfl::SetSlot(group, "viewChildren", children);
    rfl::SetSlot(group, "viewLineSpacing", lineSpacing);
    AddArraySlot(groups, group);
    // e. The room left on the page.
    long h = g.bottom - g.top + kReflowGroupGap;
    // A group as high as the room left also counts as not fitting and takes a fresh page height.
    if (remaining <= h) remaining = pageHeight;
    remaining -= h;
  }
  return groups.Get();
}

// Records the font's family, size and face separately and the whole font in compact form. The four
// arrays are changed in place, as the results of FSetAdd are not stored back; the unique argument
// keeps a repeated font from adding entries twice.
void SaveStylee(const RefVar& preflight, const RefVar& font) {
  RefVar family(GetFontFamilySym(font));
  long size = GetFontSize(font);
  long face = GetFontFace(font);
  RefVar compact(MakeCompactFont(family, size, face));
  RefVar unique(TRUEREF);
  RefVar none;
  FSetAdd(none, RefVar(rfl::OptionSlot(preflight, "family")), family, unique);
  FSetAdd(none, RefVar(rfl::OptionSlot(preflight, "size")), RefVar(MAKEINT(size)), unique);
  FSetAdd(none, RefVar(rfl::OptionSlot(preflight, "face")), RefVar(MAKEINT(face)), unique);
  FSetAdd(none, RefVar(rfl::OptionSlot(preflight, "styles")), compact, unique);
}

Ref FReflowPreflight(const RefVar&, const RefVar& items) {
  RefVar preflight;
  RefVar proto(ROMObjectAt(kROMIndex_stylepreflight));
  if (IsFrame(proto.Get())) {
    // A deep copy, because SaveStylee adds to the arrays inside the frame; a shallow one would
    // share them with the ROM's object.
    preflight = DeepClone(proto);
  } else {
    preflight = AllocateFrame();
    for (const char* name : {"family", "size", "face", "styles"})
      rfl::SetSlot(preflight, name, RefVar(MakeArray(0)));
  }
  // No items still gives a usable frame, not NIL.
  if (ISNIL(items.Get())) return preflight.Get();
  for (long k = 0; k < Length(items); ++k) {
    RefVar item(GetArraySlotRef(items.Get(), k));
    RefVar font(rfl::ItemSlot(item, "viewFont"));
    if (NOTNIL(font.Get())) SaveStylee(preflight, font);
    RefVar styles(rfl::ItemSlot(item, "styles"));
    if (ISNIL(styles.Get())) continue;
    if (!IsArray(styles.Get())) {
      // Styles that are not an array are taken as one font for the whole text.
      SaveStylee(preflight, styles);
      continue;
    }
    // Ink words are not fonts: they add nothing.
    for (long s = 1; s < Length(styles); s += 2) {
      RefVar style(GetArraySlotRef(styles.Get(), s));
      if (!IsInkWord(style.Get())) SaveStylee(preflight, style);
    }
  }
  return preflight.Get();
}

void RegisterReflowNatives() {
  // The numbers count the script's arguments without the receiver: FReFlow has five parameters and
  // is registered with 4. The table is static because its address is a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"ReFlow", FReFlow, 4},
      {"ReflowPreflight", FReflowPreflight, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
