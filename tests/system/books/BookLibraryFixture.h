// A booted view test world for making books available: a reader application of the test's that keeps
// its library entries in `vars.entries` (its soup's `Add` appends there), an extras drawer that records
// its icons in `vars.icons` and what it drops in `vars.dropped`, and task-template hooks that record
// what they are given in `vars.registered` and `vars.unregistered`. Books are made by the test book
// writer; `Part(description)` answers a book's part frame.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/Exceptions.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "system/books/BookAvailability.h"
#include "system/books/Librarian.h"
#include "tests/support/views/ViewTestHost.h"
#include "tests/system/books/BookWriter.h"

namespace book_library_fixture {

// The value of a VeltorScript source (through the view test host's evaluator); an exception is a test
// failure (with its name, message or code) and gives NIL.
inline Ref RunBookSource(const std::string& source, Ref (*evaluate)(const char*)) {
  Ref result = NILREF;
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { result = evaluate(source.c_str()); })) {
    const char* message = ExceptionMessage(e);
    ADD_FAILURE() << e->name << " " << (message != nullptr ? message : std::to_string(GetExceptionErr(e)))
                  << " in " << source;
    ClearRefHandles();
    return NILREF;
  }
  return result;
}

inline Ref RecordInto(const char* list, const RefVar& value) {
  RefVar vars(gVarFrame);
  RefVar array(GetFrameSlotRef(vars.Get(), Intern(list)));
  if (IsArray(array)) AddArraySlot(array, value);
  return MAKEINT(Length(array));
}

class BookLibraryTest : public BootedViewTest {
 protected:
  static Ref Run(const std::string& source) { return RunBookSource(source, Evaluate); }
  void SetUp() override {
    BootedViewTest::SetUp();
    InstallHostNatives();
    InitFreqFuncs();
    Run("vars.entries := []; vars.icons := []; vars.dropped := []; vars.registered := [];"
        " vars.unregistered := []; vars.closed := 0; vars.removedOldest := 0; vars.findApps := [];"
        "vars.soup := {Add: func(e) AddArraySlot(vars.entries, e)};"
        "vars.reader := {isbn: nil, CreateGetSoup: func() vars.soup,"
        " GetLibraryEntry: func(isbn) begin foreach e in vars.entries do"
        "   if StrEqual(e.isbn, isbn) then return e; nil end,"
        " Close: func() vars.closed := vars.closed + 1,"
        " RemoveOldestBook: func() vars.removedOldest := vars.removedOldest + 1};"
        "vars.drawer := {addIcon: func(icon) AddArraySlot(vars.icons, icon),"
        " SetupROMHelpBook: func(icon) AddArraySlot(vars.icons, icon),"
        " DropIcon: func(which) AddArraySlot(vars.dropped, which)}");
    RefVar root(gRootView->context.Get());
    SetSlot(root, "ferrowick", RefVar(Run("vars.reader")));
    SetSlot(root, "ExtrasDrawer", RefVar(Run("vars.drawer")));
    InitLibrarian();
    gRegTaskTemplateHook = [](const RefVar& t) { return RecordInto("registered", t); };
    gUnRegTaskTemplateHook = [](const RefVar& t) { return RecordInto("unregistered", t); };
  }
  void TearDown() override {
    gRegTaskTemplateHook = nullptr;
    gUnRegTaskTemplateHook = nullptr;
    delete gLibrarian;
    gLibrarian = nullptr;
    BootedViewTest::TearDown();
  }
  // The part frame of a test book.
  static Ref Part(const book_writer::BookDescription& description) {
    Run(book_writer::BookSource(description));
    return Run("vars.part");
  }
  static long Count(const char* list) { return Int(Run(std::string("Length(vars.") + list + ")")); }
};

}  // namespace book_library_fixture
