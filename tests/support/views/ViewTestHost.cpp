// The view test host: start-up and shut-down of the object system, graphics, the host screen and the
// view system around each test, and the host's natives for scripts.
#include "tests/support/views/ViewTestHost.h"

#include <cstdarg>
#include <cstdio>

#include "compiler/CompilerEntry.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"

namespace {

// CloseView(frame): removes the frame's view, as the view functions for scripts will.
Ref FCloseView(const RefVar&, const RefVar& frame) {
  if (TView* view = GetView(frame)) view->RemoveView();
  return NILREF;
}

void DefineNative(const char* name, void* function, long numArgs) {
  RefVar native(MakeCFunction(function, numArgs, nullptr));
  RefVar frame(gFunctionFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, native);
}

// The graphics' spare region outlives a test; the fixture counts the blocks in use around it.
void FlushCachedRegion() {
  DisposeRgn(gCachedRgn);
  gCachedRgn = nullptr;
}

RgnHandle gDirtyUnion = nullptr;

}  // namespace

long TViewTestOutput::Print(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  text += buffer;
  return n;
}

std::string RectText(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

void ViewTest::SetUp() {
  // Graphics' start-up makes the standard patterns, which live as long as the process: before the
  // object-system fixture counts the blocks in use.
  InitGraf();
  FlushCachedRegion();
  ObjectSystemTest::SetUp();
  gObjectHeapSize = 2 * 1024 * 1024;
  gParseStringHook = ParseString;
#ifdef VELTOR_ROMSRC_OBJECTS_FILE
  if (Booted()) {
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
  }
#endif
  InitObjects();
  AddGCRoot(fTemplates);
  fTemplates = MakeArray(0);
  gREPout = &fOutput;
  DefineNative("CloseView", reinterpret_cast<void*>(FCloseView), 1);
  OpenPort(&fPort);
  fScreen = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
  fScreen->Configure(kScreenWidth, kScreenHeight, 1, 72);
  InitScreen(fScreen);
  gVeltIsAliveAndWell = true;  // the root view draws no splash screen
  InitViewSystem();
  RegisterApplicationNatives();
  InstallHostNatives();
}

void BootedViewTest::SetUp() {
  ViewTest::SetUp();
  RefVar globals(gVarFrame);
  SetSlot(globals, "vars", globals);
  Evaluate("vars.userConfiguration := {}; vars.trace := []");
}

RgnHandle ViewTest::DirtyRegion() {
  if (gDirtyUnion == nullptr) gDirtyUnion = NewRgn();
  SetEmptyRgn(gDirtyUnion);
  for (long k = 0; k < kDirtyAreaCount; ++k)
    UnionRgn(gDirtyUnion, gRootView->dirtyAreas[k].region, gDirtyUnion);
  return gDirtyUnion;
}

void ViewTest::ClearDirty() {
  for (long k = 0; k < kDirtyAreaCount; ++k) {
    gRootView->dirtyAreas[k].owner = nullptr;
    SetEmptyRgn(gRootView->dirtyAreas[k].region);
  }
}

void ViewTest::TearDown() {
  ShutDownViewSystem();
  gViewHooks = TViewHooks{};
  gVeltIsAliveAndWell = false;
  ForgetArcRegions();  // rounded shapes keep their regions in a cache
  FlushFontCache();    // the font cache holds handles of this object heap
  DisposeRgn(gDirtyUnion);
  gDirtyUnion = nullptr;
  DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
  gfxGlobals.screenBits.baseAddr = nullptr;
  gTheScreen = nullptr;
  static_cast<TScreenDriver*>(fScreen)->Delete();
  ClosePort(&fPort);
  SetPort(nullptr);
  RemoveGCRoot(fTemplates);
  fTemplates = NILREF;
  gParseStringHook = nullptr;
  FlushCachedRegion();
  ObjectSystemTest::TearDown();
}

Ref ViewTest::Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

Ref ViewTest::Template(const char* source) {
  RefVar value(Evaluate(source));
  RefVar all(fTemplates);
  AddArraySlot(all, value);
  return value.Get();
}

TView* ViewTest::Open(const char* source, TView* parent) {
  RefVar viewTemplate(Template(source));
  RefVar context(TView::BuildContext(viewTemplate, true));
  return TView::BuildView(parent != nullptr ? parent : gRootView, context);
}

Ref ViewTest::Slot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetVariable(frame, tag, nullptr, false);
}

Ref ViewTest::Slot(TView* view, const char* name) {
  RefVar context(view->context.Get());
  return Slot(context, name);
}

void ViewTest::SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

Ref ViewTest::Global(const char* name) {
  RefVar vars(gVarFrame);
  RefVar tag(Intern(name));
  return GetFrameSlotRef(vars, tag);
}

void RegisterROMFamilyAsVesk() {
  RefVar list(GetROMFontList());
  ASSERT_TRUE(IsArray(list) && Length(list) > 0);
  RefVar globals(gVarFrame);
  RefVar tag(Intern("fonts"));
  RefVar fonts(GetFrameSlotRef(globals.Get(), tag.Get()));
  if (!IsFrame(fonts)) {
    fonts = AllocateFrame();
    SetFrameSlot(globals, tag, fonts);
  }
  SetFrameSlot(fonts, RefVar(Intern("vesk")), RefVar(GetArraySlotRef(list, 0)));
}
