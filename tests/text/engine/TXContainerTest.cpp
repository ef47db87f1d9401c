// Containers: the standard container's stream (its table, a table claiming too many values, a fourth
// value refused), the local container's objects (only references it holds are read back), the private
// container over a live document, the script form (viewFont, its checks, a single shape), and the
// transfer matrix: every pair of local, private and script-form containers, each subset of types,
// against the parts of a model document; an import that fails half-way leaves its destination whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/EngineViewFixture.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXVeltContainer.h"
#include "views/paragraph/Shapes.h"

namespace tx_container_test {

using engine_view_fixture::EngineViewTest;

// A styled document as the engine keeps one: characters, runs, rulers and a line table.
struct TestDocument {
  // The members are built in the order they are declared below, not in the order written here. The
  // ruler list receives the address of chars, so chars has to stay the first member; it is then
  // also destroyed last.
  TestDocument()
      : chars(RefVar()),
        runs(1),
        rulers(&chars, static_cast<TXRuler*>(TXGetNewDefaultObject(kTXRulerKind))),
        formatter(1) {}

  // Replaces length characters from start with what source offers. The destination is a private
  // container laid over the live lists, so Import(2, 3, ...) replaces characters 2 to 4. A length
  // of 0 inserts.
  long Import(long start, long length, TXContainer* source, unsigned char types,
              TXContainerImportInfo* infoOut = nullptr) {
    TXPrivateContainer destination(start, length, &runs, &rulers, &chars, &formatter);
    TXContainerImportInfo info(types);
    long result = destination.Import(source, &info);
    // The info is handed out whatever the result was, because a test also looks at the types
    // reported by an import that failed.
    if (infoOut != nullptr) *infoOut = info;
    return result;
  }
  // The mirror of Import: here the private container over the span is the source, and target does
  // the pulling. A transfer is always started by its destination.
  long Export(long start, long length, TXContainer* target, unsigned char types) {
    TXPrivateContainer source(start, length, &runs, &rulers, &chars, &formatter);
    TXContainerImportInfo info(types);
    return target->Import(&source, &info);
  }
  long Count() const { return chars.Count(); }

  // Gives one char per character so that positions in the string match positions in the document:
  // '@' stands for a picture and '|' for a return. Other characters are narrowed to a char, so
  // test texts should stay within ASCII.
  std::string Text() {
    std::string text;
    for (long i = 0; i < chars.Count(); ++i) {
      unsigned short ch = chars.GetChar(i);
      text += ch == gTXGraphicsRunChar ? '@' : ch == 13 ? '|' : static_cast<char>(ch);
    }
    return text;
  }
  // Writes each range as its length, a colon, its attributes and a space. A text run gives
  // size/face, so "6:12/1 " is six characters of 12 points with face 1. A ruler gives
  // indent/justification/number of tabs, so "12:5/1/1 " is twelve characters with indent 5,
  // justification 1 and one tab.
  static std::string Ranges(const TXObjectRange& list) {
    std::string out;
    for (long i = 0; i < list.Count(); ++i) {
      TXAttrObject* object = list.RangeIndexToObject(i);
      out += std::to_string(list.GetRangeLen(i)) + ":";
      // The class id is compared before the cast, since the list hands out base pointers and
      // static_cast checks nothing. An object of another class is shown as "?".
      if (object->GetClassId() == kTXTextRunClass) {
        auto* run = static_cast<TXVeltTextRun*>(object);
        out += std::to_string(run->Size()) + "/" + std::to_string(run->Face());
      } else if (object->GetClassId() == kTXGraphicsRunClass) {
        out += "G";
      } else if (object->GetClassId() == kTXAdvancedRulerClass) {
        auto* ruler = static_cast<TXAdvancedRuler*>(object);
        out += std::to_string(ruler->Indent()) + "/" + std::to_string(ruler->Justification()) + "/" +
               std::to_string(ruler->Tabs() != nullptr ? ruler->Tabs()->Count() : 0);
      } else {
        out += "?";
      }
      out += " ";
    }
    return out;
  }
  // The second bar has no space before it because a non-empty range list already ends with one. An
  // empty list leaves nothing between the bars but the spaces written here.
  std::string Describe() { return Text() + " | " + Ranges(runs) + "| " + Ranges(rulers); }

  TXBinaryChars chars;
  TXRunRange runs;
  TXRulerRange rulers;
  TXFormatter formatter;
};

// The big-endian words of a stream from a position.
std::vector<unsigned long> Words(TXStream& stream, long from, long count) {
  std::vector<unsigned long> words;
  // The position is saved and put back, so looking at the table does not disturb a container that
  // goes on using the same stream.
  long saved = stream.GetPosition();
  stream.SetPosition(from);
  for (long i = 0; i < count; ++i) {
    unsigned char b[4] = {};
    stream.ReadBytes(b, 4);
    words.push_back(static_cast<unsigned long>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  }
  stream.SetPosition(saved);
  return words;
}

// The counterpart of Words, for building tables by hand: 0x01020304 is written as the bytes 1, 2,
// 3, 4 whatever the byte order of the machine.
void PutWord(TXStream& stream, unsigned long word) {
  unsigned char b[4] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                        static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
  stream.WriteBytes(b, 4);
}

class TXContainerTest : public EngineViewTest {
 protected:
  // "hello world|line two" in three runs (10 points plain, 12 bold, 10 plain) and two rulers (indent
  // 5 with a tab, centred), made through the script form.
  static const char* SourceFrame() {
    // Both arrays alternate a length with its attributes, and each set of lengths must add up to
    // the text that Fill puts into the nil slot: 5 + 6 + 9 = 20 and 12 + 8 = 20. The first ruler
    // covers "hello world" and its return, 11 + 1 characters.
    return "{text: nil, "
           "styles: [5, {family: 'vesk, size: 10, face: 0}, 6, {family: 'vesk, size: 12, face: 1}, "
           "9, {family: 'vesk, size: 10, face: 0}], "
           "rulers: [12, {justification: 'left, indent: 5, tabs: [{value: 40, kind: 'right}]}, "
           "8, {justification: 'center}]}";
  }
  void Fill(TestDocument& doc) {
    RefVar frame(Evaluate(SourceFrame()));
    std::u16string text = u"hello world\rline two";
    // MakeString is given no length, so the text has to end in a zero, which c_str() supplies.
    SetSlot(frame, "text", RefVar(MakeString(reinterpret_cast<const UniChar*>(text.c_str()))));
    TXVeltContainer source(frame);
    ASSERT_EQ(doc.Import(0, 0, &source, kTXImportAll), 0);
  }
};

TEST_F(TXContainerTest, TheScriptFormFillsADocument) {
  TestDocument doc;
  Fill(doc);
  EXPECT_EQ(doc.Describe(), "hello world|line two | 5:10/0 6:12/1 9:10/0 | 12:5/1/1 8:0/4/0 ");
}

TEST_F(TXContainerTest, AStandardContainerWithTwoValuesHasItsDataFortyBytesAfterItsBase) {
  TXHandleStream stream;
  // Four bytes before the container show that its table starts where the stream stands when the
  // container is constructed, not at the start of the stream.
  stream.WriteBytes("pad!", 4);
  TXLocalContainer container(&stream);
  ASSERT_EQ(container.BeginWrite(), 0);
  ASSERT_EQ(container.AppendNewValue(kTXTextType, 3), 0);
  std::u16string text = u"abc";
  TXTextDescriptor source;
  source.Set(reinterpret_cast<unsigned short*>(text.data()), 3);
  ASSERT_EQ(container.WriteText(&source), 0);
  ASSERT_EQ(container.AppendNewValue(kTXRulerKind, 1), 0);
  auto* ruler = new TXAdvancedRuler;
  unsigned char addReference = 1;
  ASSERT_EQ(container.WriteObject(0, ruler, 3, &addReference), 0);
  TXContainerImportInfo info(kTXImportAll);
  ASSERT_EQ(container.EndWrite(0, &info), 0);
  // The table is a count and three entries of three words, 1 + 3 * 3 = 10 words or 40 bytes, with
  // unused entries zero. The last word of an entry is its size in bytes: 3 characters take 6, and
  // one ruler takes 12, a 4-byte length and an 8-byte address.
  EXPECT_EQ(Words(stream, 4, 10),
            (std::vector<unsigned long>{2, kTXTextType, 0, 6, kTXRulerKind, 1, 12, 0, 0, 0}));
  // The characters, big-endian, from byte 40 after the base.
  unsigned char data[6] = {};
  stream.SetPosition(4 + 40);
  stream.ReadBytes(data, 6);
  // The length 6 is passed because the expected bytes contain zeros, at which a plain C string
  // would end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), std::string("\0a\0b\0c", 6));
  // A fourth value is refused.
  EXPECT_EQ(container.AppendNewValue(kTXRunKind, 0), 0);
  // Text, rulers and the runs just added fill the three entries of the table, so there is no room
  // for this one.
  EXPECT_EQ(container.AppendNewValue(TXCode("more"), 0), kTXErrNotHeld);
  // Read back by a new container at the same base.
  stream.SetPosition(4);
  TXLocalContainer reader(&stream);
  EXPECT_EQ(reader.GetAvailTypes(), kTXImportText | kTXImportRulers);
  ASSERT_EQ(reader.FocusOnValue(kTXRulerKind), 0);
  TXAttrObject* object = nullptr;
  long length = 0;
  // A value that ReadObject would not produce by itself, so the 0 expected below proves that it
  // was set.
  unsigned char owned = 9;
  ASSERT_EQ(reader.ReadObject(0, &object, &length, &owned), 0);
  EXPECT_EQ(object, ruler);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(owned, 0);
  // One reference belongs to the test, from new, and one is held for the stream. The 0 in owned
  // says that the caller got none of its own to free. FreeObjects on the reader drops the stream's
  // reference, and the final Free gives up the test's.
  EXPECT_EQ(ruler->GetCountReferences(), 2);
  reader.FreeObjects();
  EXPECT_EQ(ruler->GetCountReferences(), 1);
  ruler->Free();
}

TEST_F(TXContainerTest, ATableClaimingMoreThanThreeValuesIsRefusedWithoutReadingPastIt) {
  // The smallest count that is too large, and the largest 32-bit one, which would pass a check
  // against 3 if it were taken as signed, being -1.
  for (unsigned long claimed : {4ul, 0xFFFFFFFFul}) {
    TXHandleStream stream;
    PutWord(stream, claimed);
    // Enough words follow for a fourth entry to be read without reaching the end, so the refusal
    // must come from the count and not from a short stream.
    for (int i = 0; i < 20; ++i)
      PutWord(stream, kTXTextType);
    stream.SetPosition(0);
    TXLocalContainer reader(&stream);
    EXPECT_EQ(reader.FocusOnValue(kTXTextType), kTXErrNotHeld);
    // Only the count itself has been read: 4 bytes.
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(reader.GetAvailTypes(), 0);
  }
  // A value whose bytes pass the stream's end is a short read.
  TXHandleStream stream;
  // One text entry claiming 1000 bytes, then six zero words for the two unused entries. That
  // completes the 40-byte table, and no data follows. The claim is caught on focusing, before a
  // character is asked for.
  for (unsigned long word : {1ul, kTXTextType, 0ul, 1000ul, 0ul, 0ul, 0ul, 0ul, 0ul, 0ul})
    PutWord(stream, word);
  stream.SetPosition(0);
  TXLocalContainer reader(&stream);
  EXPECT_EQ(reader.FocusOnValue(kTXTextType), kTXErrShortRead);
}

TEST_F(TXContainerTest, ALocalContainerReadsOnlyReferencesThatALocalContainerHolds) {
  TestDocument doc;
  Fill(doc);
  TXHandleStream stream;
  TXLocalContainer writer(&stream);
  ASSERT_EQ(doc.Export(0, doc.Count(), &writer, kTXImportAll), 0);
  long size = 0;
  stream.GetSize(&size);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  stream.ReadBytes(bytes.data(), size);
  // The same bytes, but with every object address changed, as a stream from elsewhere would be.
  TXHandleStream forged;
  forged.WriteBytes(bytes.data(), size);
  forged.SetPosition(0);
  TXLocalContainer forgedReader(&forged);
  ASSERT_EQ(forgedReader.FocusOnValue(kTXRunKind), 0);
  long runs = 0;
  forgedReader.GetCountObjects(&runs);
  ASSERT_EQ(runs, 3);
  long at = forged.GetPosition();
  // An object entry is a 4-byte length followed by the address, so this lands on the address of
  // the first run. That one is overwritten; the length and the rest of the stream stay genuine.
  forged.SetPosition(at + 4);
  // An address under which nothing was written. The import has to recognise that before following
  // it, since reading through it could crash.
  TXAttrObject* bogus = reinterpret_cast<TXAttrObject*>(0x1234560);
  forged.WriteBytes(&bogus, sizeof bogus);
  TestDocument target;
  target.Import(0, 0, &forgedReader, kTXImportAll);
  std::string before = target.Describe();
  forged.SetPosition(0);
  // A new container is made after rewinding because a container takes its base from the position
  // of the stream at construction.
  TXLocalContainer again(&forged);
  EXPECT_EQ(target.Import(0, 0, &again, kTXImportAll), kTXErrInconsistent);
  EXPECT_EQ(target.Describe(), before);
  // The genuine stream reads back whole, and its references go when it is freed.
  stream.SetPosition(0);
  TXLocalContainer reader(&stream);
  TestDocument copy;
  ASSERT_EQ(copy.Import(0, 0, &reader, kTXImportAll), 0);
  EXPECT_EQ(copy.Describe(), doc.Describe());
  writer.FreeObjects();
  // Freed, the stream's objects are not held any more: reading it again is refused.
  stream.SetPosition(0);
  TXLocalContainer late(&stream);
  TestDocument none;
  // The bytes have not changed since the successful read above; what differs is that the
  // references behind the addresses were given up.
  EXPECT_EQ(none.Import(0, 0, &late, kTXImportAll), kTXErrInconsistent);
}

TEST_F(TXContainerTest, OnlyTextImportedReportsTextAlone) {
  TestDocument doc;
  RefVar frame(Evaluate("{text: \"abc\"}"));
  TXVeltContainer source(frame);
  EXPECT_EQ(source.GetAvailTypes(), kTXImportText);
  TXContainerImportInfo info(0);
  ASSERT_EQ(doc.Import(0, 0, &source, kTXImportAll, &info), 0);
  // All types were asked for, yet info comes back with what the source really had. A caller should
  // go by this value and not by its request.
  EXPECT_EQ(info.types, kTXImportText);
  EXPECT_EQ(info.textCount, 3);
  EXPECT_EQ(doc.Text(), "abc");
}

TEST_F(TXContainerTest, ASingleShapePastedIntoEmptyTextIsOnePlaceholderCharacter) {
  RefVar shape(MakeRectShape(RefVar(Intern("rectangle")), RefVar(MAKEINT(0)), RefVar(MAKEINT(0)),
                             RefVar(MAKEINT(20)), RefVar(MAKEINT(10))));
  RefVar graphics(AllocateFrame());
  SetSlot(graphics, "class", RefVar(Intern("graphics")));
  SetSlot(graphics, "shape", shape);
  TXVeltContainer source(graphics);
  // The frame has no text slot, but text is offered all the same: the placeholder character that
  // the graphics run needs to stand on.
  EXPECT_EQ(source.GetAvailTypes(), kTXImportText | kTXImportRuns);
  TestDocument doc;
  TXContainerImportInfo info(0);
  ASSERT_EQ(doc.Import(0, 0, &source, kTXImportAll, &info), 0);
  EXPECT_EQ(info.types, kTXImportText | kTXImportRuns);
  EXPECT_EQ(info.textCount, 1);
  EXPECT_EQ(doc.Describe(), "@ | 1:G | ");
  // Refs are compared, not contents, so the run must hold the very frame that was pasted.
  EXPECT_EQ(doc.runs.RangeIndexToObject(0)->GetVSObject(), graphics.Get());
  // Into the middle of text: the picture replaces the span.
  TestDocument text;
  Fill(text);
  ASSERT_EQ(text.Import(2, 3, &source, kTXImportAll), 0);
  EXPECT_EQ(text.Text(), "he@ world|line two");
  // Three characters of the first run gave way to one picture: 5 - 3 = 2 are left of it, and 2 + 1
  // + 6 + 9 = 18 is the new length of the text.
  EXPECT_EQ(TestDocument::Ranges(text.runs), "2:10/0 1:G 6:12/1 9:10/0 ");
}

TEST_F(TXContainerTest, TheScriptFormWritesStylesAndRulersAsPairs) {
  TestDocument doc;
  Fill(doc);
  RefVar frame(AllocateFrame());
  TXVeltContainer target(frame);
  // The span stops just before the return, so it cuts the first ruler and leaves out the third run
  // and the second ruler.
  ASSERT_EQ(doc.Export(0, 11, &target, kTXImportAll), 0);
  RefVar styles(Slot(frame, "styles"));
  RefVar rulers(Slot(frame, "rulers"));
  ASSERT_TRUE(IsArray(styles));
  ASSERT_TRUE(IsArray(rulers));
  // Two runs make two pairs, so four slots. The single ruler makes two, with its length cut from
  // 12 to the 11 characters exported.
  EXPECT_EQ(Length(styles), 4);
  EXPECT_EQ(Length(rulers), 2);
  EXPECT_EQ(Int(GetArraySlotRef(styles.Get(), 2)), 6);
  EXPECT_EQ(Int(GetArraySlotRef(rulers.Get(), 0)), 11);
  RefVar text(Slot(frame, "text"));
  ASSERT_TRUE(IsString(text));
  // Length of a string counts bytes: 11 characters of 2 bytes and a terminating zero, which the
  // check after it finds at index 11.
  EXPECT_EQ(Length(text), 2 * 11 + 2);
  EXPECT_EQ(reinterpret_cast<const unsigned short*>(BinaryData(text.Get()))[11], 0);
  // Without styles, viewFont makes one run over the whole text.
  RefVar plain(Evaluate("{text: \"abcd\", viewFont: {family: 'vesk, size: 14, face: 2}}"));
  TXVeltContainer source(plain);
  TestDocument fromFont;
  ASSERT_EQ(fromFont.Import(0, 0, &source, kTXImportAll), 0);
  EXPECT_EQ(fromFont.Describe(), "abcd | 4:14/2 | ");
}

TEST_F(TXContainerTest, AScriptFormWhoseLengthsDoNotFitItsTextIsRefusedBeforeAnythingChanges) {
  // The text has 3 characters. In the first frame the lengths do add up, -1 + 4 = 3, so the sum
  // alone is not enough and a negative length must be refused by itself. The next two exceed the
  // text, with 2 + 2 = 4 and with 4. The others have a wrong type: a string as a length, a symbol
  // for the array, a number for the text.
  const char* frames[] = {
      "{text: \"abc\", styles: [-1, {size: 9}, 4, {size: 9}]}",
      "{text: \"abc\", styles: [2, {size: 9}, 2, {size: 9}]}",
      "{text: \"abc\", rulers: [4, {justification: 'left}]}",
      "{text: \"abc\", styles: [\"3\", {size: 9}]}",
      "{text: \"abc\", styles: 'notAnArray}",
      "{text: 12, viewFont: {size: 9}}",
  };
  for (const char* source : frames) {
    TestDocument doc;
    Fill(doc);
    std::string before = doc.Describe();
    RefVar frame(Evaluate(source));
    EXPECT_EQ(TXCheckScriptForm(frame), kTXErrInconsistent) << source;
    TXVeltContainer container(frame);
    // The same frame is tried through an import over a filled document, to show that the container
    // applies the check before it replaces the span.
    EXPECT_EQ(doc.Import(2, 4, &container, kTXImportAll), kTXErrInconsistent) << source;
    EXPECT_EQ(doc.Describe(), before) << source;
  }
  // The accepted case: 1 + 2 = 3 matches the text, and a ruler frame without any slots is allowed.
  RefVar good(Evaluate("{text: \"abc\", styles: [1, {size: 9}, 2, {size: 9}], rulers: [3, {}]}"));
  EXPECT_EQ(TXCheckScriptForm(good), 0);
}

TEST_F(TXContainerTest, AnImportFailingAtTheTextLeavesTheDocumentAsItWas) {
  TestDocument doc;
  Fill(doc);
  TXHandleStream stream;
  TXLocalContainer writer(&stream);
  ASSERT_EQ(doc.Export(0, 5, &writer, kTXImportAll), 0);
  // The stream is cut inside the characters, which the import reads last.
  long size = 0;
  stream.GetSize(&size);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  stream.ReadBytes(bytes.data(), size);
  TXHandleStream cut;
  // Two bytes are one character, so the last of the five exported is missing while the table still
  // claims all of them.
  cut.WriteBytes(bytes.data(), size - 2);
  cut.SetPosition(0);
  TXLocalContainer reader(&cut);
  TestDocument target;
  Fill(target);
  std::string before = target.Describe();
  TXContainerImportInfo info(0);
  EXPECT_EQ(target.Import(3, 4, &reader, kTXImportAll, &info), kTXErrShortRead);
  // After a failure the info names the parts that were read before it, although none of them
  // reached the document. It must not be taken as a list of what changed.
  EXPECT_EQ(info.types, kTXImportRuns | kTXImportRulers);
  EXPECT_EQ(target.Describe(), before);
  writer.FreeObjects();
  // A script-form destination that fails keeps its slots.
  RefVar frame(Evaluate("{text: \"keep\", styles: nil}"));
  TXVeltContainer destination(frame);
  stream.SetPosition(0);
  cut.SetPosition(0);
  TXLocalContainer stale(&cut);
  TXContainerImportInfo failed(kTXImportAll);
  // This source is bad in two ways, cut text and object references already freed. Which is met
  // first depends on the reading order, so the test asks for an error and not for a particular
  // one.
  EXPECT_NE(destination.Import(&stale, &failed), 0);
  EXPECT_TRUE(IsString(Slot(frame, "text")));
  // "keep" is 4 characters, 4 * 2 + 2 = 10 bytes with its terminating zero.
  EXPECT_EQ(Length(Slot(frame, "text")), 10);
  EXPECT_EQ(Slot(frame, "styles"), NILREF);
}

// The kinds of container a transfer passes through.
enum class Kind { kLocal, kPrivate, kScript };

// Owns one container of a given kind together with the storage behind it, so the transfer test can
// treat all kinds alike. Target must be called and written to before Source, which opens a fresh
// container over the same storage; what is read back therefore comes from the storage and not from
// the state of the writer.
class Holder {
 public:
  explicit Holder(Kind kind) : fKind(kind) {}
  ~Holder() {
    // The stream holds references to the objects written into it, and they have to be released
    // explicitly. This runs before the members are destroyed, and just the local kind has a
    // writer.
    if (fWriter != nullptr) fWriter->FreeObjects();
  }
  // A container to write into.
  TXContainer* Target() {
    switch (fKind) {
      case Kind::kLocal:
        fWriter = std::make_unique<TXLocalContainer>(&fStream);
        return fWriter.get();
      case Kind::kPrivate:
        // An empty span in an empty document, so whatever is imported is inserted.
        fPrivate = std::make_unique<TXPrivateContainer>(0, 0, &fDocument.runs, &fDocument.rulers,
                                                        &fDocument.chars, &fDocument.formatter);
        return fPrivate.get();
      case Kind::kScript:
        fFrame = AllocateFrame();
        fScript = std::make_unique<TXVeltContainer>(fFrame);
        return fScript.get();
    }
    return nullptr;
  }
  // A container to read what was written.
  TXContainer* Source() {
    switch (fKind) {
      case Kind::kLocal:
        fStream.SetPosition(0);
        // The writer stays alive beside the reader. Its references are released in the destructor
        // and not here, as a local container refuses objects that are no longer held.
        fReader = std::make_unique<TXLocalContainer>(&fStream);
        return fReader.get();
      case Kind::kPrivate:
        // The target container was made for a span of length 0, so a new one is needed that covers
        // everything the document now has.
        fPrivate = std::make_unique<TXPrivateContainer>(
            0, fDocument.Count(), &fDocument.runs, &fDocument.rulers, &fDocument.chars, &fDocument.formatter);
        return fPrivate.get();
      case Kind::kScript:
        fScript = std::make_unique<TXVeltContainer>(fFrame);
        return fScript.get();
    }
    return nullptr;
  }

 private:
  Kind fKind;
  // Stream, document and frame are each declared before the containers that work on them, so they
  // are destroyed after those containers.
  TXHandleStream fStream;
  std::unique_ptr<TXLocalContainer> fWriter;
  std::unique_ptr<TXLocalContainer> fReader;
  TestDocument fDocument;
  std::unique_ptr<TXPrivateContainer> fPrivate;
  RefStruct fFrame;
  std::unique_ptr<TXVeltContainer> fScript;
};

TEST_F(TXContainerTest, EveryPairOfContainersCarriesEverySubsetOfTypes) {
  TestDocument source;
  Fill(source);
  const std::string text = source.Text();
  const std::string runs = TestDocument::Ranges(source.runs);
  const std::string rulers = TestDocument::Ranges(source.rulers);
  const Kind kinds[] = {Kind::kLocal, Kind::kPrivate, Kind::kScript};
  const char* names[] = {"local", "private", "script"};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      // The types are bits, so counting up to kTXImportAll goes through their combinations; 0,
      // which would transfer nothing, is left out.
      for (unsigned char types = 1; types <= kTXImportAll; ++types) {
        // A document always has all three parts: a live span takes only whole transfers.
        if (kinds[b] == Kind::kPrivate && types != kTXImportAll) continue;
        SCOPED_TRACE(std::string(names[a]) + " to " + names[b] + " types " + std::to_string(types));
        Holder first(kinds[a]);
        Holder second(kinds[b]);
        // The first container always receives everything. The selection by types is made in the
        // next transfer, which has to leave out parts that its source does offer.
        ASSERT_EQ(source.Export(0, source.Count(), first.Target(), kTXImportAll), 0);
        TXContainerImportInfo info(types);
        ASSERT_EQ(second.Target()->Import(first.Source(), &info), 0);
        EXPECT_EQ(info.types, types);
        TestDocument result;
        TXContainerImportInfo back(0);
        ASSERT_EQ(result.Import(0, 0, second.Source(), kTXImportAll, &back), 0);
        // Everything was asked for here, so a part that slipped into the second container against
        // the selection would show up in back.types.
        EXPECT_EQ(back.types, types);
        EXPECT_EQ(result.Text(), (types & kTXImportText) ? text : "");
        EXPECT_EQ(TestDocument::Ranges(result.runs), (types & kTXImportRuns) ? runs : "");
        // A part that was not selected must be missing altogether, not replaced by a default run
        // or ruler.
        EXPECT_EQ(TestDocument::Ranges(result.rulers), (types & kTXImportRulers) ? rulers : "");
      }
    }
  }
}

}  // namespace tx_container_test
