// Installing the ROM's script globals in `vars`.
#include "tool/ToolboxGlobals.h"

#include "graphics/fonts/FontSpecs.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/SlotBatches.h"

namespace {

Ref GlobalsFrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetNamedSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The family objects by their families' symbols.
Ref MakeFontsFrame() {
  RefVar fonts(AllocateFrame());
  RefVar list(Rromfontlist);
  if (!IsArray(list)) return fonts.Get();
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
  TSlotBatch missing;
  RefVar tag;
  RefVar value;
  for (TObjectIterator it(defaults); !it.Done(); it.Next()) {
    tag = it.Tag();
    if (NOTNIL(GetFrameSlotRef(configuration.Get(), tag.Get()))) continue;
    value = it.Value();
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
  // 1. The font families.
  if (ISNIL(GlobalsFrameSlot(vars, "fonts"))) {
    RefVar fonts(MakeFontsFrame());
    SetNamedSlot(vars, "fonts", fonts);
  }
  // 2. The user's preferences.
  RefVar configuration(GlobalsFrameSlot(vars, "userConfiguration"));
  if (ISNIL(configuration.Get())) {
    configuration = AllocateFrame();
    SetNamedSlot(vars, "userConfiguration", configuration);
  }
  if (IsFrame(configuration)) {
    RefVar defaults(GlobalsFrameSlot(wannabes, "userConfiguration"));
    FillPreferences(configuration, defaults);
    if (ISNIL(GlobalsFrameSlot(configuration, "userPenSize")))
      SetNamedSlot(configuration, "userPenSize", RefVar(MAKEINT(1)));
    if (ISNIL(GlobalsFrameSlot(configuration, "letterSetSelection")))
      SetNamedSlot(configuration, "letterSetSelection", RefVar(MAKEINT(2)));
  }
  // 3. The locales.
  RefVar international(GlobalsFrameSlot(wannabes, "international"));
  if (ISNIL(GlobalsFrameSlot(vars, "international")) && NOTNIL(international.Get())) {
    international = Clone(international);
    SetNamedSlot(vars, "international", international);
  }
  if (NOTNIL(GetCurrentLocale())) CacheLocaleAttributes();
  // 4. The printers the Print slip offers.
  RefVar printers(GlobalsFrameSlot(wannabes, "AvailablePrinters"));
  if (ISNIL(GlobalsFrameSlot(vars, "AvailablePrinters")) && IsArray(printers)) {
    printers = Clone(printers);
    SetNamedSlot(vars, "AvailablePrinters", printers);
  }
}
