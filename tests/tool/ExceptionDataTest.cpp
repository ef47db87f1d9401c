// Readers of an exception's data: each decides what the data is by the name, tested in the order in
// which the script's `Throw` decided what to store. A name under both "evt.ex.msg" and "type.ref"
// carries an object, which no reader may take for text; one under both "evt.ex.outofmem" and
// "type.ref" carries an object, whose address is no error number.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/BaseErrors.h"
#include "interpreter/ControlNatives.h"
#include "tests/tool/ToolTestSupport.h"

namespace {

class ExceptionDataTest : public ToolTest {};

const char* KindName(EExceptionData kind) {
  switch (kind) {
    case EExceptionData::kRefStruct:
      return "object";
    case EExceptionData::kMessage:
      return "text";
    case EExceptionData::kWord:
      return "word";
  }
  return "?";
}


TEST_F(ExceptionDataTest, EveryReaderReadsTheDataAsTheThrowStoredIt) {
  struct SCase {
    const char* name;
    std::function<Ref()> data;
    const char* kind;     // `ExceptionDataKind`
    const char* message;  // `ExceptionMessage`, or null
    long error;           // `GetExceptionErr`, 0 where it is the text's address
    std::string report;   // the read-eval-print loop's report
    const char* slot;     // the slot of the frame that script handlers see
  };
  auto errorFrame = [](long code) { return [code] { return MakeFrame({{"errorCode", MAKEINT(code)}}); }; };
  std::vector<SCase> cases = {
      {"evt.ex.msg", [] { return MakeString("hello"); }, "text", "hello", 0, "    !!! Exception: hello\n",
       "message"},
      {"evt.ex.msg;type.ref.frame", errorFrame(-48001), "object", nullptr, -48001,
       "    !!! Exception: evt.ex.msg;type.ref.frame {errorCode: -48001}\n", "data"},
      {"evt.ex.fr;type.ref.x;evt.ex.msg", [] { return MakeString("x"); }, "object", nullptr,
       kErrNoErrorNumber, "    !!! Exception: evt.ex.fr;type.ref.x;evt.ex.msg \"x\"\n", "data"},
      {"evt.ex.outofmem;type.ref.frame", errorFrame(-48002), "object", nullptr, -48002,
       "    !!! Exception: evt.ex.outofmem;type.ref.frame {errorCode: -48002}\n", "data"},
      {"evt.ex.fr", [] { return MAKEINT(-48200); }, "word", nullptr, kErrNoErrorNumber,
       "    !!! Exception: evt.ex.fr (-48200)\n", "error"},
  };
  for (const SCase& c : cases) {
    RefVar name(Intern(c.name));
    RefVar data(c.data());
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { FThrow(RefVar(NILREF), name, data); });
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_STREQ(e->name, c.name);
    EXPECT_STREQ(KindName(ExceptionDataKind(e->name)), c.kind) << c.name;
    const char* message = ExceptionMessage(e);
    if (c.message == nullptr) {
      EXPECT_EQ(message, nullptr) << c.name;
    } else {
      EXPECT_STREQ(message, c.message) << c.name;
    }
    if (c.error != 0) {
      EXPECT_EQ(GetExceptionErr(e), c.error) << c.name;
    }
    Output();
    gREPout->ExceptionNotify(e);
    EXPECT_EQ(Output(), c.report) << c.name;
    RefVar frame(gInterpreter->TranslateException(e));
    RefVar slot(Intern(c.slot));
    EXPECT_TRUE(FrameHasSlotRef(frame, slot)) << c.name;
    if (std::string(c.kind) == "object") {
      EXPECT_EQ(GetFrameSlotRef(frame, slot), data.Get()) << c.name;
    }
  }
}

}  // namespace
