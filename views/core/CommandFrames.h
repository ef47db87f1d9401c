// Command frames: the script frames that carry every input and request to a responder. A command is a
// shallow clone of the ROM's "protocommand"; its integer slots hold either script integers or host
// addresses, which travel as integer-tagged references remembered in a ring of the last 256 stored,
// so that reading a slot back tells the two apart. Nothing here trusts a decoded address: callers
// check it against the live objects of its kind before they use it.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TResponder;
class TView;
class PUnitPublic;

// Command ids.
enum ECommandID : unsigned long {
  kCmdClick = 11,
  kCmdStroke = 12,
  kCmdScrub = 13,
  kCmdCaretGesture = 15,
  kCmdLineGesture = 16,
  kCmdShape = 17,
  kCmdWord = 18,
  kCmdContextUnits = 20,
  kCmdInk = 21,
  kCmdPolygonWord = 23,
  kCmdInkWord = 24,
  kCmdKeyUp = 31,
  kCmdKeyDown = 32,
  kCmdKeyboardConnected = 33,
  kCmdKeyString = 34,
  kCmdKeyRepeat = 35,
  kCmdOpen = 41,
  kCmdClose = 42,
  kCmdHide = 43,
  kCmdShow = 44,
  kCmdScrollUp = 45,
  kCmdScrollDown = 46,
  kCmdHiliteDone = 47,
  kCmdDropHilites = 48,
  kCmdTapEvent = 49,
  kCmdClickEvent = 50,
  kCmdOverview = 51,
  kCmdHiliteStroke = 52,
  kCmdAddData = 61,
  kCmdRemoveData = 63,
  kCmdMove = 64,
  kCmdChangeBounds = 66,
  kCmdAddHilite = 71,
  kCmdRemoveHilite = 72,
  kCmdToEveryChild = 73,
  kCmdToHilitedChildren = 75,
  kCmdMoveChild = 76,
  kCmdApplicationFlag = 112,
  kCmdRunAction = 113,
  kCmdUndo = 114,
};

// Parameter values with a fixed meaning: none given, and a show during a modal dialog.
constexpr long kNoParameter = 0x8000000;
constexpr long kModalShowParameter = 0x420000;

// The range of values stored as script integers; anything else is stored as an address.
constexpr long kCommandIntegerMin = -0x20000000;
constexpr long kCommandIntegerMax = 0x1FFFFFFF;
constexpr long kAddressRingSize = 256;

// The ring of the last addresses stored and the index of the next entry to overwrite.
extern Ref gAddressRefs[kAddressRingSize];
extern unsigned long gNextAddressRef;

// Encoding of one integer slot value, and decoding by the ring rule.
Ref EncodeCommandValue(long value);
long DecodeCommandValue(Ref stored);

// The command prototype (the ROM's "protocommand"), NIL without the ROM's objects.
Ref CommandPrototype();

Ref MakeCommand(unsigned long id, TResponder* responder, long parameter);
TResponder* CommandReceiver(const RefVar& command);
unsigned long CommandID(const RefVar& command);
void CommandSetID(const RefVar& command, unsigned long id);
long CommandResult(const RefVar& command);
void CommandSetResult(const RefVar& command, long result);
long CommandParameter(const RefVar& command);
void CommandSetParameter(const RefVar& command, long parameter);
Ref CommandFrameParameter(const RefVar& command);
void CommandSetFrameParameter(const RefVar& command, const RefVar& value);
long CommandIndexParameter(const RefVar& command, long index);
void CommandSetIndexParameter(const RefVar& command, long index, long value);
void CommandSetIndexFrame(const RefVar& command, long index, const RefVar& value);
Ref CommandText(const RefVar& command);
void CommandSetText(const RefVar& command, const RefVar& value);
void MarkUndoCommand(const RefVar& command);
bool IsUndoCommand(const RefVar& command);

// A rectangle in two index parameters: (top << 16) | left, then (bottom << 16) | right, each half a
// signed 16-bit value.
void CommandIndexRect(const RefVar& command, long index, Rect* rect);
void CommandSetIndexRect(const RefVar& command, long index, const Rect& rect);

// The two action commands (id 113): a view's script to run, and an undo action (class `undo`).
Ref MakeRunScriptCommand(const RefVar& view, const RefVar& selector, const RefVar& args);
Ref MakeUndoCommand(const RefVar& target, const RefVar& action, const RefVar& args);

// The stroke bundle of the command's unit: its word information, else its strokes.
Ref GetStrokeBundleFromCommand(const RefVar& command);

// The application for the symbol `application`, else the view that the view lookup finds for spec
// from context; null when none (the second throws "nil responder").
TResponder* GetResponder(const RefVar& context, const RefVar& spec);
TResponder* FailGetResponder(const RefVar& context, const RefVar& spec);

inline constexpr const char* kNilResponderMessage = "nil responder";
