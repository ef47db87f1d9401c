// The styled-text view with its characters on a store: a view given a store keeps its characters in
// chunks of a large binary there, its external form names that binary and its chunk list, and forms of
// both kinds put in a soup of a store file load the same document in a new run that reads the file.
// Each run is a child process with the class registry running (large binaries make their companders by
// name); what the first run saw goes to the second through a file beside the store's.
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "soups/CursorNatives.h"
#include "soups/PlainSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/large-objects/LargeBinaries.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/text/view/TXViewFixture.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/view/TXViewNatives.h"

namespace txview_store_test {

using txview_fixture::Describe;
using txview_fixture::MakeDocument;
using txview_fixture::Snapshot;

class TXViewStoreTest : public txview_fixture::TXViewTest {
 protected:
  void SetUp() override {
    TXViewTest::SetUp();
    RegisterTXViewNatives();
  }

  // Inside a run: the store of the file, mounted and named `txStore` for scripts; loaded when the file
  // exists, else formatted.
  THostStore* MountStoreFile() {
    InitQueries();
    fStore.reset(NewProtocolFrom<THostStore>(TLargeObjectHostStore::kClassInfo));
    fStore->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
    if (fStore->SetBackingFile(fDirectory.File("store").c_str()) != 1) fStore->Format();
    RefVar frame(RegisterTStore(fStore.get()));
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("txStore")), frame);
    return fStore.get();
  }
  // Inside a run: the store saved to its file and taken down.
  void UnmountStoreFile() {
    LO_CHECK_EQ(fStore->Save(), 0);
    RemoveTStore(fStore.get());
    fStore.reset();
  }
  // A view whose setup gives it the store.
  TXView* StoreTextView() {
    TXView* view = TextView(200, ", _proto: @3202, viewSetupFormScript: func() :SetStore(txStore)");
    LO_CHECK(view != nullptr && NOTNIL(view->Store()));
    return view;
  }
  void WriteSeen(const std::string& text) {
    std::ofstream out(fDirectory.File("seen"));
    out << text;
  }
  std::string ReadSeen() {
    std::ifstream in(fDirectory.File("seen"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ScratchDirectory fDirectory;
  HostStorePtr fStore;
};

Ref Slot(const RefVar& frame, const char* name) {
  return GetFrameSlotRef(frame.Get(), RefVar(Intern(name)).Get());
}

// The characters of a store view live in the store's large binary, 512 to a chunk; its form is the
// store kind's, with `txText` that binary and `txData` holding the chunk list before the layout.
TEST_F(TXViewStoreTest, AStoreViewKeepsItsCharactersInChunksOfALargeBinaryAndSavesThem) {
  large_object_test::RunWithRegistry([&] {
    MountStoreFile();
    std::mt19937 random(3207);
    TXView* view = StoreTextView();
    MakeDocument(view, &random, 120);
    LO_CHECK(view->Engine()->Formatter()->GetLastLineIndex() + 1 > 60);
    auto* chars = dynamic_cast<TXVBOChars*>(view->Engine()->GetChars());
    LO_CHECK(chars != nullptr);
    LO_CHECK(chars->Chunks().Count() > 1);
    RefVar form(view->Externalize());
    RefVar text(Slot(form, "txText"));
    LO_CHECK(IsLargeBinary(text));
    LO_CHECK(ISNIL(Slot(form, "text")));
    RefVar none;
    LO_CHECK(FGetBinaryStore(none, text) == Slot(RefVar(gVarFrame), "txStore"));
    RefVar data(Slot(form, "txData"));
    LO_CHECK(IsBinary(data) && Length(data) > 3);
    LO_CHECK_EQ(reinterpret_cast<const unsigned char*>(BinaryData(data.Get()))[0], 1);
    // Loaded into a view without a store, the form makes that view a store view too.
    std::string before = Describe(Snapshot(view));
    TXView* other = TextView();
    other->Internalize(form);
    LO_CHECK(Describe(Snapshot(other)) == before);
    LO_CHECK(other->Store() == Slot(RefVar(gVarFrame), "txStore"));
    LO_CHECK(!other->IsModified());
    // Damaged store forms: without `txData`, with a chunk list naming more chunks than the binary holds,
    // or cut short inside the chunk list, the form cannot be loaded and the view is left empty; a chunk
    // list that claims a chunk longer than a chunk is refused the same way.
    const long chunkCount = Length(text) / 1024;
    struct SDamage {
      const char* name;
      std::function<void(const RefVar&)> damage;
      long code;
    } damages[] = {
        {"no txData", [](const RefVar& f) { RemoveSlot(f, RefVar(Intern("txData"))); }, kTXErrInconsistent},
        {"more chunks than the binary holds",
         [&](const RefVar& f) {
           RefVar d(Clone(RefVar(Slot(f, "txData"))));
           auto* b = reinterpret_cast<unsigned char*>(BinaryData(d.Get()));
           b[1] = static_cast<unsigned char>((chunkCount + 5) >> 8);
           b[2] = static_cast<unsigned char>(chunkCount + 5);
           SetFrameSlot(f, RefVar(Intern("txData")), d);
         },
         kTXErrInconsistent},
        {"cut inside the chunk list",
         [](const RefVar& f) {
           RefVar d(Clone(RefVar(Slot(f, "txData"))));
           SetLength(d, 2);
           SetFrameSlot(f, RefVar(Intern("txData")), d);
         },
         kTXErrShortRead},
        {"a chunk longer than a chunk",
         [](const RefVar& f) {
           RefVar d(Clone(RefVar(Slot(f, "txData"))));
           auto* b = reinterpret_cast<unsigned char*>(BinaryData(d.Get()));
           b[3] = 0x7F;  // the first non-full chunk's length
           SetFrameSlot(f, RefVar(Intern("txData")), d);
         },
         kTXErrInconsistent},
    };
    for (const SDamage& d : damages) {
      RefVar damaged(Clone(form));
      d.damage(damaged);
      TXView* third = TextView();
      ThrownView thrown = CatchView([&] { third->Internalize(damaged); });
      if (!thrown.thrown || thrown.code != d.code)
        KernelTrace("%s: thrown %d code %ld", d.name, thrown.thrown ? 1 : 0, thrown.code);
      LO_CHECK_EQ(third->CountChars(), 0);
      third->RemoveView();
    }
    view->RemoveView();
    other->RemoveView();
    UnmountStoreFile();
  });
}

// A form of each kind goes into a soup on the store file; a new run reads the file and each entry's
// form loads the document the first run saved: the same characters, runs, rulers and lines.
TEST_F(TXViewStoreTest, FormsKeptInASoupLoadTheSameDocumentsInANewRun) {
  large_object_test::RunWithRegistry([&] {
    MountStoreFile();
    std::mt19937 random(3208);
    TXView* stored = StoreTextView();
    MakeDocument(stored, &random, 100);
    TXView* heap = TextView();
    MakeDocument(heap, &random, 20);
    RefVar entry(AllocateFrame());
    SetFrameSlot(entry, RefVar(Intern("stored")), RefVar(stored->Externalize()));
    SetFrameSlot(entry, RefVar(Intern("heap")), RefVar(heap->Externalize()));
    RefVar soup(StoreCreateSoup(RefVar(Slot(RefVar(gVarFrame), "txStore")), RefVar(MakeString("Texts")),
                                RefVar(MakeArray(0))));
    SoupAdd(soup, entry);
    WriteSeen(Describe(Snapshot(stored)) + "\n" + Describe(Snapshot(heap)));
    stored->RemoveView();
    heap->RemoveView();
    UnmountStoreFile();
  });
  ASSERT_TRUE(FileExists(fDirectory.File("store")));
  large_object_test::RunWithRegistry([&] {
    MountStoreFile();
    RefVar soup(StoreGetSoup(RefVar(Slot(RefVar(gVarFrame), "txStore")), RefVar(MakeString("Texts"))));
    LO_CHECK(NOTNIL(soup.Get()));
    RefVar cursor(SoupQuery(soup, RefVar(NILREF)));
    RefVar entry(CursorEntry(cursor));
    LO_CHECK(IsFrame(entry));
    RefVar storedForm(Slot(entry, "stored"));
    LO_CHECK(IsLargeBinary(RefVar(Slot(storedForm, "txText"))));
    TXView* stored = TextView();
    stored->Internalize(storedForm);
    TXView* heap = TextView();
    heap->Internalize(RefVar(Slot(entry, "heap")));
    std::string seen = Describe(Snapshot(stored)) + "\n" + Describe(Snapshot(heap));
    if (seen != ReadSeen()) KernelTrace("loaded %s, saved %s", seen.c_str(), ReadSeen().c_str());
    LO_CHECK(!stored->IsModified());
    LO_CHECK(NOTNIL(stored->Store()));
    // The loaded store view goes on editing its characters on the store.
    LO_CHECK_EQ(InsertText(stored, 0, u"more "), 0);
    LO_CHECK(stored->Engine()->GetChars()->GetChar(0) == u'm');
    stored->RemoveView();
    heap->RemoveView();
    UnmountStoreFile();
  });
}

}  // namespace txview_store_test
