// The notebook application and the error notification. The toolbox start runs in a fixed order (the
// display parameters before the orientation, the splash screen before the boot sound, ink before
// recognition) because each step reads what the one before it set up.
#include "system/world/Notebook.h"

#include <cstdio>

#include "base/FixedMath.h"
#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "cards-sound/sound/SoundNatives.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "interpreter/TimeNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "packages/FontPart.h"
#include "printing/Printer.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/HostWordEngines.h"
#include "recognition/framework/Inker.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/shapes-print/ShapeHooks.h"
#include "recognition/shapes-print/TessalyRecognizer.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "system/PowerManager.h"
#include "system/assistant/RequestParser.h"
#include "system/books/Librarian.h"
#include "system/books/Outline.h"
#include "system/world/VeltWorld.h"
#include "text/ink/InkCodecs.h"
#include "text/ink/InkWordFont.h"
#include "text/view/TXView.h"
#include "views/core/RootView.h"
#include "views/core/Splash.h"
#include "views/core/ViewFunctions.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/PolygonView.h"

RgnHandle gScreenRgn = nullptr;
RgnHandle gWideRgn = nullptr;

namespace {

// The display-parameters function: [w, h, depth] gives [portrait, landscape, portrait flipped,
// landscape flipped]; thick is the button bar's thickness.
constexpr char kDisplayParamsSource[] = R"(func(size) begin
  local w := size[0];
  local h := size[1];
  local depth := size[2];
  local thick := 46;
  local landscape := {orientation: 1, pixelDepth: depth, scrTop: 0, scrLeft: 0, scrWidth: h, scrHeight: w,
    appAreaGlobalTop: 0, appAreaGlobalLeft: 0, appAreaTop: 0, appAreaLeft: 0,
    appAreaWidth: h - thick, appAreaHeight: w,
    rootBounds: {left: 0, top: 0, right: h, bottom: w},
    buttonBarBounds: {left: h - thick, top: 0, right: h, bottom: w},
    buttonBarPosition: 'right, buttonBarControlsPosition: 'bottom, bellyButtonPosition: 'inside,
    buttonBarVThickness: thick, buttonBarHThickness: thick,
    appAreaBounds: {left: 0, top: 0, right: h - thick, bottom: w}};
  local portrait := {_proto: landscape, orientation: 0, scrWidth: w, scrHeight: h,
    appAreaWidth: w, appAreaHeight: h - thick,
    rootBounds: {left: 0, top: 0, right: w, bottom: h},
    buttonBarBounds: {left: 0, top: h - thick, right: w, bottom: h},
    buttonBarPosition: 'bottom, buttonBarControlsPosition: 'right,
    appAreaBounds: {left: 0, top: 0, right: w, bottom: h - thick}};
  local portraitFlipped := {_proto: portrait, orientation: 2, appAreaBounds: portrait.appAreaBounds};
  local landscapeFlipped := {_proto: landscape, orientation: 3, appAreaBounds: landscape.appAreaBounds};
  [portrait, landscape, portraitFlipped, landscapeFlipped]
end)";

Ref NotebookROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

// The splash record's text lines, up to three, each centred across the screen on its baseline 170, 160
// and 150 pixels above the bottom, in the system's bold font.
void DrawSplashTextLines(TSplashScreenInfo* info) {
  RefVar spec(NotebookROMObject("fontsystem9bold"));
  if (ISNIL(spec.Get())) return;
  TStyleFromSpec style(spec);
  TextOptions options{};
  options.flush = kFixedOne / 2;
  options.width = static_cast<Fixed>(screenWidth) << 16;
  for (long line = 0; line < kSplashTextLines; ++line) {
    const unsigned short* text = nullptr;
    if (!info->GetSplashTextLine(line, &text) || text == nullptr) continue;
    long length = 0;
    while (text[length] != 0 && length < INT16_MAX)
      ++length;
    if (length == 0) continue;
    FPoint at{0, static_cast<Fixed>(screenHeight - kSplashTextFirstLine + kSplashTextLineStep * line) << 16};
    StyleRecord* styles[1] = {style.Get()};
    int16_t runs[1] = {static_cast<int16_t>(length)};
    DrawTextOnce(reinterpret_cast<const UniChar*>(text), length, styles, runs, &at, &options, nullptr);
  }
}

void SetVar(const char* name, const RefVar& value) {
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return;
  RefVar tag(Intern(name));
  SetFrameSlot(vars, tag, value);
}

Ref MakeRootMessageArgs(long context, long error) {
  RefVar args(AllocateArray(NILREF, 3));
  SetArraySlotRef(args.Get(), 0, MAKEINT(context));
  SetArraySlotRef(args.Get(), 1, MAKEINT(error));
  return args.Get();
}

}  // namespace

// ----- TNotebook -----

TNotebook::TNotebook() {
  fAlarmEvent.fEventClass = kVeltWorldName;
  fAlarmEvent.fEventID = kVeltIdleId;
  fAlarmEvent.fCode = kVeltEventAlarm;
  fAlarmEvent.fArguments = AllocateRefHandle(NILREF, kHostHandleOwner);
  fAlarmEvent.fFunction = AllocateRefHandle(NILREF, kHostHandleOwner);
  fAlarmEvent.fThird = AllocateRefHandle(NILREF, kHostHandleOwner);
}

TNotebook::~TNotebook() {
  DisposeRefHandle(fAlarmEvent.fThird);
  DisposeRefHandle(fAlarmEvent.fFunction);
  DisposeRefHandle(fAlarmEvent.fArguments);
}

void TNotebook::Constructor() {
  TApplication::Constructor();
  RefVar root(MakeRootTemplate());
  // The ROM's children of the root view (the notepad), where the template brings none of its own.
  RefVar childrenTag(Intern("viewChildren"));
  RefVar children(NotebookROMObject("rootviewchildren"));
  if (IsFrame(root) && NOTNIL(children.Get()) && ISNIL(GetFrameSlotRef(root.Get(), childrenTag.Get()))) {
    RefVar copy(Clone(children));
    SetFrameSlot(root, childrenTag, copy);
  }
  // The view classes whose libraries lie above the view system register themselves: without them a
  // paragraph, polygon or styled-text template would open as a plain view that draws nothing.
  RegisterParagraphViewClass();
  RegisterPolygonViewClass();
  RegisterTXViewClass();
  RegisterOutlineViewClasses();
  InitViewSystem(root);
  // The root view's `assistant`: the ROM's assistant slip, opened as a child of the root view when a
  // request is parsed.
  // The root view's `ExtrasDrawer`: a frame of its own over the ROM's drawer, which keeps the icons
  // that books add.
  RefVar drawerProto(NotebookROMObject("extrasdrawer"));
  if (gRootView != nullptr && NOTNIL(drawerProto.Get())) {
    RefVar rootFrame(ContextOf(gRootView));
    RefVar drawer(AllocateFrame());
    SetFrameSlot(drawer, RefVar(Intern("_proto")), drawerProto);
    SetFrameSlot(drawer, RefVar(Intern("_parent")), rootFrame);
    if (IsFrame(rootFrame)) SetFrameSlot(rootFrame, RefVar(Intern("ExtrasDrawer")), drawer);
  }
  RefVar slip(NotebookROMObject("assistantslip"));
  if (gRootView != nullptr && NOTNIL(slip.Get())) {
    RefVar rootFrame(ContextOf(gRootView));
    RefVar assistant(AllocateFrame());
    SetFrameSlot(assistant, RefVar(Intern("_proto")), slip);
    SetFrameSlot(assistant, RefVar(Intern("_parent")), rootFrame);
    if (IsFrame(rootFrame)) SetFrameSlot(rootFrame, RefVar(Intern("assistant")), assistant);
  }
  InitLibrarian();
}

void TNotebook::InitToolbox() {
  // 1.
  TApplication::InitToolbox();
  InitOffscreenBitmaps();
  InitScriptGlobals();
  // 2. The portrait size of the screen.
  PixelMap pixelMap{};
  GetGrafInfo(kGrafInfoPixelMap, &pixelMap);
  long orientation = 0;
  GetGrafInfo(kGrafInfoOrientation, &orientation);
  long boundsWidth = long{pixelMap.bounds.right} - pixelMap.bounds.left;
  long boundsHeight = long{pixelMap.bounds.bottom} - pixelMap.bounds.top;
  bool turned = orientation == 1 || orientation == 3;
  long w = turned ? boundsHeight : boundsWidth;
  long h = turned ? boundsWidth : boundsHeight;
  // 3. Display parameters for every screen but the one the ROM's layouts are made for.
  if (!(w == 320 && h == 480)) {
    RefVar params(MakeAllRawDisplayParams(w, h, PixelMapDepth(&pixelMap)));
    SetVar("AllRawDisplayParams", params);
  }
  // 4.
  InstallFix2010();
  InitInker();
  // 5. The orientation: a portrait preference does not turn a landscape screen.
  RefVar orientationTag(Intern("screenOrientation"));
  SetOrientation(NotebookOrientation(orientation, GetPreference(orientationTag)));
  // 6.
  gDrawSplashScreenProc = DrawNotebookSplashScreen;
  DrawSplashScreen();
  // 7.
  RefVar bootSound(NotebookROMObject("bootsound"));
  if (NOTNIL(bootSound.Get())) FPlaySoundIrregardless(RefVar(NILREF), bootSound);
  // 8.
  InitPrintDrivers();
  InitFontLoader();
  InitInternationalUtils();
  InitializeInkCodecs();
  InitializeQuillmarkCompression();
  InitializeInkFont();
  // 9. The recognizers' implementations and the shape recognizer's hooks, which the recognition
  // manager's start reads to install the shape domain 'GSHP' beside the word recognizers.
  RegisterTessalyWRec();
  InstallShapeRecognizerHooks();
  InstallPrintDictionaryHooks();
  RegisterHostWordEngines();
  gRecognition.Init(2);
  RunInitScripts();
  // 10.
  InitUmbrix(RefVar(NILREF), RefVar(NILREF));
  // 11. Stroke central, unless the recognition manager's start made it already (a second start would
  // throw away what the first made).
  if (gStrokeCentral.fExpiredList == nullptr) StrokeCentralInit();
}

void TNotebook::InitInker() {
  HostTabletInit();
  if (gOSIsRunning && gVeltWorld != nullptr) StartInker(gVeltWorld->GetMyPort());
}

void TNotebook::Run() {
  fLastRunPasses = 0;
  for (long pass = 0; pass < kMaxRunPasses; ++pass) {
    ++fLastRunPasses;
    Idle();
    if (gRootView != nullptr && gRootView->NeedsUpdate()) gRootView->Update();
    if (pass < kMaxRunPasses - 1 && !NeedsIdle()) break;
  }
}

void TNotebook::Idle() {
  // Each pass asks anew when it is next needed; a time left from an earlier pass would keep it polling.
  nextIdleTime = TTime();
  TApplication::Idle();
  gRecognition.Idle();
  if (gRootView != nullptr) UpdateNextIdleTime(gRootView->IdleViews());
  UpdateNextIdleTime(gRecognition.NextIdle());
}

bool TNotebook::NeedsIdle() {
  if (nextIdleTime.Value() == 0) return false;
  return !(GetGlobalTime() < nextIdleTime);
}

void TNotebook::Quit() {
  if (gScreenRgn != nullptr) DisposeRgn(gScreenRgn);
  if (gWideRgn != nullptr) DisposeRgn(gWideRgn);
  gScreenRgn = nullptr;
  gWideRgn = nullptr;
}

bool TNotebook::InitOffscreenBitmaps() {
  GrafPort* current = GetCurrentPort();
  if (current != nullptr && current != &gGrafPort) gGrafPort = *current;
  if (gScreenRgn == nullptr) gScreenRgn = NewRgn();
  if (gScreenRgn != nullptr) SetRectRgn(gScreenRgn, 0, 0, screenWidth, screenHeight);
  if (gWideRgn == nullptr) gWideRgn = NewRgn();
  if (gWideRgn != nullptr && wideHandle != nullptr) CopyRgn(wideHandle, gWideRgn);
  return true;
}

void TNotebook::DrawSplashScreen() {
  Rect screen{0, 0, static_cast<int16_t>(screenHeight), static_cast<int16_t>(screenWidth)};
  PaintRect(&screen);
  unsigned char drawn = 0;
  TSplashScreenInfo* info = DrawSplashGraphic(&drawn, screen);
  if (!drawn) {
    RefVar logo(NotebookROMObject("bootlogobitmap"));
    if (NOTNIL(logo.Get())) {
      Rect area = screen;
      area.bottom =
          static_cast<int16_t>(screenHeight - kSplashLogoSpace > 0 ? screenHeight - kSplashLogoSpace : 0);
      DrawPicture(logo, area, 0, 0);
    }
  }
  if (info != nullptr) {
    DrawSplashTextLines(info);
    info->Delete();
  }
}

long NotebookOrientation(long current, Ref preference) {
  // A preference that is no orientation number counts as none.
  if (!ISINT(preference)) return current;
  long p = RINT(preference);
  bool landscape = current == 1 || current == 3;
  if (landscape && (p == 0 || p == 2)) return current;
  return p;
}

void DrawNotebookSplashScreen(TRootView* root, Rect& area) {
  if (auto* notebook = dynamic_cast<TNotebook*>(gApplication)) notebook->DrawSplashScreen();
}

Ref MakeAllRawDisplayParams(long width, long height, long depth) {
  RefVar function(CompileScriptFunction(kDisplayParamsSource));
  RefVar size(AllocateArray(NILREF, 3));
  SetArraySlotRef(size.Get(), 0, MAKEINT(width));
  SetArraySlotRef(size.Get(), 1, MAKEINT(height));
  SetArraySlotRef(size.Get(), 2, MAKEINT(depth));
  RefVar args(AllocateArray(NILREF, 1));
  SetArraySlotRef(args.Get(), 0, size.Get());
  return DoBlock(function, args);
}

// ----- Error notification -----

void SetActionDescription(long code) {
  SetVar("actionDescription", RefVar(MAKEINT(code)));
}

Ref Notify(const RefVar& args) {
  if (gRootView == nullptr) return NILREF;
  RefVar root(gRootView->context.Get());
  RefVar message(Intern("Notify"));
  long sent = 0;
  return DoMessageIfDefined(root, message, args, &sent);
}

void ActionErrorNotify(long error, long context) {
  long sent = 0;
  if (gRootView != nullptr) {
    RefVar root(gRootView->context.Get());
    RefVar args(MakeRootMessageArgs(context, error));
    RefVar message(Intern("ActionNotify"));
    DoMessageIfDefined(root, message, args, &sent);
  }
  if (sent == 0) {
    std::printf("action error %ld (%ld)\n", error, context);
    std::fflush(stdout);
  }
}

void ExceptionNotify(Exception* exception) {
  // There must be room to report anything at all.
  Ptr room = NewPtr(1024);
  if (room == nullptr) Throw("evt.ex.outofmem", const_cast<char*>("out of memory"), nullptr);
  DisposPtr(room);
  // A message exception's data is its text, not a number: it reports the generic error instead of
  // the text's address.
  long error = ExceptionDataKind(exception->name) == EExceptionData::kMessage ? kGenericScriptError
                                                                              : GetExceptionErr(exception);
  RefVar message(NILREF);
  RefVar data(NILREF);
  if (ExceptionDataKind(exception->name) == EExceptionData::kRefStruct) {
    if (exception->data != nullptr) data = static_cast<RefStruct*>(exception->data)->Get();
    if (IsFrame(data)) {
      RefVar messageTag(Intern("message"));
      message = GetFrameSlotRef(data.Get(), messageTag.Get());
    }
  } else if (Subexception(exception->name, "evt.ex.msg")) {
    const char* text = ExceptionMessage(exception);
    if (text != nullptr) message = MakeString(text);
  }
  SetVar("lastex", RefVar(MakeString(exception->name != nullptr ? exception->name : "")));
  SetVar("lastexmessage", message);
  SetVar("lastexerror", RefVar(MAKEINT(error)));
  SetVar("LastExData", data);
  SetPort(&gGrafPort);
  ReleaseScreenLock();
  ActionErrorNotify(error, kActionErrorExceptionContext);
}
