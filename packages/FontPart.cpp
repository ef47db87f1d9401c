// The font part handler.
#include "packages/FontPart.h"

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"

// Adds the fonts of a font part to two global frames, `fonts` and `psFonts`, and takes them out
// again. InstallFrame builds an array of [table, family] pairs for the slots it sets and hands it
// to the base class as the remove object; RemoveFrame gets that array back and clears just those
// slots.
TFontPart* gFontPartHandler = nullptr;

namespace font_part {

// The global frame of that name, made when missing.
Ref FontTable(const char* name) {
  RefVar vars(gVarFrame);
  RefVar table(GetSlot(vars, name));
  if (!IsFrame(table)) {
    table = AllocateFrame();
    SetSlot(vars, name, table);
  }
  return table.Get();
}

void RemoveListed(const RefVar& removeList) {
  if (!IsArray(removeList)) return;
  for (long k = 0; k < Length(removeList); ++k) {
    RefVar pair(GetArraySlotRef(removeList.Get(), k));
    if (!IsArray(pair) || Length(pair) < 2) continue;
    RefVar table(GetArraySlotRef(pair.Get(), 0));
    RefVar family(GetArraySlotRef(pair.Get(), 1));
    if (IsFrame(table)) RemoveSlot(table, family);
  }
}

}  // namespace font_part

long TFontPart::InstallFrame(const RefVar& partFrame, const PartId&, SourceType, PartInfo*) {
  RefVar removeList(MakeArray(0));
  RefVar fonts(font_part::FontTable("fonts"));
  RefVar psFonts(font_part::FontTable("psFonts"));
  bool outOfMemory = false;
  const long slots = IsFrame(partFrame) ? Length(partFrame) : 0;
  for (long k = 0; k < slots && !outOfMemory; ++k) {
    RefVar font(GetArraySlotRef(partFrame.Get(), k));
    if (!IsFrame(font)) continue;
    RefVar family(GetSlot(font, "screenSym"));
    RefVar table(fonts);
    // `screenSym` wins: a font that names both families goes into `fonts` only, and one that names
    // neither is skipped.
    if (ISNIL(family.Get())) {
      family = GetSlot(font, "psSym");
      table = psFonts;
    }
    if (ISNIL(family.Get())) continue;
    // A family already present keeps its font and is not listed, so removing this part cannot take
    // away another part's font.
    if (NOTNIL(GetFrameSlotRef(table.Get(), family.Get()))) continue;
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      RefVar pair(MakeArray(2));
      SetArraySlotRef(pair.Get(), 0, table.Get());
      SetArraySlotRef(pair.Get(), 1, family.Get());
      // The pair is listed before the slot is set, so running out of memory between the two never
      // leaves a font in the table without an entry in the list.
      AddArraySlot(removeList, pair);
      SetFrameSlot(table, family, font);
    });
    if (caught != nullptr) {
      // Only running out of memory is handled here; other exceptions go on to the caller.
      if (Subexception(caught->name, exOutOfMemory) == 0) handler.PassOn();
      outOfMemory = true;
    }
  }
  if (outOfMemory) {
    RejectPart();
    if (RomBugFixed()) {
      font_part::RemoveListed(removeList);
      FlushFontCache();
    }
    return kFontPartNoMemory;
  }
  SetFrameRemoveObject(removeList);
  return 0;
}

long TFontPart::RemoveFrame(const RefVar& removeObject, const PartId&, unsigned long) {
  font_part::RemoveListed(removeObject);
  FlushFontCache();
  return 0;
}

void InitFontLoader() {
  if (gFontPartHandler != nullptr) return;
  gFontPartHandler = new TFontPart();
  gFontPartHandler->Init(kFontPartType);
  LoadFontTable();
}
