// The display's bracketing of edits.
#include "text/engine/TXDisplay.h"

#include "text/engine/Dazidizivi.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXHilite.h"

long TXDisplay::fDrawVisLevel = 0;
long TXDisplay::fLastEditAction = 0;

void TXDisplay::Start() {
  fDrawVisLevel = 0;
  fLastEditAction = 0;
}

TXDisplay::~TXDisplay() {
  if (fOwnsFrames) delete fFrames;
}

void TXDisplay::SetHandlers(TXHilite* hilite, Dazidizivi* root, TXFormatter* formatter, TXFrames** frames,
                            TXRulerRange* rulers) {
  fHilite = hilite;
  fRoot = root;
  fFormatter = formatter;
  if (*frames == nullptr) {
    *frames = new TXMonoFrame;
    fOwnsFrames = 1;
  }
  fFrames = *frames;
  fRulers = rulers;
}

bool TXDisplay::DrawingEnabled() const {
  return fDrawVisLevel >= 0 && fRoot != nullptr && fRoot->GetTextPort() != nullptr;
}

void TXDisplay::Activate(unsigned char active, unsigned char redraw) {
  if (fHilite != nullptr) fHilite->Activate(active, redraw);
}

void TXDisplay::BeginEdit(TXEditInfo* info) {
  info->show = 1;
  info->frameCount = fFrames != nullptr ? fFrames->Formatter()->GetCountFrames() : 0;
  info->hiliteState = fHilite != nullptr ? fHilite->State() : 0;
  if (fFrames != nullptr) fFrames->Formatter()->BeginEdit();
  if (!DrawingEnabled()) {
    info->savedClip = -1;
    return;
  }
  info->savedClip = 0;
  fLastEditAction = 0;
}

void TXDisplay::EndEdit(const TXEditInfo& info, long, long, TXOffsetPos* selection) {
  fLastEditAction |= kTXEditActionEdited | kTXEditActionMoved;
  if (selection != nullptr && fHilite != nullptr) {
    TXOffsetPos position = *selection;
    fHilite->AdjustCharOffset(&position);
    fHilite->SetHiliteRange(TXOffsetRange(position, position), 1, 0);
  }
  if (fFrames != nullptr) fFrames->Formatter()->EndEdit();
  if (info.savedClip == -1) return;
}
