// What the font tests share: a fixture with the interpreter's globals, a current port, a `fonts`
// registry and the ROM's font constants, which takes every open font and cached face down before the
// heap goes; and the converted strike fonts read into binaries.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/HostFonts.h"
#include "objects/ROMConstants.h"
#include "tests/interpreter/InterpreterTestSupport.h"

// Appended in place: GCC 12 takes the moved temporary of `a + "/" + b` for an overrun of the first
// string's small buffer once inlined into a larger translation unit.
inline std::string StrikeFontPath(const std::string& name) {
  std::string path(VELTOR_STRIKE_FONTS);
  path += '/';
  path += name;
  return path;
}

inline std::vector<uint8_t> ReadFontFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FontTest : public InterpreterTest {
 protected:
  static constexpr long kFontHeapSize = 6 * 1024 * 1024;

  void SetUp() override {
    InitGraf();
    // InterpreterTest's set-up over a heap large enough for several whole font files.
    ObjectHeapTest::SetUp();
    RemakeHeap(kFontHeapSize);
    InitFunctions();
    InitICache();
    gVarFrame = AllocateFrame();
    AddGCRoot(gVarFrame);
    gInterpreter = new TInterpreter;
    OpenPort(&fPort);
    RefVar globals(gVarFrame);
    RefVar fonts(AllocateFrame());
    SetSlot(globals, "fonts", fonts);
    for (Ref* constant : {&Rcanonicalfontspec, &Rromfontlist, &Rsystemfont}) {
      *constant = NILREF;
      AddGCRoot(*constant);
    }
  }
  void TearDown() override {
    SetHostFontProvider(nullptr);
    RemoveHostFontFamilies();
    FlushFontCache();
    gInkOpenFont = nullptr;
    gInkFontParms = nullptr;
    gInkSetFontParms = nullptr;
    gFontColorPattern = nullptr;
    Rcanonicalfontspec = Rromfontlist = Rsystemfont = NILREF;
    ClosePort(&fPort);
    SetPort(nullptr);
    InterpreterTest::TearDown();
  }

  static Ref FontBinary(const std::vector<uint8_t>& bytes) {
    RefVar cls(Intern("binary"));
    return ToObject(cls, bytes.data(), static_cast<long>(bytes.size()));
  }
  static Ref FontBinary(const std::string& name) { return FontBinary(ReadFontFile(StrikeFontPath(name))); }

  // A family object {plainData, boldData, italicData, boldItalicData, encoding, name}; a null file
  // name leaves that variant out.
  static Ref MakeFamily(const char* plain, const char* bold = nullptr, const char* italic = nullptr,
                        const char* boldItalic = nullptr, long encoding = 3) {
    RefVar family(AllocateFrame());
    const char* files[] = {plain, bold, italic, boldItalic};
    const char* slots[] = {"plainData", "boldData", "italicData", "boldItalicData"};
    for (int k = 0; k < 4; ++k) {
      if (files[k] == nullptr) continue;
      RefVar data(FontBinary(std::string(files[k])));
      SetSlot(family, slots[k], data);
    }
    SetSlot(family, "encoding", MAKEINT(encoding));
    return family.Get();
  }

  // Registers the family in `fonts` under the symbol.
  static void Register(const char* symbol, const RefVar& family) {
    RefVar globals(gVarFrame);
    RefVar tag(Intern("fonts"));
    RefVar fonts(GetFrameSlotRef(globals.Get(), tag.Get()));
    SetSlot(fonts, symbol, family);
  }

  // Makes the family the system family ('system in the registry, named by `systemfont`).
  static void MakeSystemFamily(const RefVar& family) {
    Register("system", family);
    Rsystemfont = Intern("system");
  }

  GrafPort fPort;
};

// A font test that keeps one open record, closed before the next open and at the end.
class OpenFontTest : public FontTest {
 protected:
  // Opens a style of the family at the size (points) and face.
  long Open(const RefVar& family, long points, long face = 0, Fixed h = kFixedOne, Fixed v = kFixedOne) {
    StyleRecord style;
    MakeSimpleStyle(&style, family, static_cast<Fixed>(points << 16), face);
    Close();
    long result = OpenFont(&fPort.portBits, &style, h, v, &fInfo);
    fOpen = result != kFontOpenFailed;
    return result;
  }
  void Close() {
    if (fOpen) CloseFont(&fInfo);
    fOpen = false;
  }
  void TearDown() override {
    Close();
    FontTest::TearDown();
  }

  FontEngineInfo fInfo{};
  bool fOpen = false;
};
