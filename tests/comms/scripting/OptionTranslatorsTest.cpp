// The option frame translators: option frames out as option records (labels, kinds, op codes, service
// frames, data re-laid for the host) and answers back into the frames (results, data by form, 'sid ',
// templates), nested arrays of frames walked in the same order both ways, and the error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/Marshalling.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace option_translators_test {

using Bytes = std::vector<uint8_t>;

class OptionTranslatorsTest : public InterpreterTest {
 protected:
  static Ref Sym(const char* name) { return Intern(name); }
  // The elements are rooted while the array is made.
  static Ref Array(std::initializer_list<RefVar> elements) {
    RefVar array(MakeArray(static_cast<long>(elements.size())));
    long k = 0;
    for (const RefVar& element : elements)
      SetArraySlotRef(array.Get(), k++, element.Get());
    return array.Get();
  }
  static Ref Binary(const Bytes& bytes) {
    RefVar cls(Intern("binary"));
    RefVar binary(AllocateBinary(cls, static_cast<long>(bytes.size())));
    if (!bytes.empty()) std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
    return binary.Get();
  }
  // An option frame; a null type, form or label leaves the slot out.
  static Ref Option(const char* label, const char* type, const char* form = nullptr,
                    const RefVar& data = RefVar()) {
    RefVar frame(AllocateFrame());
    if (label != nullptr) {
      RefVar text(MakeString(label));
      SetSlot(frame, "label", text);
    }
    if (type != nullptr) {
      RefVar symbol(Sym(type));
      SetSlot(frame, "type", symbol);
    }
    if (form != nullptr) {
      RefVar symbol(Sym(form));
      SetSlot(frame, "form", symbol);
    }
    if (data.Get() != NILREF) SetSlot(frame, "data", data);
    return frame.Get();
  }
  static Ref Get(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return GetFrameSlotRef(frame.Get(), tag.Get());
  }

  // Appends the frames' options: the error code.
  long Out(const RefVar& frames) { return fOut.ConvertToOptionArray(frames, &*fOptions, &fDataOut); }
  long In(const RefVar& frames) { return fIn.ConvertFromOptionArray(frames, &*fOptions, &fDataIn); }
  void SetUp() override {
    InterpreterTest::SetUp();
    fOptions.emplace();
    ASSERT_EQ(fOptions->Init(), 0);
  }
  // The array's block goes before the fixture counts the blocks left.
  void TearDown() override {
    fOptions.reset();
    InterpreterTest::TearDown();
  }

  PScriptDataOut fDataOut;
  PScriptDataIn fDataIn;
  POptionDataOut fOut;
  POptionDataIn fIn;
  std::optional<TOptionArray> fOptions;
};

unsigned long HostWord(const TOption* option, size_t offset) {
  unsigned long word;
  std::memcpy(&word, option->Data() + offset, sizeof word);
  return word;
}

TEST_F(OptionTranslatorsTest, ServiceFramesBecomeServiceIdentifiers) {
  // 'sid ' written by the script with one big-endian word, with two, and a service named by its label.
  RefVar mods(Binary({'m', 'o', 'd', 's'}));
  RefVar withPort(Binary({'m', 'o', 'd', 's', 0, 0, 0, 7}));
  RefVar frames(Array({Option("sid ", "service", "binary", mods), Option("mods", "service"),
                       Option("sid ", "service", "binary", withPort)}));
  ASSERT_EQ(Out(frames), 0);
  ASSERT_EQ(fOptions->GetArrayCount(), 3);
  struct Expect {
    unsigned long opCode, service, port;
  };
  const Expect expected[] = {{kOptionOpSet, OptionLabel("mods"), 0},
                             {kOptionOpSetRequired, OptionLabel("mods"), 0},
                             {kOptionOpSet, OptionLabel("mods"), 7}};
  for (long i = 0; i < 3; ++i) {
    const TOption* option = fOptions->OptionAt(i);
    EXPECT_EQ(option->Label(), kServiceIdentifierLabel) << i;
    EXPECT_EQ(option->Kind(), kServiceOption) << i;
    EXPECT_EQ(option->Length(), 16u) << i;
    EXPECT_EQ(option->OpCode(), expected[i].opCode) << i;
    EXPECT_EQ(HostWord(option, 0), expected[i].service) << i;
    EXPECT_EQ(HostWord(option, 8), expected[i].port) << i;
  }
  // A 'sid ' of fewer than four bytes names no service and stays as the script wrote it.
  fOptions->RemoveAllOptions();
  RefVar shortId(Binary({'m', 'o'}));
  RefVar one(Option("sid ", "service", "binary", shortId));
  ASSERT_EQ(Out(one), 0);
  EXPECT_EQ(fOptions->OptionAt(0)->Length(), 2u);
}

TEST_F(OptionTranslatorsTest, LabelsKindsAndOpCodes) {
  struct Case {
    const char* label;
    const char* type;
    Ref opCodeSlot;  // NILREF: no slot
    unsigned long expectedLabel, kind, opCode;
  };
  const Case cases[] = {
      {"ctso", "option", NILREF, OptionLabel("ctso"), kPlainOption, kOptionOpSet},
      {"ctso", "config", MAKEINT(0x300), OptionLabel("ctso"), kConfigOption, kOptionOpGetDefault},
      {"ctso", "address", MAKEINT(0x180), OptionLabel("ctso"), kAddressOption, kOptionOpSet},
      {"ctso", "option", MAKEINT(0x400), OptionLabel("ctso"), kPlainOption, kOptionOpGetCurrent},
      {"ctso", "option", TRUEREF, OptionLabel("ctso"), kPlainOption, kOptionOpSet},
      // Only the first four characters make the label; a shorter one is filled with zeros.
      {"ctsoxyz", "option", NILREF, OptionLabel("ctso"), kPlainOption, kOptionOpSet},
      {"ab", "option", NILREF, 0x61620000, kPlainOption, kOptionOpSet},
      {"", "option", NILREF, 0, kPlainOption, kOptionOpSet},
  };
  for (const Case& c : cases) {
    fOptions->RemoveAllOptions();
    RefVar frame(Option(c.label, c.type));
    if (c.opCodeSlot != NILREF) {
      RefVar opCode(c.opCodeSlot);
      SetSlot(frame, "opCode", opCode);
    }
    ASSERT_EQ(Out(frame), 0) << c.label;
    ASSERT_EQ(fOptions->GetArrayCount(), 1);
    const TOption* option = fOptions->OptionAt(0);
    EXPECT_EQ(option->Label(), c.expectedLabel) << c.label;
    EXPECT_EQ(option->Kind(), c.kind) << c.label;
    EXPECT_EQ(option->OpCode(), c.opCode) << c.label;
    EXPECT_EQ(option->Length(), 0u) << c.label;
    EXPECT_EQ(option->Status(), 0);
  }
}

TEST_F(OptionTranslatorsTest, DataIsConvertedAndReLaidForTheHost) {
  // 'sers' (uubbbbbbbbhh) from 20 device bytes: longs at 0 and 8, bytes at 16, 16-bit fields swapped.
  Bytes sers = {0, 0, 0x25, 0x80, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x34, 0x56, 0x78};
  RefVar sersData(Binary(sers));
  RefVar number(MAKEINT(258));
  RefVar text(MakeString("AB"));
  RefVar frames(
      Array({Option("sers", "option", "binary", sersData), Option("ctso", "option", "number", number),
             Option("wxyz", "option", "string", text)}));
  ASSERT_EQ(Out(frames), 0);
  const TOption* option = fOptions->OptionAt(0);
  ASSERT_EQ(option->Length(), 32u);
  EXPECT_EQ(HostWord(option, 0), 0x2580u);
  EXPECT_EQ(HostWord(option, 8), 0xFFFFFFFEu);
  EXPECT_EQ(Bytes(option->Data() + 16, option->Data() + 24), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  uint16_t half;
  std::memcpy(&half, option->Data() + 24, 2);
  EXPECT_EQ(half, 0x1234);
  std::memcpy(&half, option->Data() + 26, 2);
  EXPECT_EQ(half, 0x5678);
  option = fOptions->OptionAt(1);
  ASSERT_EQ(option->Length(), 8u);
  EXPECT_EQ(HostWord(option, 0), 258u);
  // A label the layouts lack passes in the device's layout.
  option = fOptions->OptionAt(2);
  ASSERT_EQ(option->Length(), 2u);
  EXPECT_EQ(Bytes(option->Data(), option->Data() + 2), (Bytes{'A', 'B'}));
}

TEST_F(OptionTranslatorsTest, MalformedFramesAreRefusedAndEarlierOptionsStay) {
  struct Case {
    const char* what;
    std::function<Ref()> frame;
    long error;
  };
  auto number = [] { return RefVar(MAKEINT(1)); };
  auto empty = [] { return RefVar(MakeString("")); };
  const Case cases[] = {
      {"not a frame", [] { return MAKEINT(3); }, kSCErrBadOption},
      {"no label", [] { return Option(nullptr, "option"); }, kSCErrBadOption},
      {"label not a string",
       [&] {
         RefVar frame(Option(nullptr, "option"));
         SetSlot(frame, "label", number());
         return frame.Get();
       },
       kSCErrBadOption},
      {"type event", [] { return Option("ctso", "event"); }, kSCErrBadOption},
      {"no type", [] { return Option("ctso", nullptr); }, kSCErrBadOption},
      {"form frame", [&] { return Option("ctso", "option", "frame", number()); }, kSCErrBadForm},
      {"form export", [&] { return Option("ctso", "option", "export", number()); }, kSCErrBadForm},
      {"number form of a string", [&] { return Option("ctso", "option", "number", empty()); }, kSCErrBadForm},
      {"empty string", [&] { return Option("ctso", "option", "string", empty()); }, kSCErrNothing},
      {"template without typelist", [] { return Option("ctso", "option", nullptr, RefVar(AllocateFrame())); },
       kSCErrBadTemplate},
  };
  for (const Case& c : cases) {
    fOptions->RemoveAllOptions();
    RefVar bad(c.frame());
    RefVar frames(Array({Option("ctso", "option"), bad, Option("cpcm", "option")}));
    EXPECT_EQ(Out(frames), c.error) << c.what;
    // The option before the bad one stays; none after it is appended.
    ASSERT_EQ(fOptions->GetArrayCount(), 1) << c.what;
    EXPECT_EQ(fOptions->OptionAt(0)->Label(), OptionLabel("ctso"));
  }
  // Through Translate the error is thrown as "evt.ex.translator".
  fOptions->RemoveAllOptions();
  OptionDataParms parms;
  parms.options = &*fOptions;
  parms.frames = Option("ctso", "event");
  parms.translator.sink = &fDataOut;
  long thrown = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { fOut.Translate(&parms, nullptr); })) {
    EXPECT_TRUE(Subexception(caught->name, exTranslator));
    thrown = TranslatorExceptionCode(caught);
  }
  EXPECT_EQ(thrown, kSCErrBadOption);
  EXPECT_EQ(fOut.Translate(nullptr, nullptr), 0);
  EXPECT_EQ(static_cast<Ref>(fIn.Translate(nullptr, nullptr)), NILREF);
}

TEST_F(OptionTranslatorsTest, NestedArraysAreAnsweredInTheOrderTheyWentOut) {
  RefVar a(Option("ctso", "option", "number", RefVar(MAKEINT(1))));
  RefVar b(Option("sbps", "option", "number", RefVar(MAKEINT(2))));
  RefVar c(Option("eter", "option", "number", RefVar(MAKEINT(3))));
  RefVar d(Option("mnpn", "option", "number", RefVar(MAKEINT(4))));
  RefVar innermost(Array({c}));
  RefVar inner(Array({b, innermost}));
  RefVar frames(Array({a, inner, d}));
  ASSERT_EQ(Out(frames), 0);
  ASSERT_EQ(fOptions->GetArrayCount(), 4);
  const unsigned long labels[] = {OptionLabel("ctso"), OptionLabel("sbps"), OptionLabel("eter"),
                                  OptionLabel("mnpn")};
  for (long i = 0; i < 4; ++i) {
    TOption* option = fOptions->OptionAt(i);
    EXPECT_EQ(option->Label(), labels[i]);
    // The tool answers each with its own status and value.
    option->SetStatus(-1 - i);
    unsigned long value = 100 + static_cast<unsigned long>(i);
    std::memcpy(option->Data(), &value, sizeof value);
  }
  ASSERT_EQ(In(frames), 0);
  const RefVar* each[] = {&a, &b, &c, &d};
  for (long i = 0; i < 4; ++i) {
    const RefVar& frame = *each[i];
    EXPECT_EQ(Get(frame, "result"), MAKEINT(-54021 - i)) << i;
    EXPECT_EQ(Get(frame, "data"), MAKEINT(100 + i)) << i;
  }
  // The arrays themselves are left as they were.
  EXPECT_EQ(Length(inner), 2);
  EXPECT_TRUE(IsArray(RefVar(GetArraySlotRef(inner.Get(), 1))));
}

TEST_F(OptionTranslatorsTest, AnswersComeBackByForm) {
  // Status -4 (no tool took it) and status 0.
  RefVar untouched(Option("frid", "option"));
  RefVar answered(Option("ctso", "option", "number", RefVar(MAKEINT(9))));
  RefVar raw(Option("frid", "option", "binary", RefVar(Binary({1, 2, 3, 4, 5, 6}))));
  RefVar bytes(Option("frid", "option", "bytes", RefVar(MAKEINT(7))));
  RefVar text(Option("frid", "option", "string", RefVar(MakeString("hello"))));
  RefVar sid(Option("sid ", "service", "binary", RefVar(Binary({'m', 'o', 'd', 's', 0, 0, 0, 9}))));
  RefVar frames(Array({untouched, answered, raw, bytes, text, sid}));
  ASSERT_EQ(Out(frames), 0);
  ASSERT_EQ(fOptions->GetArrayCount(), 6);
  fOptions->OptionAt(0)->SetStatus(kOptionNotMine);
  unsigned long minusTwo = 0xFFFFFFFEul;
  std::memcpy(fOptions->OptionAt(1)->Data(), &minusTwo, sizeof minusTwo);
  ASSERT_EQ(In(frames), 0);
  EXPECT_EQ(Get(untouched, "result"), MAKEINT(-54024));
  // A frame without data and with the template form gets its result and no data.
  EXPECT_EQ(Get(untouched, "data"), NILREF);
  EXPECT_EQ(Get(answered, "result"), NILREF);
  // The host word goes back to four device bytes FF FF FF FE: the number -2.
  EXPECT_EQ(Get(answered, "data"), MAKEINT(-2));
  RefVar back(Get(raw, "data"));
  ASSERT_TRUE(IsBinary(back));
  ASSERT_EQ(Length(back), 6);
  EXPECT_EQ(std::memcmp(BinaryData(back.Get()), "\x01\x02\x03\x04\x05\x06", 6), 0);
  RefVar cls(ClassOf(back));
  RefVar binaryClass(Sym("binary"));
  EXPECT_TRUE(EQRef(cls.Get(), binaryClass.Get()));
  RefVar array(Get(bytes, "data"));
  ASSERT_TRUE(IsArray(array));
  ASSERT_EQ(Length(array), 1);
  EXPECT_EQ(GetArraySlotRef(array.Get(), 0), MAKEINT(7));
  RefVar string(Get(text, "data"));
  ASSERT_TRUE(IsString(string));
  EXPECT_EQ(Length(string), 12);  // five characters and the terminator
  // A 'sid ' comes back as its two big-endian words.
  RefVar words(Get(sid, "data"));
  ASSERT_TRUE(IsBinary(words));
  ASSERT_EQ(Length(words), 8);
  EXPECT_EQ(std::memcmp(BinaryData(words.Get()), "mods\0\0\0\x09", 8), 0);
}

TEST_F(OptionTranslatorsTest, AnswerErrorsStopTheWalk) {
  RefVar first(Option("frid", "option", "string", RefVar(MakeString("ab"))));
  RefVar second(Option("frid", "option", "string", RefVar(MakeString("cd"))));
  RefVar third(Option("frid", "option", "string", RefVar(MakeString("ef"))));
  RefVar frames(Array({first, second, third}));
  ASSERT_EQ(Out(frames), 0);
  for (long i = 0; i < 3; ++i)
    fOptions->OptionAt(i)->SetStatus(-1);
  // The second frame's form becomes one options cannot have.
  RefVar frameForm(Sym("frame"));
  SetSlot(second, "form", frameForm);
  EXPECT_EQ(In(frames), kSCErrBadForm);
  EXPECT_EQ(Get(first, "result"), MAKEINT(-54021));
  EXPECT_EQ(Get(second, "result"), MAKEINT(-54021));
  EXPECT_EQ(Get(third, "result"), NILREF);
  // A number form answered with fewer than four bytes is an error and leaves `data` NIL.
  RefVar numberForm(Sym("number"));
  SetSlot(second, "form", numberForm);
  EXPECT_EQ(In(frames), kSCErrBadForm);
  EXPECT_EQ(Get(second, "data"), NILREF);
  // A single frame takes the first option; no options, no answer.
  RefVar stringForm(Sym("string"));
  SetSlot(second, "form", stringForm);
  EXPECT_EQ(In(second), 0);
  RefVar string(Get(second, "data"));
  ASSERT_TRUE(IsString(string));
  EXPECT_EQ(static_cast<char>(reinterpret_cast<const UniChar*>(BinaryData(string.Get()))[0]), 'a');
  EXPECT_EQ(fIn.ConvertFromOptionArray(frames, nullptr, &fDataIn), 0);
}

TEST_F(OptionTranslatorsTest, TemplatesAnswerThroughTheFramesOwnTypelist) {
  // A structure of a long and a byte: out through the template, back into a new template frame.
  RefVar typelist(Array({MAKEINT(kMarshalStructure), MAKEINT(1), MAKEINT(4)}));
  RefVar arglist(Array({MAKEINT(66051), MAKEINT(7)}));
  RefVar templ(AllocateFrame());
  SetSlot(templ, "typelist", typelist);
  SetSlot(templ, "arglist", arglist);
  RefVar frame(Option("frid", "option", nullptr, templ));
  ASSERT_EQ(Out(frame), 0);
  TOption* option = fOptions->OptionAt(0);
  ASSERT_GE(option->Length(), 5u);
  EXPECT_EQ(Bytes(option->Data(), option->Data() + 5), (Bytes{0, 1, 2, 3, 7}));
  option->Data()[4] = 9;
  ASSERT_EQ(In(frame), 0);
  RefVar back(Get(frame, "data"));
  ASSERT_TRUE(IsFrame(back));
  EXPECT_NE(back.Get(), templ.Get());
  EXPECT_EQ(Get(back, "typelist"), typelist.Get());
  RefVar args(Get(back, "arglist"));
  ASSERT_TRUE(IsArray(args));
  ASSERT_EQ(Length(args), 2);
  EXPECT_EQ(GetArraySlotRef(args.Get(), 0), MAKEINT(66051));
  EXPECT_EQ(GetArraySlotRef(args.Get(), 1), MAKEINT(9));
  // A template without a typelist cannot be read into, and stays.
  RefVar bare(AllocateFrame());
  SetSlot(frame, "data", bare);
  EXPECT_EQ(In(frame), kSCErrBadTemplate);
  EXPECT_EQ(Get(frame, "data"), bare.Get());
}

}  // namespace option_translators_test
