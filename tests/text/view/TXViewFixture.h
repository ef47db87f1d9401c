// The fixture of the styled-text view's tests: the view test host booted from the build's ROM objects,
// the ROM's first font family registered as 'vesk and made the user's font, and class 108 joined to the
// view builder; the engine's process-wide state is taken down with the object heap.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXView.h"

namespace txview_fixture {

class TXViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterROMFamilyAsVesk();
    Evaluate("vars.userConfiguration.userFont := {family: 'vesk, face: 0, size: 10}");
    RegisterTXViewClass();
  }
  void TearDown() override {
    TXViewDispose();
    TXDisposeRegistries();
    TXDisposeLineBreakTable();
    BootedViewTest::TearDown();
  }

  // A styled-text view at (0, 0)-(width, 200) with more template slots as given.
  TXView* TextView(long width = 200, const std::string& extra = "") {
    std::string source =
        "{viewClass: 108, viewFlags: 1, viewBounds: {left: 0, top: 0, right: " + std::to_string(width) +
        ", bottom: 200}" + extra + "}";
    TView* view = Open(source.c_str());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kTXViewClassID);
    return static_cast<TXView*>(view);
  }

 public:
  static long InsertText(TXView* view, long at, const std::u16string& text) {
    TXReplaceParams params;
    params.Set(reinterpret_cast<unsigned short*>(const_cast<char16_t*>(text.data())),
               static_cast<long>(text.size()));
    params.types = kTXImportText;
    return view->Engine()->ReplaceRange(at, at, &params);
  }

  static std::u16string Chars(TXView* view) {
    std::u16string out;
    TXChars* chars = view->Engine()->GetChars();
    for (long i = 0; i < chars->Count(); ++i)
      out.push_back(static_cast<char16_t>(chars->GetChar(i)));
    return out;
  }

  static std::u16string StringChars(Ref string) {
    std::u16string out;
    if (!IsString(string)) return u"<not a string>";
    const auto* units = reinterpret_cast<const char16_t*>(BinaryData(string));
    for (long i = 0; i < Length(string) / 2 && units[i] != 0; ++i)
      out.push_back(units[i]);
    return out;
  }

  static std::vector<long> LineEnds(TXView* view) {
    std::vector<long> ends;
    TXFormatter* formatter = view->Engine()->Formatter();
    for (long i = 0; i <= formatter->GetLastLineIndex(); ++i)
      ends.push_back(formatter->Lines().GetRangeEnd(i));
    return ends;
  }
};

}  // namespace txview_fixture
