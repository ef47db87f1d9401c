// Font parts ('font'): frames parts whose top-level frame holds font frames. Each names its family in
// `screenSym` (a screen font, kept in the global `fonts` frame) or `psSym` (a printer font, kept in
// `psFonts`); installing adds the families not yet there, and removing takes away exactly those.
#pragma once

#include "packages/FramePartHandler.h"

constexpr unsigned long kFontPartType = 0x666F6E74;  // 'font'
constexpr long kFontPartNoMemory = -10007;

class TFontPart : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
};

extern TFontPart* gFontPartHandler;

// Makes the handler, registers it for 'font' parts and loads the font table; once.
void InitFontLoader();
