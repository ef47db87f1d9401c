// Installing the ROM's script globals in `vars`.
#include "tool/ToolboxGlobals.h"

#include "graphics/fonts/FontSpecs.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/BuiltinSymbols.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/SlotBatches.h"
#include "objects/Symbols.h"

namespace {

Ref GlobalsFrameSlot(const RefVar& frame, const RefVar& tag) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// The ROM's frame of the families by their symbols, when it holds one with the font list's families
// in the list's order (the ROM builder writes it from the same families); else NIL.
Ref ROMFontsByFamily(const RefVar& list) {
  long index = ROMMagicPointerIndex("romfontsbyfamily");
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  RefVar frame(MAKEMAGICPTR(0, index));
  if (!IsFrame(frame) || Length(frame) != Length(list)) return NILREF;
  for (long k = 0; k < Length(list); ++k)
    if (GetArraySlotRef(frame.Get(), k) != GetArraySlotRef(list.Get(), k)) return NILREF;
  return frame.Get();
}

// The family objects by their families' symbols.
Ref MakeFontsFrame() {
  RefVar list(Rromfontlist);
  if (!IsArray(list)) return AllocateFrame();
  // A copy of the ROM's frame saves naming the families one by one.
  RefVar held(ROMFontsByFamily(list));
  if (NOTNIL(held.Get())) return Clone(held);
  RefVar fonts(AllocateFrame());
  // The families go into the frame in one batch, in the list's order.
  TSlotBatch families;
  RefVar symbol;
  RefVar family;
  for (long k = 0; k < Length(list); ++k) {
    symbol = FamilyNumToSym(k);
    if (ISNIL(symbol.Get())) continue;
    family = GetArraySlotRef(list.Get(), k);
    families.Set(symbol, family);
  }
  families.AddTo(fonts);
  return fonts.Get();
}

// Each preference of defaults that configuration does not hold (or holds as NIL) takes a clone of
// the default, so that the user's changes never reach the ROM's frames.
void FillPreferences(const RefVar& configuration, const RefVar& defaults) {
  if (!IsFrame(defaults)) return;
  // The missing preferences go into the frame in one batch, in the defaults' order.
  // The defaults are walked by slot index, as an iterator walks them; nothing here changes them.
  TSlotBatch missing;
  RefVar map;
  RefVar tag;
  RefVar value;
  for (long k = 0; k < Length(defaults); ++k) {
    map = ObjectPtr(defaults.Get())->objClass;
    tag = GetTag(map, k);
    if (NOTNIL(GetFrameSlotRef(configuration.Get(), tag.Get()))) continue;
    value = GetArraySlotRef(defaults.Get(), k);
    value = Clone(value);
    missing.Set(tag, value);
  }
  missing.AddTo(configuration);
}

}  // namespace

void InitToolboxGlobals() {
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return;
  RefVar wannabes(Rglobalheapvarwannabes);
  // Each name is interned once, whether it is read in `vars`, in the ROM's defaults or set.
  RefVar tag(Intern("fonts"));
  // 1. The font families.
  if (ISNIL(GlobalsFrameSlot(vars, tag))) {
    RefVar fonts(MakeFontsFrame());
    SetFrameSlot(vars, tag, fonts);
  }
  // 2. The user's preferences.
  tag = BuiltinSymbolOr(RSSYMuserconfiguration, "userConfiguration");
  RefVar configuration(GlobalsFrameSlot(vars, tag));
  if (ISNIL(configuration.Get())) {
    configuration = AllocateFrame();
    SetFrameSlot(vars, tag, configuration);
  }
  if (IsFrame(configuration)) {
    RefVar defaults(GlobalsFrameSlot(wannabes, tag));
    FillPreferences(configuration, defaults);
    tag = Intern("userPenSize");
    if (ISNIL(GlobalsFrameSlot(configuration, tag))) SetFrameSlot(configuration, tag, RefVar(MAKEINT(1)));
    tag = Intern("letterSetSelection");
    if (ISNIL(GlobalsFrameSlot(configuration, tag))) SetFrameSlot(configuration, tag, RefVar(MAKEINT(2)));
  }
  // 3. The locales.
  tag = Intern("international");
  RefVar international(GlobalsFrameSlot(wannabes, tag));
  if (ISNIL(GlobalsFrameSlot(vars, tag)) && NOTNIL(international.Get())) {
    international = Clone(international);
    SetFrameSlot(vars, tag, international);
  }
  RefVar bundle(GetCurrentLocale());
  if (NOTNIL(bundle.Get())) CacheLocaleAttributes(bundle);
  // 4. The printers the Print slip offers.
  tag = Intern("AvailablePrinters");
  RefVar printers(GlobalsFrameSlot(wannabes, tag));
  if (ISNIL(GlobalsFrameSlot(vars, tag)) && IsArray(printers)) {
    printers = Clone(printers);
    SetFrameSlot(vars, tag, printers);
  }
}
