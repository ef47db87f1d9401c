// Remote queries: the desktop queries a soup of the handheld and moves, reads and frees the cursor by
// number; it also fetches single entries of the current soup by unique id. The cursors are kept in a
// script array whose free places are reused, lowest first.
#include <climits>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/CursorNatives.h"
#include "soups/PlainSoups.h"
#include "soups/SoupNatives.h"
#include "soups/StoreSoups.h"

// Serves the desktop's cursor commands. ProcessCursorCommand picks the handler by command word and
// hands words it does not list to ProcessEntryCommand. RemoteQuery opens a cursor on the current
// soup, stores it in fRemoteCursors and answers with its index; later cursor commands send that
// index first, and RemoteGetCursor turns it back into the cursor. Fetches by unique id take
// another path: GetEntryFromID uses fSoupCursor, which ValidateQuery opens when there is none.
long TDocker::AddRemoteCursor(const RefVar& cursor) {
  if (ISNIL(fRemoteCursors.Get())) fRemoteCursors = RefVar(MakeArray(0));
  RefVar table(fRemoteCursors);
  const long count = Length(table);
  for (long i = 0; i < count; ++i) {
    if (ISNIL(GetArraySlotRef(table.Get(), i))) {
      SetArraySlotRef(table.Get(), i, cursor.Get());
      return i;
    }
  }
  AddArraySlot(table, cursor);
  return count;
}

// Other cursors keep their numbers, since places are never shifted. A missing table or a number
// outside it is ignored.
void TDocker::RemoveRemoteCursor(long number) {
  RefVar table(fRemoteCursors);
  if (!IsArray(table) || number < 0 || number >= Length(table)) return;
  const long count = Length(table);
  bool lastInUse = true;
  for (long i = number + 1; i < count; ++i)
    if (NOTNIL(GetArraySlotRef(table.Get(), i))) lastInUse = false;
  // The array shrinks only when nothing above is in use: freeing 1 in [A, B, nil] leaves [A],
  // while freeing 0 there leaves [nil, B, nil], because B must stay number 1.
  if (lastInUse)
    SetLength(table, number);
  else
    SetArraySlotRef(table.Get(), number, NILREF);
}

void TDocker::ProcessCursorCommand(bool* known) {
  *known = true;
  const auto word = static_cast<unsigned long>(fCurrentCommand);
  switch (word) {
    case DockCode("qury"):
      RemoteQuery();
      break;
    case DockCode("cfre"):
      RemoteCursorFree();
      break;
    // Both words fetch an entry by id and differ only in the word of the reply.
    case DockCode("rete"):
      ReturnEntry(DockCode("entr"));
      break;
    case DockCode("rcen"):
      ReturnEntry(DockCode("cent"));
      break;
    case DockCode("goto"):
    case DockCode("cmap"):
    case DockCode("crsr"):
    case DockCode("move"):
    case DockCode("next"):
    case DockCode("prev"):
    case DockCode("rset"):
    case DockCode("rend"):
    case DockCode("cnt "):
    case DockCode("whch"):
      RemoteCursorCommand(word);
      break;
    default:
      ProcessEntryCommand(known);
      break;
  }
}

void TDocker::RemoteQuery() {
  RefVar store(fCurrentStore);
  // A request that is not a frame leaves name and spec nil, so the current soup is queried without
  // a spec.
  RefVar request(ReadRef(store));
  RefVar spec;
  RefVar name;
  if (IsFrame(request)) {
    spec = GetFrameSlotRef(request.Get(), Intern("querySpec"));
    name = GetFrameSlotRef(request.Get(), Intern("soupName"));
  }
  // Length counts bytes, so this makes sure one character exists before it is read. An empty name
  // means the current soup, as a missing one does.
  if (IsString(name) && Length(name) >= static_cast<long>(sizeof(UniChar)) && GetCString(name)[0] != 0) {
    // The current soup is replaced before the check, so a failed lookup leaves none selected.
    fCurrentSoup = RefVar(NOTNIL(store.Get()) ? StoreGetSoup(store, name) : NILREF);
    if (ISNIL(fCurrentSoup.Get())) {
      WriteResult(kDockErrNoCurrentStore);
      return;
    }
    SetupSoup();
  } else if (ISNIL(fCurrentSoup.Get())) {
    ThrowLong(kDockErrNoCurrentSoup);
  }
  RefVar soup(fCurrentSoup);
  RefVar cursor(SoupQuery(soup, spec));
  const long number = AddRemoteCursor(cursor);
  WriteLong(DockCode("ldta"), static_cast<unsigned long>(number));
}

void TDocker::ValidateQuery() {
  if (NOTNIL(fSoupCursor.Get())) return;
  RefVar soup(fCurrentSoup);
  RefVar none;
  fSoupCursor = RefVar(SoupQuery(soup, none));
}

Ref TDocker::RemoteGetCursor() {
  // Read as unsigned, so a negative number from the desktop becomes a huge one and fails the range
  // check.
  const unsigned long number = ReadUnsigned();
  RefVar table(fRemoteCursors);
  if (!IsArray(table) || number >= static_cast<unsigned long>(Length(table))) ThrowLong(kDockErrNoSuchCursor);
  Ref cursor = GetArraySlotRef(table.Get(), static_cast<long>(number));
  // A freed place holds nil and gets the same error as a number outside the table.
  if (ISNIL(cursor)) ThrowLong(kDockErrNoSuchCursor);
  return cursor;
}

void TDocker::RemoteCursorCommand(unsigned long word) {
  // The cursor number precedes the command's own arguments, so it must be read before the switch.
  RefVar cursor(RemoteGetCursor());
  RefVar store(fCurrentStore);
  switch (word) {
    case DockCode("goto"): {
      RefVar key(ReadRef(store));
      RefVar entry(CursorGotoKey(cursor, key));
      // This reply goes through WriteEntry, which expands directory entries; the moves below write
      // the entry as it is.
      WriteEntry(DockCode("entr"), entry);
      break;
    }
    case DockCode("cmap"): {
      RefVar function(ReadRef(store));
      RefVar map(MakeSymbol("MapCursor"));
      RefVar result(VSCallGlobalFn(map, cursor, function));
      WriteRef(DockCode("ref "), result);
      break;
    }
    case DockCode("crsr"):
    case DockCode("next"):
    case DockCode("prev"):
    case DockCode("move"): {
      RefVar entry;
      if (word == DockCode("crsr")) {
        entry = CursorEntry(cursor);
      } else if (word == DockCode("next")) {
        entry = CursorNext(cursor);
      } else if (word == DockCode("prev")) {
        entry = CursorPrev(cursor);
      } else {
        // The count is a signed 32-bit value: 0xFFFFFFFF arrives as -1.
        const auto count = static_cast<int32_t>(ReadUnsigned());
        entry = CursorMove(cursor, count);
      }
      WriteRef(DockCode("entr"), entry);
      break;
    }
    case DockCode("rset"):
      CursorReset(cursor);
      WriteResult(0);
      break;
    case DockCode("rend"):
      CursorResetToEnd(cursor);
      WriteResult(0);
      break;
    case DockCode("cnt "): {
      Ref count = CursorCountEntries(cursor);
      if (!ISINT(count)) _RINTError(count);
      WriteLong(DockCode("ldta"), static_cast<unsigned long>(RINT(count)));
      break;
    }
    case DockCode("whch"): {
      Ref end = CursorWhichEnd(cursor);
      unsigned long value = 0;
      // Symbols are interned, so comparing the references is enough. Anything other than begin or
      // end answers 0.
      if (end == Intern("begin"))
        value = 1;
      else if (end == Intern("end"))
        value = 2;
      WriteLong(DockCode("ldta"), value);
      break;
    }
    default:
      break;
  }
}

void TDocker::RemoteCursorFree() {
  const unsigned long number = ReadUnsigned();
  // A larger number would turn negative in the cast. The answer is 0 whether or not a cursor was
  // freed.
  if (number <= static_cast<unsigned long>(LONG_MAX)) RemoveRemoteCursor(static_cast<long>(number));
  WriteResult(0);
}

Ref TDocker::GetEntryFromID(unsigned long id) {
  if (ISNIL(fCurrentSoup.Get())) ThrowLong(kDockErrNoCurrentSoup);
  ValidateQuery();
  RefVar cursor(fSoupCursor);
  RefVar key(MAKEINT(static_cast<int64_t>(id)));
  RefVar entry(CursorGotoKey(cursor, key));
  if (!IsFrame(entry)) return NILREF;
  RefVar none;
  Ref found = FEntryUniqueID(none, entry);
  // The cursor may land on a different entry: if a search for 7 stops at id 9, the result is nil.
  if (!ISINT(found) || static_cast<unsigned long>(RINT(found)) != id) return NILREF;
  return entry.Get();
}

void TDocker::WriteEntry(unsigned long word, const RefVar& entry) {
  RefVar written(entry);
  if (fIsMetaSoup != 0) {
    RefVar expand(MakeSymbol("ExpandDirectoryEntry"));
    written = VSCallGlobalFn(expand, entry);
  }
  WriteRef(word, written);
}

void TDocker::ReturnEntry(unsigned long word) {
  const unsigned long id = ReadUnsigned();
  RefVar entry(GetEntryFromID(id));
  // An unknown id is thrown, not answered here; inside DoConnection its handler passes the error
  // to ProcessException.
  if (ISNIL(entry.Get())) ThrowLong(kDockErrNoEntry);
  WriteEntry(word, entry);
}
