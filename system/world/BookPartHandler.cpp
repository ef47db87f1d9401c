/*
 * Puts a book part into the library and takes it out again, with the librarian's book record as
 * the link between the two. InstallFrame passes straight to InstallBook, which obtains the record,
 * runs the install script and sets the record as the remove object; RemoveFrame hands such a
 * record back to the librarian. Expand only adjusts the error of the inherited read.
 */
#include "system/world/BookPartHandler.h"

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "system/books/BookAvailability.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"

BookSource BookSourceOf(const SourceType& type) {
  BookSource source;
  // The two bytes are split by mask and shift: a format of 0x0102 gives flags 0x02 and kind 0x01,
  // and higher bits are dropped.
  source.flags = static_cast<uint8_t>(type.format & 0xFF);
  source.kind = static_cast<uint8_t>((type.format >> 8) & 0xFF);
  return source;
}

long TBookPartHandler::InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo*) {
  return InstallBook(partFrame, part, type);
}

long TBookPartHandler::InstallBook(const RefVar& partFrame, const PartId& part, const SourceType& type) {
  // 1.
  const BookSource source = BookSourceOf(type);
  RefVar record(Librarian()->BookAvailable(partFrame, static_cast<long>(part.packageId), &source));
  if (ISNIL(record.Get())) return kBookErrNoBook;
  // The librarian's answer has three forms: NIL, TRUE, or the record that the rest of the install
  // works on.
  if (record.Get() == TRUEREF) return kBookErrAlreadyAvailable;
  RefVar book(BookSlot(partFrame, "Book"));
  // 2. The install script, on a copy of its own. When it throws, the book is made unavailable again
  // (without its remove script) before the error is reported.
  RefVar installScript(BookHasSlot(book, "bookInstallScript") ? BookSlot(book, "bookInstallScript") : NILREF);
  if (NOTNIL(installScript.Get())) {
    TExceptionHandler handler;
    Exception* thrown = handler.Run([&] {
      RefVar copy(TotalClone(installScript));
      RefVar args(MakeArray(1));
      SetArraySlotRef(args.Get(), 0, book.Get());
      DoBlock(copy, args);
    });
    if (thrown != nullptr) {
      // The error is read before the undo runs, and the undo has its own handler, so a second
      // exception there cannot replace the first error.
      const long error = FramesException(thrown);
      TExceptionHandler undo;
      undo.Run([&] { Librarian()->BookRemoved(record); });
      return error != 0 ? error : kBookErrNoBook;
    }
  }
  // 3. 4.
  if (BookHasSlot(book, "bookRemoveScript") && NOTNIL(BookSlot(book, "bookRemoveScript")))
    BookPut(record, "bookRemoveScript", RefVar(TotalClone(RefVar(BookSlot(book, "bookRemoveScript")))));
  if (source.kind == kBookSourceObject && (source.flags & kBookSourceStoreOrObject) != 0)
    BookPutInteger(record, "type", kBookRecordFromObject);
  // 5.
  SetFrameRemoveObject(record);
  return 0;
}

long TBookPartHandler::RemoveFrame(const RefVar& record, const PartId&, unsigned long) {
  // Anything but a frame holds no record to give back, so the removal counts as done.
  if (!IsFrame(record)) return 0;
  return Librarian()->BookRemoved(record);
}

long TBookPartHandler::Expand(void* buffer, CPipe* pipe, PartInfo* info) {
  const long result = TFramePartHandler::Expand(buffer, pipe, info);
  return result != 0 && !RomBugFixed() ? kBookErrNoBook : result;
}
