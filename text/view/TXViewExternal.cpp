// The external form of a styled-text view: the frame that saves and loads a whole document, and the
// script form of parts of it. A form read back is outside input: every byte of `txData` is read through
// the engine's bounds-checked stream, the saved line layout is used only when the formatter accepts it
// against the characters, and a form that cannot be loaded leaves an empty view and an "evt.ex".
#include <algorithm>
#include <memory>

#include "base/Exceptions.h"

#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "soups/large-objects/LargeBinaries.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrameFormatter.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXVeltContainer.h"
#include "text/view/TXRulerBar.h"
#include "text/view/TXView.h"
#include "text/view/TXViewExternal.h"
#include "views/core/PenInput.h"
#include "views/core/ViewErrors.h"

// The form of `txData` (a binary of class 'binary; multi-byte values big-endian):
//
//   offset  size      field
//   0       1         flags: bit 0 the formatter's state follows; bit 1 paged layout (never written)
//   1       variable  store characters only: the chunk list (count, then (length, index) pairs of the
//                     chunks that are not full, then 0; 16-bit words)
//   next    2         bit 0 only: the text width, signed 16-bit
//   next    variable  bit 0 only: the formatter's state (line count, one length byte per line, then the
//                     frame formatter's data)
//
// The formatter's state is written only for texts of more than 60 lines whose every line fits its
// length byte (255 characters); any other text is written with flags 0 and reformatted when loaded.

namespace {

constexpr unsigned char kTXDataFormatted = 1;
constexpr unsigned char kTXDataPaged = 2;
constexpr long kTXDataLinesWithLayout = 60;
constexpr int kTXDataGrowth = 32;
constexpr long kTXLineLengthLimit = 255;


Ref FormSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), RefVar(Intern(name)).Get());
}

void SetFormSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

void ThrowFormError(long code) {
  if (code != 0) ThrowViewError(code);
}

// Whether the formatter's state fits its stream form: every line's length within one byte.
bool LayoutFitsStreamForm(TXFormatter* formatter) {
  long count = formatter->GetLastLineIndex() + 1;
  for (long i = 0; i < count; ++i)
    if (formatter->Lines().GetRangeLen(i) > kTXLineLengthLimit) return false;
  return true;
}

}  // namespace

Ref TXView::Externalize() {
  if (fEngine == nullptr) ThrowFormError(kTXErrInconsistent);
  RefVar form;
  TXChars* chars = fEngine->GetChars();
  auto* chunked = dynamic_cast<TXVBOChars*>(chars);
  if (chunked != nullptr) {
    form = TXCloneROMFrame("txexternalvboprototype");
    SetFormSlot(form, "txText", RefVar(chunked->GetCharsVBO()));
  } else {
    form = TXCloneROMFrame("txexternalprototype");
    SetFormSlot(form, "text", RefVar(static_cast<TXBinaryChars*>(chars)->Text()));
  }
  RefVar data(AllocateBinary(RefVar(Intern("binary")), 0));
  {
    TXBinaryStream stream(data, 0, kTXDataGrowth, 1);
    TXFormatter* formatter = fEngine->Formatter();
    unsigned char flags = formatter->GetLastLineIndex() + 1 > kTXDataLinesWithLayout &&
                                  LayoutFitsStreamForm(formatter) && fTextWidth >= -32768 &&
                                  fTextWidth <= 32767
                              ? kTXDataFormatted
                              : 0;
    ThrowFormError(stream.WriteBytes(&flags, 1));
    if (chunked != nullptr) ThrowFormError(chunked->WriteChunksRanges(&stream));
    if (flags & kTXDataFormatted) {
      unsigned char width[2] = {static_cast<unsigned char>(fTextWidth >> 8),
                                static_cast<unsigned char>(fTextWidth)};
      ThrowFormError(stream.WriteBytes(width, 2));
      ThrowFormError(formatter->WriteToStream(&stream));
    }
  }
  SetFormSlot(form, "txData", data);
  TXOffsetRange whole(0, fEngine->TextLength(), 0, 0);
  TXVeltContainer container(form);
  ThrowFormError(fEngine->Export(&whole, &container, kTXImportRuns | kTXImportRulers));
  fStateFlags &= ~kTXViewModified;
  return form.Get();
}

TXChars* TXView::InternalizeChars(const RefVar& form) {
  TXChars* chars = fEngine->GetChars();
  TXChars* installed = nullptr;
  RefVar vbo(FormSlot(form, "txText"));
  if (NOTNIL(vbo.Get())) {
    RefVar none;
    RefVar store(IsBinary(vbo) ? FGetBinaryStore(none, vbo) : NILREF);
    if (ISNIL(store.Get())) ThrowViewError(kTXErrInconsistent);
    fStore = store;
    auto* stored = new TXVBOChars(store);
    stored->SetCharsVBO(vbo);
    installed = stored;
  } else {
    RefVar text(FormSlot(form, "text"));
    if (!IsString(text)) ThrowViewError(kTXErrInconsistent);
    fStore = NILREF;
    installed = new TXBinaryChars(text);
  }
  if (installed != chars) fEngine->SetCharsHandler(installed);
  return installed;
}

long TXReadTXDataHead(TXStream* stream, TXChars* chars, unsigned char* flags) {
  *flags = 0;
  if (long error = stream->ReadBytes(flags, 1); error != 0) return error;
  auto* chunked = dynamic_cast<TXChunkedChars*>(chars);
  return chunked != nullptr ? chunked->ReadChunksRanges(stream) : 0;
}

int TXReadSavedLayout(TXStream* stream, TXFormatter* formatter, unsigned char flags, long textWidth,
                      bool paged) {
  if ((flags & kTXDataFormatted) == 0) return kTXSavedLayoutNone;
  unsigned char width[2];
  if (stream->ReadBytes(width, 2) != 0) return kTXSavedLayoutRefused;
  long saved = static_cast<int16_t>(width[0] << 8 | width[1]);
  if (saved != textWidth || ((flags & kTXDataPaged) != 0) != paged) return kTXSavedLayoutDiffers;
  return formatter->ReadFromStream(stream) == 0 ? kTXSavedLayoutUsed : kTXSavedLayoutRefused;
}

bool TXView::InternalizeFormattingData(TXStream* stream, unsigned char flags) {
  int layout = TXReadSavedLayout(stream, fEngine->Formatter(), flags, fTextWidth, IsPaged());
  if (layout == kTXSavedLayoutDiffers) fStateFlags |= kTXViewModified;
  return layout == kTXSavedLayoutUsed;
}

// The characters of the document shown before are detached before they are emptied: the view moves
// to a private copy of them, which the removal then empties, so that the string of an earlier heap form
// (or the large binary of an earlier store form) stays as it was and a form a script kept still holds
// its text. The new form's characters are then shared with the view as before.
void TXView::DetachChars() {
  TXChars* old = fEngine->GetChars();
  long count = old != nullptr ? old->Count() : 0;
  if (count == 0) return;
  auto* copy = new TXBinaryChars(RefVar(NILREF));
  TXTextDescriptor source;
  source.Set(old, 0, count);
  if (copy->Replace(0, 0, &source) != 0 || copy->Count() != count) {
    // No room for the copy: a fresh engine detaches the old characters as well.
    delete copy;
    DeleteEngine();
    CreateNewDazidizivi();
    fEngine->Activate(1, 0);
    return;
  }
  fEngine->SetCharsHandler(copy);
  TXReplaceParams none;
  fEngine->ReplaceRange(0, count, &none);
}

// The covered length of a list of pairs (length, object); -1 without a list, -2 for a list with a
// length that is no integer or negative (which the container then refuses).
static long CoveredLength(const RefVar& list) {
  if (!IsArray(list)) return -1;
  int64_t sum = 0;
  for (long i = 0; i + 1 < Length(list); i += 2) {
    Ref length = GetArraySlotRef(list.Get(), i);
    if (!ISINT(length) || RINT(length) < 0) return -2;
    sum += RINT(length);
  }
  return static_cast<long>(std::min<int64_t>(sum, 0x7FFFFFFF));
}

// The pairs covering count characters: the list itself when it does; when it covers less, a copy whose
// last object also covers the rest; without a list (or an empty one), fallback over them all.
static Ref CoveringPairs(const RefVar& list, long count, const RefVar& fallback) {
  const long covered = CoveredLength(list);
  if (covered >= count || covered == -2) return list.Get();
  const bool extend = covered >= 0 && Length(list) >= 2;
  RefVar pairs(extend ? Clone(list) : MakeArray(0));
  RefVar object(extend ? GetArraySlotRef(list.Get(), Length(list) - 1 - (Length(list) % 2)) : fallback.Get());
  AddArraySlot(pairs, RefVar(MAKEINT(count - std::max(covered, 0L))));
  AddArraySlot(pairs, object);
  return pairs.Get();
}

// The form whose styles and rulers are applied over a text of count characters: the form itself, or a
// copy whose styles and rulers cover the whole text, the last style or ruler going on over what the
// form's leave uncovered, the view's font and the default ruler standing in for missing ones. (Applied
// from a form that covers less, the replacement would take the rest of the text away, and with it the
// characters of the form's own string.)
Ref TXView::CoveredForm(const RefVar& form, long count) {
  RefVar styles(FormSlot(form, "styles"));
  RefVar rulers(FormSlot(form, "rulers"));
  auto whole = [&](const RefVar& list) {
    long covered = CoveredLength(list);
    return covered >= count || covered == -2;
  };
  if (count == 0 || (whole(styles) && whole(rulers))) return form.Get();
  RefVar font(GetProto(RefVar(Intern("viewFont"))));
  if (ISNIL(font.Get())) font = GetPreference(RefVar(Intern("userFont")));
  if (ISNIL(font.Get())) font = TXCloneROMFrame("canonicalfontspec");
  RefVar covered(Clone(form));
  SetFormSlot(covered, "styles", RefVar(CoveringPairs(styles, count, font)));
  SetFormSlot(covered, "rulers",
              RefVar(CoveringPairs(rulers, count, RefVar(TXCloneROMFrame("txcanonicalruler")))));
  return covered.Get();
}

void TXView::Internalize(const RefVar& form) {
  fStateFlags &= ~kTXViewModified;
  if (fEngine == nullptr) CreateNewDazidizivi();
  DetachChars();
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    TXChars* chars = InternalizeChars(form);
    RefVar data(FormSlot(form, "txData"));
    std::unique_ptr<TXBinaryStream> stream;
    unsigned char flags = 0;
    if (IsBinary(data)) {
      stream = std::make_unique<TXBinaryStream>(data, 1, 0, 0);
      ThrowFormError(TXReadTXDataHead(stream.get(), chars, &flags));
    } else if (dynamic_cast<TXChunkedChars*>(chars) != nullptr) {
      ThrowViewError(kTXErrInconsistent);
    }
    long count = chars->Count();
    {
      TXVeltContainer container(CoveredForm(form, count));
      TXReplaceParams params;
      params.container = &container;
      params.types = kTXImportRuns | kTXImportRulers;
      fEngine->Formatter()->DisableFormat();
      fEngine->Display()->DisableDrawing();
      long result = fEngine->ReplaceRange(0, count, &params);
      fEngine->Display()->EnableDrawing();
      fEngine->Formatter()->EnableFormat();
      ThrowFormError(result);
    }
    fEngine->Display()->InvalidDraw();
    if (stream == nullptr || !InternalizeFormattingData(stream.get(), flags)) {
      // The saved layout is missing, made for another width, or refused against the characters.
      if (stream != nullptr && (flags & kTXDataFormatted) != 0) fStateFlags |= kTXViewModified;
      BusyBoxSend(kTXBusyBoxWorking);
      fEngine->Formatter()->FrameFormatter()->CharRangeChanged(chars, 0, 0, count, 4);
      ThrowFormError(fEngine->Format(0, 0, -1));
    }
  });
  if (failure != nullptr) {
    DeleteEngine();
    fStore = NILREF;
    CreateNewDazidizivi();
    fEngine->Activate(1, 0);
    fEngine->Format(0, 0, -1);
    Dirty(nullptr);
    Edited(true, false, true);
    if (fRulerBar != nullptr) fRulerBar->CheckUpdate(0);
    handler.PassOn();
  }
  Dirty(nullptr);
  Edited(true, false, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(0);
}

Ref TXView::GetRangeData(const TXOffsetRange& range, const RefVar& kind) {
  if (fEngine == nullptr) ThrowFormError(kTXErrInconsistent);
  const char* slot = nullptr;
  unsigned char mask = kTXImportAll;
  if (kind.Get() == Intern("text")) {
    slot = "text";
    mask = kTXImportText;
  } else if (kind.Get() == Intern("styles")) {
    slot = "styles";
    mask = kTXImportRuns;
  } else if (kind.Get() == Intern("rulers")) {
    slot = "rulers";
    mask = kTXImportRulers;
  }
  RefVar frame(TXCloneROMFrame("txlocalprototype"));
  TXOffsetRange copy = range;
  {
    TXVeltContainer container(frame);
    ThrowFormError(fEngine->Export(&copy, &container, mask));
  }
  return slot != nullptr ? FormSlot(frame, slot) : frame.Get();
}

Ref TXView::GetRangeText(long start, long count) {
  return GetRangeData(TXOffsetRange(start, start + count, 0, 0), RefVar(Intern("text")));
}

Ref TXView::GetValue(const RefVar& slot, const RefVar& cls) {
  if (fEngine != nullptr && slot.Get() == Intern("hilites")) {
    TXOffsetRange range;
    fEngine->Hilite()->GetHiliteRange(&range);
    range.CheckBounds();
    if (cls.Get() == Intern("string")) {
      RefVar result(MakeArray(1));
      RefVar text(GetRangeText(range.start.offset, range.end.offset - range.start.offset));
      SetArraySlotRef(result.Get(), 0, text.Get());
      return result.Get();
    }
    if (cls.Get() == Intern("offset")) {
      if (range.start.offset == range.end.offset) return NILREF;
      RefVar entry(MakeArray(3));
      SetArraySlotRef(entry.Get(), 0, context.Get());
      SetArraySlotRef(entry.Get(), 1, MAKEINT(range.start.offset));
      SetArraySlotRef(entry.Get(), 2, MAKEINT(range.end.offset));
      RefVar result(MakeArray(1));
      SetArraySlotRef(result.Get(), 0, entry.Get());
      return result.Get();
    }
  }
  return TView::GetValue(slot, cls);
}
