// Recognition configuration frames and input masks.
#include "recognition/framework/RecConfig.h"

#include "base/RomBugs.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "views/core/ViewCommands.h"
#include "views/core/Views.h"

namespace rec_config_cpp {

// The mask a configuration starts from when it names none: clicks and gestures.
constexpr uint64_t kDefaultBaseMask = vClickable | vGesturesAllowed;
// The flags that say what a view accepts, without the view's own state bits.
constexpr uint64_t kRecognitionFlagsMask = 0x1FFFF00;

Ref Sym(const char* name) {
  return Intern(name);
}

// The frame's slot along `_proto` only.
Ref ProtoSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetProtoVariable(frame, RefVar(Sym(name)), nullptr);
}

// The frame's slot along `_proto` and `_parent`.
Ref InheritedSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetVariable(frame, RefVar(Sym(name)), nullptr, false);
}

void Set(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Sym(name)), value);
}

// The constant is compared as a whole, so a mask holding only some of its bits does not count.
bool AllowsAnything(uint64_t mask) {
  return (mask & vAnythingAllowed) == vAnythingAllowed;
}

// Yields NIL while gVarFrame is not a frame, which callers pass on as a missing configuration.
Ref UserConfiguration() {
  if (!IsFrame(gVarFrame)) return NILREF;
  return InheritedSlot(RefVar(gVarFrame), "userConfiguration");
}

Ref ViewSlot(TView* view, const char* name) {
  return view->GetVar(RefVar(Sym(name)));
}

// The view's `recConfig`, along its frame's `_proto`; NIL without a view.
Ref ViewRecConfig(TView* view) {
  if (view == nullptr) return NILREF;
  return view->GetProto(RefVar(Sym("recConfig")));
}

// Puts the view's custom dictionaries into the frame when it has some.
void AddCustomDictionaries(const RefVar& frame, TView* view) {
  if (view == nullptr || CountCustomDictionaries(view) <= 0) return;
  RefVar dictionaries(ViewSlot(view, "dictionaries"));
  if (NOTNIL(dictionaries)) Set(frame, "dictionaries", dictionaries);
}

// A ROM configuration frame, or an empty frame (which allows nothing) when the ROM's objects are absent.
Ref ROMFrameOrEmpty(long index) {
  Ref frame = RecROMObject(index);
  return IsFrame(frame) ? frame : AllocateFrame();
}

// With lowByte set and RomBugFixed false, 300 (0x12C) comes back as 44 (0x2C), and a negative
// value becomes positive: -1 gives 255.
long FieldValue(const RefVar& frame, const char* slot, bool lowByte) {
  long value = GetNonNilInt(frame, slot);
  // The handheld kept only the low byte of the heights and spacings.
  if (lowByte && !RomBugFixed()) value &= 0xFF;
  return value;
}

// A field of 0 writes no slot, so the frame keeps whatever it already had under that name.
void SetField(const RefVar& frame, const char* slot, const uint8_t field[2]) {
  SetNonNilInt(frame, slot, ReadRecordField(field));
}

}  // namespace rec_config_cpp

namespace rcc = rec_config_cpp;

// Record fields are big-endian and signed whatever the host's byte order: the bytes FF FE give -2.
int16_t ReadRecordField(const uint8_t field[2]) {
  return static_cast<int16_t>(static_cast<uint16_t>(field[0] << 8 | field[1]));
}

// Keeps the low 16 bits: 300 is stored as 01 2C, and -2 as FF FE, which ReadRecordField turns back
// into -2. Larger values lose their upper bits.
void WriteRecordField(uint8_t field[2], long value) {
  field[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
  field[1] = static_cast<uint8_t>(value & 0xFF);
}

// Returns NIL when table 0 is absent or the index lies past its end. The index must not be
// negative.
Ref RecROMObject(long index) {
  if (gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][index];
}

Ref RecConfigROMFrame(long romIndex) {
  return rcc::ROMFrameOrEmpty(romIndex);
}

// A missing or NIL slot reads as 0, and a value that is not an integer goes to _RINTError. The
// search follows `_proto`, so defaults in a prototype count.
long GetNonNilInt(const RefVar& frame, const char* slot) {
  Ref value = rcc::ProtoSlot(frame, slot);
  if (ISNIL(value)) return 0;
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// Zero is left out because GetNonNilInt reads a missing slot as 0. A slot that already holds
// another value is therefore not cleared.
void SetNonNilInt(const RefVar& frame, const char* slot, long value) {
  if (value == 0) return;
  rcc::Set(frame, slot, RefVar(MAKEINT(value)));
}

Ref ToObject(const WordBaseInfo* info) {
  // The canonical frame is cloned before any slot is set, since it is shared by all conversions;
  // fields that are 0 keep the clone's values.
  RefVar frame(Clone(RefVar(rcc::ROMFrameOrEmpty(kROMIndex_canonicalbaseinfo))));
  rcc::SetField(frame, "base", info->base);
  rcc::SetField(frame, "smallHeight", info->smallHeight);
  rcc::SetField(frame, "bigHeight", info->bigHeight);
  rcc::SetField(frame, "descent", info->descent);
  return frame.Get();
}

Ref ToObject(const RecGridInfo* info) {
  RefVar frame(Clone(RefVar(rcc::ROMFrameOrEmpty(kROMIndex_canonicalchargrid))));
  rcc::SetField(frame, "boxLeft", info->boxLeft);
  rcc::SetField(frame, "boxRight", info->boxRight);
  rcc::SetField(frame, "xSpace", info->xSpace);
  rcc::SetField(frame, "boxTop", info->boxTop);
  rcc::SetField(frame, "boxBottom", info->boxBottom);
  rcc::SetField(frame, "ySpace", info->ySpace);
  return frame.Get();
}

// The base is a position and keeps all 16 bits, while the three heights go through the low-byte
// rule of FieldValue.
void FromObject(const RefVar& frame, WordBaseInfo* info) {
  WriteRecordField(info->base, rcc::FieldValue(frame, "base", false));
  WriteRecordField(info->smallHeight, rcc::FieldValue(frame, "smallHeight", true));
  WriteRecordField(info->bigHeight, rcc::FieldValue(frame, "bigHeight", true));
  WriteRecordField(info->descent, rcc::FieldValue(frame, "descent", true));
}

// The box edges are stored in full; only the two spacings go through the low-byte rule. Slots
// missing from the frame become 0.
void FromObject(const RefVar& frame, RecGridInfo* info) {
  WriteRecordField(info->boxTop, rcc::FieldValue(frame, "boxTop", false));
  WriteRecordField(info->boxBottom, rcc::FieldValue(frame, "boxBottom", false));
  WriteRecordField(info->ySpace, rcc::FieldValue(frame, "ySpace", true));
  WriteRecordField(info->boxLeft, rcc::FieldValue(frame, "boxLeft", false));
  WriteRecordField(info->boxRight, rcc::FieldValue(frame, "boxRight", false));
  WriteRecordField(info->xSpace, rcc::FieldValue(frame, "xSpace", true));
}

// A paragraph inside an edit view, as its child or grandchild, is recognized on behalf of that
// edit view. Any other view, and a paragraph without such an ancestor, stands for itself; null
// stays null.
TView* GetRecognitionView(TView* view) {
  if (view == nullptr || view->ClassID() != kParagraphViewClass) return view;
  TView* parent = view->parent;
  if (parent != nullptr && parent->ClassID() == kEditViewClass) return parent;
  TView* grandparent = parent != nullptr ? parent->parent : nullptr;
  if (grandparent != nullptr && grandparent->ClassID() == kEditViewClass) return grandparent;
  return view;
}

// An integer in `dictionaries` counts as one dictionary, anything else by its length. A view that
// allows anything reports 0 even if its custom dictionary flag is set.
long CountCustomDictionaries(TView* view) {
  if (view == nullptr) return 0;
  if ((view->viewFlags & vCustomDictionaries) == 0 || rcc::AllowsAnything(view->viewFlags)) return 0;
  Ref dictionaries = rcc::ViewSlot(view, "dictionaries");
  if (ISNIL(dictionaries)) return 0;
  if (ISINT(dictionaries)) return 1;
  return Length(dictionaries);
}

// Adds to the base mask what the configuration switches on, and never removes a bit. The allow
// slots are sought along `_proto` only, so they must come from the configuration itself, while the
// do slots may also come from the user's settings through `_parent`. With noAllowCheck the allow
// slots are ignored.
uint64_t BuildInputMask(const RefVar& config, uint64_t base, bool noAllowCheck) {
  uint64_t mask = base;
  bool textSkipped = !noAllowCheck && ISNIL(rcc::ProtoSlot(config, "allowTextRecognition"));
  if (!textSkipped && NOTNIL(rcc::InheritedSlot(config, "doTextRecognition"))) {
    bool words = NOTNIL(rcc::InheritedSlot(config, "wordsCursiveOption"));
    bool letters = NOTNIL(rcc::InheritedSlot(config, "lettersCursiveOption"));
    bool numbers = NOTNIL(rcc::InheritedSlot(config, "numbersCursiveOption"));
    bool punctuation = NOTNIL(rcc::InheritedSlot(config, "punctuationcursiveoption"));
    if (words) mask |= vCharsAllowed;
    // Letters bring digits along, so a field for letters also accepts numbers; phone, date and
    // time need the numbers option.
    if (letters) mask |= vNumbersAllowed | vLettersAllowed;
    if (numbers) mask |= vNumbersAllowed | vPhoneField | vDateField | vTimeField;
    // Punctuation never stands alone: with only that option set, no text flag is added.
    if (punctuation && (words || letters || numbers)) mask |= vPunctuationAllowed;
  }
  if (!noAllowCheck && ISNIL(rcc::ProtoSlot(config, "allowShapeRecognition"))) return mask;
  if (NOTNIL(rcc::InheritedSlot(config, "doShapeRecognition"))) mask |= vShapesAllowed;
  return mask;
}

// Builds a frame that finds recognition settings in order: its own slots, the given configuration
// through `_proto`, then through `_parent` the view's expanded settings and behind them the user
// configuration.
Ref PrepRecConfig(TView* view, const RefVar& config) {
  // A configuration that has its own `_parent` is already prepared and comes back as the same
  // object. Preparing twice is thus harmless, but slots the caller sets afterwards land in that
  // very frame.
  if (IsFrame(config) && FrameHasSlotRef(config.Get(), rcc::Sym("_parent"))) return config.Get();
  RefVar frame(Clone(RefVar(rcc::ROMFrameOrEmpty(kROMIndex_protorecconfig))));
  rcc::Set(frame, "_proto", config);
  RefVar userConfiguration(rcc::UserConfiguration());
  RefVar settings(view != nullptr ? rcc::ViewSlot(view, "_recogSettings") : NILREF);
  if (NOTNIL(settings)) {
    RefVar expanded(VSCallGlobalFn(RefVar(rcc::Sym("ExpandSettings")), settings));
    // The view's own settings frame is never changed: it may be shared or read-only.
    if (expanded.Get() == settings.Get() && IsFrame(expanded)) expanded = Clone(expanded);
    // The user configuration sits behind the view's settings, so these win and the user's choices
    // fill the gaps.
    if (IsFrame(expanded)) rcc::Set(expanded, "_proto", userConfiguration);
    rcc::Set(frame, "_parent", expanded);
  } else {
    rcc::Set(frame, "_parent", userConfiguration);
  }
  return frame.Get();
}

// Serves views without a configuration. If the mask allows anything, it is recomputed from the
// preferences with the allow slots ignored; otherwise the frame starts from the no-recognition
// prototype and carries the view's mask unchanged.
Ref BuildRCView(TView* view, uint64_t mask) {
  bool anything = rcc::AllowsAnything(mask);
  RefVar start(rcc::ROMFrameOrEmpty(anything ? kROMIndex_rcprefsconfig : kROMIndex_rcnorecog));
  RefVar frame(PrepRecConfig(view, start));
  // The frame must be prepared first, because the options are looked up through its `_proto` and
  // `_parent` links.
  if (anything) mask = BuildInputMask(frame, rcc::kDefaultBaseMask, true);
  rcc::Set(frame, "inputmask", RefVar(MAKEINT(static_cast<int64_t>(mask))));
  rcc::AddCustomDictionaries(frame, view);
  return frame.Get();
}

Ref BuildRCProto(TView* view, const RefVar& config) {
  RefVar frame(PrepRecConfig(view, config));
  Ref given = rcc::ProtoSlot(frame, "inputmask");
  uint64_t mask;
  // An explicit mask is used as given unless a non-NIL `BuildInputMask` slot asks for it to be
  // computed. A base mask that is missing or 0 gives way to the default one.
  if (ISNIL(given) || NOTNIL(rcc::ProtoSlot(frame, "BuildInputMask"))) {
    long base = GetNonNilInt(frame, "baseInputMask");
    mask = BuildInputMask(frame, base != 0 ? static_cast<uint64_t>(base) : rcc::kDefaultBaseMask, false);
  } else {
    if (!ISINT(given)) _RINTError(given);
    mask = static_cast<uint64_t>(RINT(given));
  }
  rcc::Set(frame, "inputmask", RefVar(MAKEINT(static_cast<int64_t>(mask))));
  return frame.Get();
}

// When ink text is enabled and text recognition is both allowed and switched on, the view's own
// mask is used. In the other cases the configuration decides through BuildRCProto, which does not
// add custom dictionaries.
Ref BuildInkOrTextConfig(const RefVar& config, TView* view, uint64_t mask) {
  if (InkTextEnabled(view, mask, config)) {
    RefVar frame(PrepRecConfig(view, config));
    if (NOTNIL(rcc::InheritedSlot(frame, "allowTextRecognition")) &&
        NOTNIL(rcc::InheritedSlot(frame, "doTextRecognition"))) {
      rcc::Set(frame, "inputmask", RefVar(MAKEINT(static_cast<int64_t>(mask))));
      rcc::AddCustomDictionaries(frame, view);
      return frame.Get();
    }
    // The frame already has its `_parent`, so BuildRCProto goes on with it instead of wrapping it
    // again.
    return BuildRCProto(view, frame);
  }
  return BuildRCProto(view, config);
}

Ref BuildRecConfig(TView* view, uint64_t mask) {
  RefVar config;
  // A mask that allows anything ignores the view's `recConfig` and takes `testConfig` from the
  // user configuration. If the chosen slot is NIL, the frame is built from the mask alone.
  if (rcc::AllowsAnything(mask))
    config = rcc::InheritedSlot(RefVar(rcc::UserConfiguration()), "testConfig");
  else
    config = rcc::ViewRecConfig(view);
  if (NOTNIL(config)) return BuildInkOrTextConfig(config, view, mask);
  return BuildRCView(view, mask);
}

// Prepares recognition of text only: pointing, strokes, gestures and shapes are taken out of the
// mask. The answer is NIL when the mask equals vAnythingAllowed exactly; extra bits beside it do
// not count as a match.
Ref BuildRecConfigForDeferred(TView* view, uint64_t mask) {
  if (mask == vAnythingAllowed) return NILREF;
  RefVar config(rcc::ViewRecConfig(view));
  RefVar frame;
  if (NOTNIL(config) && !InkTextEnabled(view, mask, config))
    frame = PrepRecConfig(view, config);
  else
    frame = BuildRCView(view, mask);
  uint64_t deferred = mask & ~(vClickable | vStrokesAllowed | vGesturesAllowed | vShapesAllowed);
  // These slots are set on the frame itself, so they override the view's configuration and the
  // user's settings. The mask written by BuildRCView is replaced here too.
  rcc::Set(frame, "inputmask", RefVar(MAKEINT(static_cast<int64_t>(deferred))));
  rcc::Set(frame, "allowTextRecognition", RefVar(TRUEREF));
  rcc::Set(frame, "doTextRecognition", RefVar(TRUEREF));
  rcc::Set(frame, "doInkWordRecognition", RefVar(NILREF));
  rcc::Set(frame, "speedCursiveOption", RefVar(MAKEINT(2)));
  rcc::Set(frame, "letterSpaceCursiveOption", RefVar(NILREF));
  return frame.Get();
}

// The slot is sought along `_proto` only, so the user's settings behind `_parent` cannot enable
// ink text.
bool InkTextEnabled(TView* view, uint64_t mask, const RefVar& config) {
  if (view == nullptr || rcc::AllowsAnything(mask)) return false;
  return NOTNIL(rcc::ProtoSlot(config, "doInkWordRecognition"));
}

// Unlike InkTextEnabled, this lookup also follows `_parent`; without a view or a `recConfig` the
// answer is false.
bool UsesLetters(TView* view) {
  RefVar config(rcc::ViewRecConfig(view));
  return NOTNIL(config) && NOTNIL(rcc::InheritedSlot(config, "rcSingleLetters"));
}

// Ink is allowed by default: only a `doRawInkRecognition` slot that exists and holds NIL forbids
// it.
bool ViewAllowsInk(TView* view) {
  TView* v = GetRecognitionView(view);
  if (v == nullptr) return false;
  if (rcc::AllowsAnything(v->viewFlags)) return true;
  RefVar frame(BuildRecConfig(v, v->viewFlags & rcc::kRecognitionFlagsMask));
  // The search starts at the frame's `_proto`, passing over the slots of the built frame itself.
  RefVar proto(IsFrame(frame) ? GetFrameSlotRef(frame.Get(), rcc::Sym("_proto")) : NILREF);
  if (!IsFrame(proto)) return true;
  long found = 0;
  // The found flag tells a slot holding NIL from a missing one, which the returned value alone
  // cannot.
  Ref raw = GetProtoVariable(proto, RefVar(rcc::Sym("doRawInkRecognition")), &found);
  return found == 0 || NOTNIL(raw);
}

// Here a missing slot means no, the reverse of ViewAllowsInk, and the search begins at the built
// frame itself.
bool ViewAllowsInkWords(TView* view) {
  TView* v = GetRecognitionView(view);
  if (v == nullptr) return false;
  if (rcc::AllowsAnything(v->viewFlags)) return true;
  RefVar frame(BuildRecConfig(v, v->viewFlags & rcc::kRecognitionFlagsMask));
  return NOTNIL(rcc::ProtoSlot(frame, "doInkWordRecognition"));
}

Ref FViewAllowsInk(const RefVar&, const RefVar& view) {
  return ViewAllowsInk(FailGetView(view)) ? TRUEREF : NILREF;
}

Ref FViewAllowsInkWords(const RefVar&, const RefVar& view) {
  return ViewAllowsInkWords(FailGetView(view)) ? TRUEREF : NILREF;
}

// A view reference that GetView cannot resolve gives NIL; otherwise only paragraph and edit views
// qualify, judged by their own class and not by an enclosing view.
Ref FViewWorksWithCombCorrector(const RefVar&, const RefVar& view) {
  TView* v = GetView(view);
  if (v == nullptr) return NILREF;
  long cls = v->ClassID();
  return cls == kParagraphViewClass || cls == kEditViewClass ? TRUEREF : NILREF;
}

void RegisterRecConfigNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FViewAllowsInk", FViewAllowsInk, 1},
      {"FViewAllowsInkWords", FViewAllowsInkWords, 1},
      {"FViewWorksWithCombCorrector", FViewWorksWithCombCorrector, 1},
  };
  // The table is a template argument, so it has to be a constant with static storage duration.
  RegisterNativeFunctions<kNatives>();
}
