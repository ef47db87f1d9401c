// The registration of every subsystem's natives, and TEMPORARY stand-ins for the neighbours declared
// in Pending.h.
#include "tool/Pending.h"
#include "host/halvo/HalvoNatives.h"

#include "cards-sound/cardservices/CardNatives.h"
#include "cards-sound/sound/SoundNatives.h"
#include "comms/docking/DockingNatives.h"
#include "comms/scripting/Beamer.h"
#include "comms/scripting/CommScriptingNatives.h"
#include "comms/scripting/OlderScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "compiler/CompilerEntry.h"
#include "graphics/PortNatives.h"
#include "graphics/RectNatives.h"
#include "graphics/ScreenNatives.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/text/TextNatives.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/CoordinateNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/RepeatingMeetings.h"
#include "interpreter/StringNativesRegistration.h"
#include "interpreter/TimeNatives.h"
#include "objects/ObjectFiles.h"
#include "packages/PackageNatives.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/LetterShapes.h"
#include "recognition/dictionaries/natives/RandomWords.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/dictionaries/natives/SpellingNatives.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/framework/WordInfo.h"
#include "soups/CursorNatives.h"
#include "soups/SoupNatives.h"
#include "soups/UnionSoups.h"
#include "soups/large-objects/LargeBinaries.h"
#include "system/StrokeJournal.h"
#include "system/assistant/AssistantNatives.h"
#include "system/books/BookSearch.h"
#include "system/books/PageNatives.h"
#include "system/testing/TestScriptFunctions.h"
#include "system/world/ConfigServer.h"
#include "system/world/SystemNatives.h"
#include "text/ink/InkEditing.h"
#include "text/view/TXViewNatives.h"
#include "tool/DebugNatives.h"
#include "tool/HostCardFunctions.h"
#include "tool/ObjectPrinter.h"
#include "tool/nub/KivoNub.h"
#include "views/classes/Clipboard.h"
#include "views/classes/KeyCommands.h"
#include "views/classes/ListView.h"
#include "views/classes/MeetingView.h"
#include "views/classes/PickView.h"
#include "views/core/Application.h"
#include "views/core/ViewFunctions.h"
#include "views/paragraph/ParagraphNatives.h"
#include "views/paragraph/Rerecognition.h"
#include "views/paragraph/ShapeNatives.h"

// Every subsystem's registration in one fixed order (each binds its host functions to the native
// table's rows by name). Registrations that this program adds of its own (the object printer, the
// compiler and the debugger of the command line, the paragraph view's, the host card sockets' and the
// book search's and pages') stand beside their subsystem's row. `InstallHostNatives` comes last: without the
// ROM's function table it makes a global function of every bound row, so a binding registered after it
// would stay undefined; the interpreter's table of frequently called functions is built from them.
void RegisterAllNatives() {
  RegisterBuiltinNatives();  // 1
  RegisterPrinterNatives();
  RegisterCompilerNatives();
  RegisterDebugNatives();
  RegisterJournalNatives();    // 2
  RegisterTestAgentNatives();  // 3
  RegisterSearchNatives();
  RegisterPageNatives();
  RegisterLargeBinaryNatives();  // 4
  RegisterScriptBootNatives();   // 5
  RegisterSortTableNatives();    // 6
  RegisterTextNatives();         // 7
  RegisterTXViewNatives();       // 8
  RegisterPortNatives();         // 9
  RegisterScreenNatives();       // 10
  RegisterPictureNatives();      // 11
  RegisterBitmapNatives();       // 12
  RegisterRectNatives();         // 13
  RegisterViewNatives();         // 14
  RegisterViewExtraNatives();    // 15
  RegisterShapeNatives();        // 16
  RegisterParagraphNatives();
  RegisterPickNatives();         // 17
  RegisterClipboardNatives();    // 18
  RegisterListViewNatives();     // 19
  RegisterMeetingViewNatives();  // 20
  RegisterRerecognizeNatives();  // 21
  RegisterKeyboardNatives();     // 22
  RegisterApplicationNatives();  // 23
  RegisterUnitNatives();         // 24
  RegisterWordNatives();
  RegisterCorrectInfoNatives();     // 25
  RegisterSpellingNatives();        // 26
  RegisterStrokeBundleNatives();    // 27
  RegisterWordListNatives();        // 28
  RegisterWordInfoNatives();        // 29
  RegisterDictionaryNatives();      // 30
  RegisterRandomWordNatives();      // 31
  RegisterRecConfigNatives();       // 32
  RegisterQuillmarkNatives();       // 33
  RegisterWordRecognizerNatives();  // 34
  RegisterLetterShapesNatives();    // 35
  RegisterInkNatives();             // 36
  RegisterSoupNatives();            // 37
  RegisterUnionSoupNatives();       // 38
  RegisterCursorNatives();          // 39
  RegisterLocaleNatives();          // 40
  RegisterDateNatives();            // 41
  RegisterMeetingNatives();         // 42
  RegisterCoordinateNatives();      // 43
  RegisterPackageNatives();         // 44
  RegisterCardNatives();            // 45
  HostRegisterCardFunctions();
  RegisterSoundNatives();           // 46
  RegisterAllAssistantNatives();    // 47
  RegisterCommsNatives();           // 48
  RegisterDockerNatives();          // 49
  RegisterBeamerNatives();          // 50
  RegisterScriptEndpointNatives();  // 51
  RegisterCommTraceNatives();       // 52
  RegisterCorlaTalkNatives();       // 53
  RegisterKivoNatives();            // 54
  RegisterHalvoNatives();           // 55
  RegisterSystemNatives();          // 56
  RegisterConfigServerNatives();    // 57
  InstallHostNatives();             // 58: nothing when the ROM has its own built-in functions
  InitFreqFuncs();
}

// ----- Stand-ins: their subsystems are not built yet -----

