// The script data translators and the data forms: form codes by context, every form out and in with its
// edge cases, arrays summed element by element, the prefix, the error codes thrown as
// "evt.ex.translator", strings swapped back after their bytes were copied, and the translators made by
// name through the class registry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "interpreter/Marshalling.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace script_data_translators_test {

using Bytes = std::vector<uint8_t>;

class ScriptDataTranslatorsTest : public InterpreterTest {
 protected:
  static Ref Array(std::initializer_list<Ref> elements) {
    RefVar array(MakeArray(static_cast<long>(elements.size())));
    long k = 0;
    for (Ref element : elements)
      SetArraySlotRef(array.Get(), k++, element);
    return array.Get();
  }
  static Ref Sym(const char* name) { return Intern(name); }

  // Runs the output translator: the bytes it made, or the error code it threw in *error.
  Bytes Out(const RefVar& data, long form, long* error, long prefix = 0, bool useHandle = false,
            long encoding = 1) {
    ScriptDataOutParms parms;
    parms.data = data;
    parms.form = form;
    parms.encoding = encoding;
    parms.useHandle = useHandle ? 1 : 0;
    parms.prefix = prefix;
    *error = 0;
    Bytes bytes;
    intptr_t result = 0;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { result = fOut.Translate(&parms, nullptr); })) {
      EXPECT_TRUE(Subexception(caught->name, exTranslator)) << caught->name;
      *error = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      return bytes;
    }
    if (result == 0) return bytes;
    if (useHandle) {
      auto handle = reinterpret_cast<Handle>(result);
      Size size = GetHandleSize(handle);
      Ptr p = HLock(handle);
      bytes.assign(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
      HUnlock(handle);
      DisposHandle(handle);
    } else {
      auto block = reinterpret_cast<Ptr>(result);
      Size size = GetPtrSize(block);
      bytes.assign(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + size);
      DisposPtr(block);
    }
    return bytes;
  }

  // Runs the input translator: the value, or NIL with the thrown code in *error.
  Ref In(const Bytes& bytes, long form, long* error, const RefVar& typelist = RefVar()) {
    ScriptDataInParms parms;
    parms.data = bytes.data();
    parms.length = static_cast<long>(bytes.size());
    parms.form = form;
    parms.encoding = 1;
    parms.typelist = typelist;
    *error = 0;
    Ref result = NILREF;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { result = static_cast<Ref>(fIn.Translate(&parms, nullptr)); })) {
      EXPECT_TRUE(Subexception(caught->name, exTranslator)) << caught->name;
      *error = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      return NILREF;
    }
    return result;
  }

  PScriptDataOut fOut;
  PScriptDataIn fIn;
};

TEST_F(ScriptDataTranslatorsTest, FormCodesByContext) {
  struct Case {
    const char* name;  // null: NIL
    long option, input, output, negative;
  };
  const Case cases[] = {
      {nullptr, 8, 3, 1, 0},  {"raw", 6, 6, 6, 6},    {"binary", 6, 6, 6, 6}, {"template", 8, 8, 8, 8},
      {"string", 3, 3, 3, 3}, {"number", 4, 4, 4, 4}, {"export", 0, 0, 1, 0}, {"frame", 0, 7, 7, 7},
      {"bytes", 5, 5, 5, 5},  {"char", 2, 2, 2, 2},   {"other", 0, 0, 0, 0},  {"STRING", 3, 3, 3, 3},
  };
  for (const Case& c : cases) {
    RefVar form(c.name == nullptr ? NILREF : Sym(c.name));
    EXPECT_EQ(GetDataForm(form, 0), c.option) << (c.name ? c.name : "nil");
    EXPECT_EQ(GetDataForm(form, 1), c.input) << (c.name ? c.name : "nil");
    EXPECT_EQ(GetDataForm(form, 2), c.output) << (c.name ? c.name : "nil");
    EXPECT_EQ(GetDataForm(form, -1), c.negative) << (c.name ? c.name : "nil");
  }
  // A form given as a string, or as any other value, is no form.
  RefVar text(MakeString("string"));
  RefVar number(MAKEINT(3));
  for (long context = 0; context <= 2; ++context) {
    EXPECT_EQ(GetDataForm(text, context), kFormInvalid);
    EXPECT_EQ(GetDataForm(number, context), kFormInvalid);
  }
}

TEST_F(ScriptDataTranslatorsTest, OutputByteForByte) {
  RefVar abc(MakeString("ABC"));
  struct Case {
    Ref value;
    long form;
    Bytes bytes;
  };
  const Case cases[] = {
      {abc.Get(), kFormString, {0x41, 0x42, 0x43}},
      {abc.Get(), kFormDefault, {0x41, 0x42, 0x43}},
      // In the binary form a string's UTF-16 data goes out whole, big-endian, terminator included.
      {abc.Get(), kFormBinary, {0, 0x41, 0, 0x42, 0, 0x43, 0, 0}},
      {MAKEINT(258), kFormNumber, {0, 0, 1, 2}},
      {MAKEINT(-2), kFormNumber, {0xFF, 0xFF, 0xFF, 0xFE}},
      {MAKEINT(258), kFormBytes, {2}},
      {MAKEINT(258), kFormDefault, {2}},
      {MAKECHAR('Z'), kFormChar, {0x5A}},
      {MAKECHAR('Z'), kFormDefault, {0x5A}},
      {Array({MAKEINT(1), MAKEINT(2), MAKEINT(300)}), kFormBytes, {1, 2, 0x2C}},
      {Array({MAKEINT(1), MAKEINT(-1)}), kFormNumber, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    RefVar value(c.value);
    long error = 0;
    EXPECT_EQ(Out(value, c.form, &error), c.bytes) << "form " << c.form;
    EXPECT_EQ(error, 0);
    // A handle holds the same bytes as a pointer block.
    EXPECT_EQ(Out(value, c.form, &error, 0, true), c.bytes) << "form " << c.form;
  }
  // The string's own data is back in the heap's order after its bytes were copied.
  EXPECT_EQ(GetCString(abc)[0], u'A');
}

TEST_F(ScriptDataTranslatorsTest, OutputOfARawBinaryAndWithAPrefix) {
  const uint8_t raw[] = {9, 8, 7, 6, 5};
  RefVar binaryClass(Sym("binary"));
  RefVar binary(ToObject(binaryClass, raw, 5));
  long error = 0;
  EXPECT_EQ(Out(binary, kFormBinary, &error), Bytes(raw, raw + 5));
  EXPECT_EQ(Out(binary, kFormDefault, &error), Bytes(raw, raw + 5));
  RefVar number(MAKEINT(258));
  Bytes prefixed = Out(number, kFormNumber, &error, 24);
  ASSERT_EQ(prefixed.size(), 28u);
  EXPECT_EQ(Bytes(prefixed.begin(), prefixed.begin() + 24), Bytes(24, 0));
  EXPECT_EQ(Bytes(prefixed.begin() + 24, prefixed.end()), (Bytes{0, 0, 1, 2}));
}

TEST_F(ScriptDataTranslatorsTest, OutputErrors) {
  RefVar empty(MakeString(""));
  RefVar text(MakeString("12"));
  RefVar frame(AllocateFrame());
  struct Case {
    Ref value;
    long form;
    long error;
  };
  const Case cases[] = {
      {empty.Get(), kFormString, kSCErrNothing},
      {empty.Get(), kFormDefault, kSCErrNothing},
      {MAKECHAR(0), kFormChar, kSCErrNothing},
      {text.Get(), kFormNumber, kSCErrBadForm},
      {MAKEINT(1), kFormString, kSCErrBadForm},
      {frame.Get(), kFormDefault, kSCErrBadForm},
      {frame.Get(), kFormBinary, kSCErrBadForm},
      {frame.Get(), kFormFrame, kSCErrBadForm},
      {MAKEINT(1), kFormFrame, kSCErrBadForm},
      {MAKEINT(1), kFormInvalid, kSCErrBadForm},
      {frame.Get(), kFormTemplate, kSCErrBadTemplate},
      {MAKEINT(1), kFormTemplate, kSCErrBadTemplate},
      // One bad element fails the whole array.
      {Array({MAKEINT(1), text.Get()}), kFormBytes, kSCErrBadForm},
  };
  for (const Case& c : cases) {
    RefVar value(c.value);
    long error = 0;
    EXPECT_TRUE(Out(value, c.form, &error).empty());
    EXPECT_EQ(error, c.error) << "form " << c.form;
  }
  // NIL data and a NIL record give no block.
  long error = 0;
  EXPECT_TRUE(Out(RefVar(), kFormString, &error).empty());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(fOut.Translate(nullptr, nullptr), 0);
  EXPECT_EQ(static_cast<Ref>(fIn.Translate(nullptr, nullptr)), NILREF);
}

TEST_F(ScriptDataTranslatorsTest, InputByForm) {
  long error = 0;
  EXPECT_EQ(In({0xFF, 0xFF, 0xFF, 0xFE}, kFormNumber, &error), MAKEINT(-2));
  EXPECT_EQ(In({0x7F, 0xFF, 0xFF, 0xFF}, kFormNumber, &error), MAKEINT(-1));
  EXPECT_EQ(In({0, 0, 1, 2, 9}, kFormNumber, &error), MAKEINT(258));
  EXPECT_EQ(In({}, kFormChar, &error), MAKECHAR(0));
  EXPECT_EQ(In({0x41, 0x42}, kFormChar, &error), MAKECHAR('A'));
  EXPECT_EQ(error, 0);

  RefVar text(In({0x48, 0x69}, kFormString, &error));
  ASSERT_TRUE(IsString(text));
  EXPECT_EQ(Length(text), 6);
  EXPECT_EQ(GetCString(text)[1], u'i');

  RefVar bytes(In({0, 0x80, 0xFF}, kFormBytes, &error));
  ASSERT_TRUE(IsArray(bytes));
  ASSERT_EQ(Length(bytes), 3);
  EXPECT_EQ(GetArraySlotRef(bytes.Get(), 1), MAKEINT(0x80));
  EXPECT_EQ(GetArraySlotRef(bytes.Get(), 2), MAKEINT(0xFF));

  RefVar binary(In({1, 2, 3}, kFormBinary, &error));
  ASSERT_TRUE(IsBinary(binary));
  EXPECT_EQ(Length(binary), 3);
  RefVar binaryClass(Sym("binary"));
  RefVar binaryOwnClass(ClassOf(binary));
  EXPECT_TRUE(EQRef(binaryOwnClass.Get(), binaryClass.Get()));
  EXPECT_EQ(std::memcmp(BinaryData(binary.Get()), "\1\2\3", 3), 0);
}

TEST_F(ScriptDataTranslatorsTest, InputErrors) {
  struct Case {
    Bytes bytes;
    long form;
    long error;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, kFormDefault, kSCErrBadForm},
      {{1, 2, 3, 4}, kFormFrame, kSCErrBadForm},
      {{1, 2, 3, 4}, kFormInvalid, kSCErrBadForm},
      {{1, 2, 3, 4}, 99, kSCErrBadForm},
      // Fewer than four bytes are no number: nothing past them is read.
      {{1, 2, 3}, kFormNumber, kSCErrBadForm},
      {{}, kFormNumber, kSCErrBadForm},
  };
  for (const Case& c : cases) {
    long error = 0;
    EXPECT_EQ(In(c.bytes, c.form, &error), NILREF);
    EXPECT_EQ(error, c.error) << "form " << c.form;
  }
  // ParseInput answers the error instead of throwing it.
  long error = 0;
  EXPECT_EQ(fIn.ParseInput(kFormDefault, 1, 0, nullptr, RefVar(), &error), NILREF);
  EXPECT_EQ(error, kSCErrBadForm);
}

TEST_F(ScriptDataTranslatorsTest, TemplatesBothWays) {
  // A structure of a long and a byte.
  RefVar typelist(Array({MAKEINT(kMarshalStructure), MAKEINT(1), MAKEINT(4)}));
  RefVar arglist(Array({MAKEINT(66051), MAKEINT(7)}));
  RefVar proto(AllocateFrame());
  SetSlot(proto, "typelist", typelist);
  RefVar value(AllocateFrame());
  SetSlot(value, "arglist", arglist);
  SetSlot(value, "_proto", proto);  // the typelist is inherited
  long error = 0;
  Bytes bytes = Out(value, kFormTemplate, &error);
  ASSERT_EQ(error, 0);
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0, 1, 2, 3, 7}));

  RefVar back(In(bytes, kFormTemplate, &error, typelist));
  ASSERT_EQ(error, 0);
  ASSERT_TRUE(IsFrame(back));
  RefVar typeName(Sym("typelist"));
  RefVar argName(Sym("arglist"));
  EXPECT_EQ(GetFrameSlotRef(back.Get(), typeName.Get()), typelist.Get());
  RefVar args(GetFrameSlotRef(back.Get(), argName.Get()));
  ASSERT_TRUE(IsArray(args));
  RefVar argsClass(ClassOf(args));
  RefVar arrayClass(Sym("Array"));
  EXPECT_TRUE(EQRef(argsClass.Get(), arrayClass.Get()));
  ASSERT_EQ(Length(args), 2);
  EXPECT_EQ(GetArraySlotRef(args.Get(), 0), MAKEINT(66051));
  EXPECT_EQ(GetArraySlotRef(args.Get(), 1), MAKEINT(7));

  // Bytes that end before the structure does give the marshalling's error, never a read past them.
  Bytes shortBytes(bytes.begin(), bytes.begin() + 2);
  EXPECT_EQ(In(shortBytes, kFormTemplate, &error, typelist), NILREF);
  EXPECT_EQ(error, kMarshalErrBufferTooSmall);
  // A template whose typelist is no array.
  RefVar bad(AllocateFrame());
  SetSlot(bad, "arglist", arglist);
  RefVar notArray(MAKEINT(3));
  SetSlot(bad, "typelist", notArray);
  EXPECT_TRUE(Out(bad, kFormTemplate, &error).empty());
  EXPECT_EQ(error, kSCErrBadTemplate);
}

TEST(ScriptDataTranslatorsByName, RegisteredOnlyWhenTheRegistryRuns) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    InitTranslators();  // no registry yet: nothing happens
    EXPECT_EQ(PFrameSink::New("PScriptDataOut"), nullptr);
    StartupProtocolRegistry();
    EXPECT_EQ(PFrameSink::New("PScriptDataOut"), nullptr);
    InitTranslators();
    PFrameSink* sink = PFrameSink::New("PScriptDataOut");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->ClassInfo(), &PScriptDataOut::kClassInfo);
    EXPECT_EQ(sink->Translate(nullptr, nullptr), 0);
    sink->Delete();
    PFrameSource* source = PFrameSource::New("PScriptDataIn");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ClassInfo(), &PScriptDataIn::kClassInfo);
    source->Delete();
    // A name under the other interface, or an unknown one, makes nothing.
    EXPECT_EQ(PFrameSink::New("PScriptDataIn"), nullptr);
    EXPECT_EQ(PFrameSource::New("PNoSuchTranslator"), nullptr);
    EXPECT_STREQ(PScriptDataOut::kClassInfo.Signature(), "");
  }})));
}

}  // namespace script_data_translators_test
