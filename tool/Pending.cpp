// TEMPORARY stand-ins for the neighbours declared in Pending.h: the natives of the subsystems built so
// far.
#include "tool/Pending.h"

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
#include "interpreter/CoordinateNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/RepeatingMeetings.h"
#include "interpreter/TimeNatives.h"
#include "objects/ObjectFiles.h"
#include "packages/PackageNatives.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/UnitNatives.h"
#include "system/BookSearch.h"
#include "system/StrokeJournal.h"
#include "system/testing/TestScriptFunctions.h"
#include "tool/DebugNatives.h"
#include "tool/HostCardFunctions.h"
#include "tool/ObjectPrinter.h"
#include "tool/nub/KivoNub.h"
#include "views/core/Application.h"
#include "views/core/ViewFunctions.h"
#include "views/paragraph/ParagraphNatives.h"
#include "views/paragraph/ShapeNatives.h"

// The built-in natives were registered by the object system's start-up; the printer's and the
// compiler's are added, and without the ROM's objects the bound natives become global functions.
void RegisterAllNatives() {
  RegisterPortNatives();
  RegisterRectNatives();
  RegisterScreenNatives();
  RegisterPictureNatives();
  RegisterBitmapNatives();
  RegisterTextNatives();
  RegisterPrinterNatives();
  RegisterCompilerNatives();
  RegisterDebugNatives();
  RegisterLocaleNatives();
  RegisterDateNatives();
  RegisterMeetingNatives();
  RegisterCoordinateNatives();
  RegisterApplicationNatives();
  RegisterViewNatives();
  RegisterViewExtraNatives();
  RegisterParagraphNatives();
  RegisterShapeNatives();
  RegisterWordListNatives();
  RegisterSoundNatives();
  RegisterHostCardNatives();
  RegisterCardNatives();
  RegisterRecConfigNatives();
  RegisterUnitNatives();
  RegisterPackageNatives();
  RegisterJournalNatives();
  RegisterTestAgentNatives();
  RegisterSearchNatives();
  RegisterCommsNatives();
  RegisterCommTraceNatives();
  RegisterCorlaTalkNatives();
  RegisterScriptEndpointNatives();
  RegisterDockerNatives();
  RegisterBeamerNatives();
  RegisterKivoNatives();
  InstallHostNatives();  // nothing when the ROM has its own built-in functions
  InitFreqFuncs();
}
