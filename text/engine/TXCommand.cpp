// Edit commands: doing, undoing and redoing through the engine root, with undo data in local
// containers on private streams.
#include "text/engine/TXCommand.h"

#include <algorithm>

#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"

// ----- The command base -----

void TXCommand::ITXCommand(Dazidizivi* root, int kind) {
  fRoot = root;
  fKind = kind;
  // Undo counts as possible until saving the undo data finds otherwise. SaveUndoData and
  // SaveUndoContainer clear this flag, so they have to run after this method.
  fCanUndo = 1;
}

// The state alone picks the action, so repeated calls on a new command do, undo, redo, undo and so
// on.
long TXCommand::Execute(int* changes) {
  int ignored = 0;
  if (changes == nullptr) changes = &ignored;
  long result = 0;
  switch (fState) {
    case kTXCommandNew:
      result = DoIt(changes);
      // A command that succeeded but has no undo data is dead at once, so the next call cannot
      // reach UndoIt.
      if (result == 0) fState = fCanUndo ? kTXCommandDone : kTXCommandDead;
      break;
    case kTXCommandDone:
      result = UndoIt(changes);
      if (result == 0) fState = kTXCommandUndone;
      break;
    case kTXCommandUndone:
      result = RedoIt(changes);
      if (result == 0) fState = kTXCommandDone;
      break;
    // A dead command reports no changes and success; it is not an error to run it again.
    default:
      *changes = 0;
      return 0;
  }
  if (result != 0) fState = kTXCommandDead;
  return result;
}

// ----- Edit commands -----

TXEditCommand::~TXEditCommand() {
  // The streams hold references to attribute objects, so they go through FreeContainerStream,
  // which gives these back; deleting a stream directly would leak them. Null streams are accepted
  // there.
  FreeContainerStream(fUndoStream);
  FreeContainerStream(fRedoStream);
  FreeContainerStream(fUndoRulerStream);
  FreeContainerStream(fRedoRulerStream);
  delete fValues;
}

long TXEditCommand::ITXEditCommand(Dazidizivi* root, int kind, unsigned char* noUndo) {
  ITXCommand(root, kind);
  // The range has to be known before SaveUndoData, which exports by it.
  root->Hilite()->GetHiliteRange(&fRange);
  return SaveUndoData(noUndo);
}

long TXEditCommand::ITXEditCommand(Dazidizivi* root, int kind, TXAttrValues* values, long how,
                                   const TXOffsetRange& range, unsigned char* noUndo) {
  ITXCommand(root, kind);
  fValues = values;
  fHow = how;
  fRange = range;
  return SaveUndoData(noUndo);
}

// Lack of memory is turned into success with undo switched off, so the edit still goes ahead.
// Another error kills the command and is returned. When GetUndoParams answers 0, as for a move,
// nothing is saved and fCanUndo stays set.
long TXEditCommand::SaveUndoData(unsigned char* noUndo) {
  if (noUndo != nullptr) *noUndo = 0;
  // Until the edit has run, the end of the old range stands in for the end of the new content.
  fAfter = fRange.end;
  unsigned char params = 0;
  GetUndoParams(&params);
  fUndoParams = params;
  if (params == 0) return 0;
  long result = SaveUndoContainer(params);
  if (result == kTXErrOutOfMemory) {
    if (noUndo != nullptr) *noUndo = 1;
    fCanUndo = 0;
    return 0;
  }
  if (result != 0) fState = kTXCommandDead;
  return result;
}

// A change of runs or rulers leaves the characters alone, so it saves just the kind it changes;
// the other kinds save everything.
void TXEditCommand::GetUndoParams(unsigned char* params) {
  *params = fKind == kTXCommandRuns     ? kTXImportRuns
            : fKind == kTXCommandRulers ? kTXImportRulers
                                        : kTXImportAll;
}

long TXEditCommand::SaveUndoContainer(unsigned char params) {
  TXOffsetRange range = fRange;
  bool empty = range.start.offset == range.end.offset;
  // An empty range has no characters or runs to export, but rulers belong to the whole paragraph
  // and are saved even for a caret.
  if (params == kTXImportRulers || !empty) {
    fUndoStream = GetContainerStream(&range, params);
    if (fUndoStream == nullptr) return kTXErrOutOfMemory;
  } else {
    // Marks an edit that replaces nothing, such as an insertion at a caret. UndoIt then knows that
    // the absent stream means deleting the new text, not missing undo data.
    fNoUndoData = 1;
  }
  if (fKind == kTXCommandRulers) {
    // The export widened the range to whole paragraphs: a ruler change made at a caret changes the
    // caret's paragraph and is undone like any other.
    fUndoRange = range;
    // Measured again on the widened range, so that a ruler change at a caret passes the check at
    // the end and stays undoable.
    empty = range.start.offset == range.end.offset;
  } else {
    // The rulers of the paragraph at the end: an edit there may join or split it.
    TXOffsetRange paragraph;
    RulerSpan(range.end.offset, &paragraph);
    fUndoRulerStream = GetContainerStream(&paragraph, kTXImportRulers);
    if (fUndoRulerStream == nullptr) return kTXErrOutOfMemory;
    fUndoRange = paragraph;
  }
  // Without text among the saved kinds, an empty range leaves nothing to put back. A run change at
  // a caret has no stream and so cannot be undone, while an insertion of text there can.
  if (params != kTXImportAll && (fUndoStream == nullptr || empty)) fCanUndo = 0;
  return 0;
}

// The paragraph at offset and, beyond it, the rest of the ruler range that holds its end: replacing
// text there through a container repairs the rulers by giving that whole range the ruler before it.
void TXEditCommand::RulerSpan(long offset, TXOffsetRange* span) {
  span->Set(offset, offset, 0, 0);
  TXRulerRange* rulers = fRoot->Rulers();
  rulers->CharRangeToParagRange(&span->start, &span->end);
  long index = rulers->OffsetToRangeIndex(span->end.offset, 0);
  // With a paragraph from 10 to 20 whose end lies in a ruler range ending at 50, the span becomes
  // 10 to 50. A negative index leaves just the paragraph.
  if (index >= 0) span->end.offset = std::max(span->end.offset, rulers->GetRangeEnd(index));
}

// The temporary stream factory is asked only when text is saved, with two bytes per character, so
// 100 characters give 200. Its failure gives null and does not fall back to a handle stream.
TXStream* TXEditCommand::CreateUndoRedoStream(const TXOffsetRange& range, unsigned char params) {
  TXTempStreamFactory* factory = TXGetTempStreamFactory();
  if ((params & kTXImportText) && factory != nullptr) {
    TXStream* stream = nullptr;
    if (factory->Create(&stream, 2 * (range.end.offset - range.start.offset)) != 0) return nullptr;
    return stream;
  }
  return new TXHandleStream;
}

// The range goes both ways: the export may widen it, and SaveUndoContainer reads it back. The
// caller owns the stream and must release it with FreeContainerStream because of the references in
// it.
TXStream* TXEditCommand::GetContainerStream(TXOffsetRange* range, unsigned char params) {
  TXStream* stream = CreateUndoRedoStream(*range, params);
  if (stream == nullptr) return nullptr;
  TXLocalContainer container(stream);
  // The export's own error code is dropped here; callers answer a null stream with
  // kTXErrOutOfMemory.
  if (fRoot->Export(range, &container, params) != 0) {
    delete stream;
    return nullptr;
  }
  return stream;
}

void TXEditCommand::FreeContainerStream(TXStream* stream) {
  if (stream == nullptr) return;
  // The container takes its base from the stream's position when it is constructed, so the rewind
  // must come first. Otherwise the value table would be looked for in the wrong place and the
  // references would not be found.
  stream->SetPosition(0);
  TXLocalContainer container(stream);
  container.FreeObjects();
  delete stream;
}

// Serves the two formatting kinds. Typing and moving have their own DoIt, and replacing overrides
// this method; a kind not handled here succeeds without a change.
long TXEditCommand::DoMainAction() {
  if (fKind == kTXCommandRulers) return fRoot->UpdateRangeRulers(fRange, fValues, fHow);
  if (fKind == kTXCommandRuns) return fRoot->UpdateRangeRuns(fRange, fValues, fHow);
  return 0;
}

long TXEditCommand::DoIt(int* changes) {
  long result = DoMainAction();
  // An edit with text may change the length, so the end of the new content is read from the
  // selection the edit left. Formatting keeps the length, and the old end stays right.
  fAfter = (fUndoParams & kTXImportText) ? fRoot->Hilite()->Range().end : fRange.end;
  if (changes != nullptr) *changes = static_cast<int>(TXDisplay::fLastEditAction);
  return result;
}

unsigned char TXEditCommand::HideHilite() {
  unsigned char state = fRoot->Hilite()->State();
  fRoot->Hilite()->SetHiliteState(kTXHiliteHidden);
  return state;
}

// After success the selection is shown even if it was hidden before, unless it was inactive. After
// an error the earlier state comes back as it was.
void TXEditCommand::RestoreHilite(unsigned char state, long result) {
  if (result == 0)
    fRoot->Hilite()->SetHiliteState(state == kTXHiliteInactive ? kTXHiliteInactive : kTXHiliteShown);
  else
    fRoot->Hilite()->SetHiliteState(state);
}

long TXEditCommand::ReplaceFromStream(const TXOffsetRange& span, TXStream* stream) {
  TXReplaceParams params;
  // An empty text: together with the text type alone, replacing the span by it deletes the span.
  params.Set(static_cast<unsigned short*>(nullptr), 0);
  if (stream == nullptr) {
    params.types = kTXImportText;
    return fRoot->ReplaceRange(span.start.offset, span.end.offset, &params);
  }
  stream->SetPosition(0);
  TXLocalContainer container(stream);
  params.container = &container;
  // Asking for everything also suits a stream that holds rulers alone, since TXContainer::Import
  // passes over a kind its source does not hold.
  params.types = kTXImportAll;
  return fRoot->ReplaceRange(span.start.offset, span.end.offset, &params);
}

// Runs at the first undo, the last moment at which the document still holds the new content from
// fRange.start to fAfter.
long TXEditCommand::SaveRedoContainer() {
  TXOffsetRange changed(fRange.start, fAfter);
  fRedoStream = GetContainerStream(&changed, fUndoParams);
  if (fRedoStream == nullptr) return kTXErrOutOfMemory;
  TXOffsetRange paragraph;
  RulerSpan(fAfter.offset, &paragraph);
  fRedoRulerStream = GetContainerStream(&paragraph, kTXImportRulers);
  if (fRedoRulerStream == nullptr) return kTXErrOutOfMemory;
  fRedoRange = paragraph;
  return 0;
}

long TXEditCommand::UndoIt(int* changes) {
  // No stream and no mark of an empty old range means there is nothing to go back to, so the
  // document is left alone.
  if (fUndoStream == nullptr && !fNoUndoData) return 0;
  // Typing and replacing are redone from saved content; formatting is redone by applying its
  // values again and needs no copy. An error here returns before the document is touched.
  if ((fKind == kTXCommandTyping || fKind == kTXCommandReplace) && fRedoStream == nullptr) {
    long saved = SaveRedoContainer();
    if (saved != 0) return saved;
  }
  unsigned char state = HideHilite();
  // The span covers the new content. If 5 characters at 10 were replaced by 8, it runs from 10 to
  // 18 and gets the old 5 back. A ruler command uses the paragraph range saved with its data
  // instead.
  TXOffsetRange span = fKind == kTXCommandRulers ? fUndoRange : TXOffsetRange(fRange.start, fAfter);
  long result = ReplaceFromStream(span, fUndoStream);
  // fUndoRange counts in the old text, so the rulers can be put back only once that text is in
  // place.
  if (result == 0 && fUndoRulerStream != nullptr) result = ReplaceFromStream(fUndoRange, fUndoRulerStream);
  if (result == 0) UndoHilite(0);
  RestoreHilite(state, result);
  if (changes != nullptr) *changes = static_cast<int>(TXDisplay::fLastEditAction);
  return result;
}

long TXEditCommand::RedoIt(int* changes) {
  unsigned char state = HideHilite();
  long result = 0;
  if (fKind != kTXCommandTyping && fKind != kTXCommandReplace) {
    // Formatting is redone by doing it again, with the selection first set to the original range.
    fRoot->SetHiliteRange(fRange, 0, 0);
    result = DoIt(changes);
    if (result == 0) RedoHilite(0);
  } else if (fRedoStream == nullptr) {
    // The redo stream is made by the first undo; without it the new content cannot be rebuilt.
    result = kTXErrOutOfMemory;
  } else {
    result = ReplaceFromStream(fRange, fRedoStream);
    // fRedoRange counts in the new text, so this has to follow the replacement above.
    if (result == 0 && fRedoRulerStream != nullptr) result = ReplaceFromStream(fRedoRange, fRedoRulerStream);
    if (result == 0) RedoHilite(0);
  }
  RestoreHilite(state, result);
  if (changes != nullptr) *changes = static_cast<int>(TXDisplay::fLastEditAction);
  return result;
}

void TXEditCommand::UndoHilite(unsigned char redraw) {
  fRoot->SetHiliteRange(fRange, redraw, 0);
}

void TXEditCommand::RedoHilite(unsigned char redraw) {
  fRoot->SetHiliteRange(TXOffsetRange(fRange.start, fAfter), redraw, 0);
}

// ----- Typing -----

long TXKeyCommand::ITXKeyCommand(Dazidizivi* root, const unsigned short*, long, unsigned int keyFlags,
                                 unsigned char* noUndo) {
  ITXCommand(root, kTXCommandTyping);
  root->Hilite()->GetHiliteRange(&fRange);
  // AddKey keeps the smallest caret offset here. The unset value is larger than a real offset, so
  // the first deletion replaces it; -1 is smaller than all of them, so a command begun by typing
  // never records one. It must be set before SaveUndoData, which leads to SaveUndoContainer
  // reading it.
  fFirstDeletion = {(keyFlags & kTXKeyDeletion) ? kFirstDeletionUnset : -1, 0};
  fFirstKey = 1;
  unsigned char outOfMemory = 0;
  long result = SaveUndoData(&outOfMemory);
  if (noUndo != nullptr) *noUndo = outOfMemory;
  if (result != 0) return result;
  // The keys are carried out by NewKey, not by Execute, so the command starts as done and the
  // first Execute undoes it.
  fState = outOfMemory ? kTXCommandDead : kTXCommandDone;
  return 0;
}

long TXKeyCommand::SaveUndoContainer(unsigned char params) {
  TXOffsetRange range;
  if (fFirstDeletion.offset == kFirstDeletionUnset) {
    // Later backspaces up to the start of the previous line are covered by the same undo data.
    // The deletion spares a word selection's trailing blanks, as typing does.
    fRoot->GetHiliteRangeWithoutSpaces(&range);
    long line = fRoot->CharToLine(range.start.offset, 0, nullptr);
    TXOffsetRange previous;
    fRoot->Formatter()->GetLineRange(std::max(line - 1, 0L), &previous);
    range.start = {std::min(previous.start.offset, range.start.offset), 0};
  } else {
    fRoot->GetHiliteRangeWithoutSpaces(&range);
  }
  // The base method exports fRange, so the adjusted range must be stored first; fAfter was set
  // from the old one.
  fRange = range;
  fAfter = range.end;
  return TXEditCommand::SaveUndoContainer(params);
}

// Keys join the command only while the caret stands where the last key left it. The first key is
// taken whatever the selection, and after an undo no key is taken.
int TXKeyCommand::AcceptKey(unsigned int keyFlags) {
  if (fUndone) return 0;
  if (fFirstKey) return 1;
  const TXOffsetRange& selection = fRoot->Hilite()->Range();
  if (selection.start.offset != selection.end.offset || selection.end.offset != fAfter.offset) return 0;
  // A backspace at the start of fRange would remove text that the undo data does not cover.
  if (keyFlags & kTXKeyDeletion) return selection.start.offset != fRange.start.offset ? 1 : 0;
  return 1;
}

long TXKeyCommand::AddKey(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags,
                          void*) {
  long result = fRoot->KeyDown(chars, count, modifiers, keyFlags);
  if (result != 0) return result;
  const TXOffsetRange& selection = fRoot->Hilite()->Range();
  fAfter = selection.end;
  if (selection.start.offset < fFirstDeletion.offset) fFirstDeletion = {selection.start.offset, 0};
  // The caret is back at the start and no old text was saved: what was typed has been deleted
  // again, and nothing is left to undo.
  bool empty = selection.start.offset == fRange.start.offset && selection.end.offset == fRange.start.offset;
  return empty && fUndoStream == nullptr ? 1 : 0;
}

long TXKeyCommand::NewKey(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags,
                          void* context) {
  long result =
      AcceptKey(keyFlags) ? AddKey(chars, count, modifiers, keyFlags, context) : kTXKeyNeedsNewCommand;
  // Cleared after AcceptKey has read it, and also when the key was refused.
  fFirstKey = 0;
  return result;
}

long TXKeyCommand::DoIt(int* changes) {
  if (changes != nullptr) *changes = 0;
  return 0;
}

long TXKeyCommand::UndoIt(int* changes) {
  // Set before the undo and not cleared by a redo, so later keys need a new command.
  fUndone = 1;
  return TXEditCommand::UndoIt(changes);
}

// The saved range may reach back to the previous line, so the selection starts at the furthest
// deletion instead. Three backspaces from 120 record 117, and undo selects 117 to 120.
void TXKeyCommand::UndoHilite(unsigned char redraw) {
  TXOffsetPos from = fFirstDeletion.offset >= 0 && fFirstDeletion.offset != kFirstDeletionUnset
                         ? fFirstDeletion
                         : fRange.start;
  fRoot->SetHiliteRange(TXOffsetRange(from, fRange.end), redraw, 0);
}

// After deletions the selection covers what was typed since: with deletions back to 117 and two
// characters typed, 117 to 119. Without a deletion it is a caret at fAfter.
void TXKeyCommand::RedoHilite(unsigned char redraw) {
  TXOffsetPos from =
      fFirstDeletion.offset >= 0 && fFirstDeletion.offset != kFirstDeletionUnset ? fFirstDeletion : fAfter;
  fRoot->SetHiliteRange(TXOffsetRange(from, fAfter), redraw, 0);
}

// ----- Moving and copying -----

long TXMoveTextCommand::ITXMoveTextCommand(Dazidizivi* root, const TXOffsetRange& source,
                                           TXOffsetPos destination, unsigned char copy) {
  fSource = source;
  fSource.CheckBounds();
  fDestination = destination;
  fCopy = copy;
  // GetUndoParams answers 0 for this class, so no undo data is saved; the fields set above are
  // enough to reverse the move.
  return ITXEditCommand(root, kTXCommandMove, nullptr);
}

// Exports the source, deletes it unless copying, and inserts it at the destination. A move then
// swaps the roles of fSource and fDestination, so that the same call moves the text back. Moving
// 10 to 15 to offset 30 inserts at 25 and leaves the source as 25 to 30 and the destination as 10.
long TXMoveTextCommand::DoIt(int* changes) {
  const long length = fSource.end.offset - fSource.start.offset;
  TXOffsetRange exported = fSource;
  TXStream* stream = GetContainerStream(&exported, kTXImportAll);
  if (stream == nullptr) return kTXErrOutOfMemory;
  long destination = fDestination.offset;
  // A drop inside the moved text leaves it where it is.
  if (!fCopy && destination > fSource.start.offset && destination < fSource.end.offset)
    destination = fSource.start.offset;
  long insertion = destination;
  long result = 0;
  if (!fCopy) {
    result = ReplaceFromStream(fSource, nullptr);
    if (result == 0) {
      // A destination at the source's end lies after the moved text: once the text is removed it is
      // `length` characters further back (taken as the destination itself, it could lie past the text).
      if (fSource.end.offset > destination) {
        fDestination = {fSource.start.offset + length, 0};
      } else {
        insertion = destination - length;
        fDestination = {fSource.start.offset, 0};
      }
      fSource.Set(insertion, insertion + length, 0, 0);
    }
  } else if (fSource.start.offset > destination) {
    // A copy inserted before the source pushes the source back by its length; UndoIt reverses this
    // shift.
    fSource.Offset(length);
  }
  if (result == 0) {
    result = ReplaceFromStream(TXOffsetRange(insertion, insertion, 0, 0), stream);
    if (result == 0) {
      unsigned char state = fRoot->Hilite()->State();
      fRoot->SetHiliteRange(TXOffsetRange(insertion, insertion + length, 0, 1), state != kTXHiliteInactive,
                            0);
    }
  }
  // The stream serves this one run and is freed on failure too, together with its references.
  FreeContainerStream(stream);
  if (changes != nullptr) *changes = static_cast<int>(TXDisplay::fLastEditAction);
  return result;
}

// A move is undone by moving again with the swapped fields. A copy is undone by deleting it: with
// 20 to 25 copied to 5, the source stands at 25 to 30, 5 to 10 is deleted and the source returns
// to 20 to 25.
long TXMoveTextCommand::UndoIt(int* changes) {
  if (!fCopy) return DoIt(changes);
  const long length = fSource.end.offset - fSource.start.offset;
  long start = fDestination.offset;
  long result = ReplaceFromStream(TXOffsetRange(start, start + length, 0, 0), nullptr);
  if (result == 0 && fSource.start.offset > start) fSource.Offset(-length);
  if (result == 0) fRoot->SetHiliteRange(fSource, fRoot->Hilite()->State() != kTXHiliteInactive, 0);
  if (changes != nullptr) *changes = static_cast<int>(TXDisplay::fLastEditAction);
  return result;
}

long TXMoveTextCommand::RedoIt(int* changes) {
  // Undoing has restored the source and destination, so the first action can simply be repeated.
  return DoIt(changes);
}

// ----- Replacing -----

long TXReplaceTextCommand::ITXReplaceTextCommand(Dazidizivi* root, const TXOffsetRange& range,
                                                 TXReplaceParams* params, unsigned char* noUndo) {
  ITXCommand(root, kTXCommandReplace);
  fReplaceRange = range;
  fReplaceRange.CheckBounds();
  // Must be set before SaveUndoData, because GetUndoParams chooses what to save by the types in
  // it.
  fParams = params;
  fRange = fReplaceRange;
  return SaveUndoData(noUndo);
}

void TXReplaceTextCommand::GetUndoParams(unsigned char* params) {
  // A command without parameters (a paste, which reads its replacements itself) saves everything.
  unsigned char types = fParams != nullptr ? fParams->types : 0;
  *params = types == 0 || (types & kTXImportText) ? kTXImportAll : types;
}

// Reached only through DoIt, since redoing a replacement works from the redo stream; the
// parameters are therefore not read again after the first execution.
long TXReplaceTextCommand::DoMainAction() {
  if (fParams == nullptr) return kTXErrInconsistent;
  return fRoot->ReplaceRange(fReplaceRange.start.offset, fReplaceRange.end.offset, fParams);
}
