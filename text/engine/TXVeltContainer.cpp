// The script-form container. Every call that touches script objects runs under an exception handler
// and answers the exception's code, as the engine's containers answer codes, never throw.
#include "text/engine/TXVeltContainer.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXRun.h"
#include "views/core/PenInput.h"

namespace {

// Runs body under a handler: 0, or the code of the exception it threw.
template <typename Body>
long VeltContainerCall(Body&& body) {
  // A throw abandons the rest of the body, so callers set their results to a fallback beforehand
  // and judge them by the code returned.
  TExceptionHandler handler;
  Exception* e = handler.Run(std::forward<Body>(body));
  return e != nullptr ? GetExceptionErr(e) : 0;
}

Ref FrameSlot(const RefVar& frame, const char* name) {
  // Anything but a frame reads as having no slots, so callers may ask without testing the object
  // first.
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

bool IsGraphicsObject(const RefVar& object) {
  if (ISNIL(object.Get()) || !(IsFrame(object) || IsArray(object) || IsBinary(object))) return false;
  RefVar cls(ClassOf(object));
  RefVar graphics(Intern("graphics"));
  return EQRef(cls.Get(), graphics.Get());
}

long TextCharCount(Ref text) {
  if (!IsBinary(text)) return 0;
  // The last unit is the string's terminating zero and is not counted: 12 bytes hold 5 characters.
  // The lower bound covers a binary too short for even the terminator.
  return std::max(Length(text) / 2 - 1, 0L);
}

// The covered lengths of a list of pairs: every one a non-negative integer, their sum at most limit
// (no limit when it is negative).
bool PairLengthsFit(Ref list, long limit) {
  if (ISNIL(list)) return true;
  if (!IsArray(list)) return false;
  // Lengths stand at even indexes, each followed by its script form. An odd last element belongs
  // to no pair and is not looked at.
  long n = Length(list) / 2;
  int64_t sum = 0;
  for (long i = 0; i < n; ++i) {
    Ref length = GetArraySlotRef(list, 2 * i);
    if (!ISINT(length) || RINT(length) < 0) return false;
    sum += RINT(length);
  }
  return limit < 0 || sum <= limit;
}

}  // namespace

long TXCheckScriptForm(const RefVar& frame) {
  // Only frames in text form have lengths to check; shapes and other objects pass.
  if (!IsFrame(frame) || IsGraphicsObject(frame)) return 0;
  Ref text = FrameSlot(frame, "text");
  // Without a text there is nothing to measure against, so only the form of the lengths is
  // checked. With 5 characters, lengths 3 and 2 fit, while 3 and 3 are refused.
  long limit = -1;
  if (NOTNIL(text)) {
    if (!IsBinary(text)) return kTXErrInconsistent;
    limit = TextCharCount(text);
  }
  if (!PairLengthsFit(FrameSlot(frame, "styles"), limit)) return kTXErrInconsistent;
  if (!PairLengthsFit(FrameSlot(frame, "rulers"), limit)) return kTXErrInconsistent;
  return 0;
}

TXVeltContainer::TXVeltContainer(const RefVar& object) : fObject(object) {}

TXVeltContainer::~TXVeltContainer() {
  // Covers a container destroyed between acquiring and releasing its text, which would otherwise
  // stay locked.
  if (NOTNIL(fLockedText.Get())) UnlockRef(fLockedText.Get());
}

Ref TXVeltContainer::Slot(const char* name) const {
  return FrameSlot(fObject, name);
}

// The first change of a slot keeps its old value, for an aborted write to put back.
void TXVeltContainer::SetSlot(const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  // The array alternates slot names and old values, and is made at the first change, so NIL means
  // this write has changed nothing.
  if (ISNIL(fSaved.Get())) fSaved = MakeArray(0);
  bool saved = false;
  // A slot set twice in one write must keep its first old value; recording the second would make
  // an abort restore this write's own data.
  for (long i = 0; i + 1 < Length(fSaved) && !saved; i += 2)
    saved = GetArraySlotRef(fSaved.Get(), i) == tag.Get();
  if (!saved) {
    RefVar old(GetFrameSlotRef(fObject.Get(), tag.Get()));
    AddArraySlot(fSaved, tag);
    AddArraySlot(fSaved, old);
  }
  SetFrameSlot(fObject, tag, value);
}

bool TXVeltContainer::IsShape() const {
  return IsGraphicsObject(fObject);
}

// Chooses which value the counting and reading calls work on. fCurrentType changes only on
// success, so a refused focus leaves the earlier one in force.
long TXVeltContainer::FocusOnValue(unsigned long type) {
  bool present = false;
  long result = VeltContainerCall([&] {
    if (type == kTXGraphicsPublicType) {
      present = IsShape();
      return;
    }
    if (!IsFrame(fObject) || IsShape()) return;
    if (type == kTXTextType)
      present = NOTNIL(Slot("text"));
    else if (type == kTXRulerKind)
      present = NOTNIL(Slot("rulers"));
    else if (type == kTXRunKind)
      present = NOTNIL(Slot("styles")) || NOTNIL(Slot("viewFont"));
    // The check runs once, when the first text, ruler or run value is found, and its answer is
    // kept for later calls. Shapes have no lengths and skip it.
    if (present && fValid < 0) fValid = TXCheckScriptForm(fObject) == 0;
  });
  if (result != 0) return result;
  if (!present) return kTXErrNotHeld;
  if (type != kTXGraphicsPublicType && fValid == 0) return kTXErrInconsistent;
  fCurrentType = type;
  return 0;
}

long TXVeltContainer::GetCountObjects(long* count) {
  *count = 0;
  return VeltContainerCall([&] {
    if (fCurrentType == kTXGraphicsPublicType) {
      *count = 1;
    } else if (fCurrentType == kTXRunKind) {
      // A missing list counts as one run, which ReadObject builds from viewFont over the whole
      // text.
      Ref styles = Slot("styles");
      *count = ISNIL(styles) ? 1 : Length(styles) / 2;
    } else if (fCurrentType == kTXRulerKind) {
      Ref rulers = Slot("rulers");
      *count = IsArray(rulers) ? Length(rulers) / 2 : 0;
    }
  });
}

long TXVeltContainer::GetCountTextChars() {
  long count = 0;
  // The code is dropped on purpose of the signature: an exception leaves the count at 0.
  VeltContainerCall([&] { count = TextCharCount(Slot("text")); });
  return count;
}

long TXVeltContainer::GetValueSize(long* size) {
  *size = 2 * GetCountTextChars();
  return 0;
}

long TXVeltContainer::AcquireTextDescriptor(TXTextDescriptor* text) {
  return VeltContainerCall([&] {
    RefVar string(Slot("text"));
    long count = TextCharCount(string);
    if (NOTNIL(fLockedText.Get())) UnlockRef(fLockedText.Get());
    fLockedText = string;
    // The binary has to be locked before its address is taken, as the descriptor keeps a bare
    // pointer into it. The lock lasts until ReleaseTextDescriptor, the next acquire or the
    // destructor.
    LockRef(string.Get());
    text->Set(reinterpret_cast<unsigned short*>(BinaryData(string.Get())), count);
  });
}

void TXVeltContainer::ReleaseTextDescriptor(TXTextDescriptor*) {
  if (NOTNIL(fLockedText.Get())) UnlockRef(fLockedText.Get());
  // Cleared so that the destructor does not unlock the same string again.
  fLockedText = NILREF;
}

long TXVeltContainer::ReadObject(long index, TXAttrObject** object, long* length, unsigned char* owned) {
  *object = nullptr;
  *owned = 1;
  // Held outside the body so that an object already made can be freed when a later step, such as
  // taking in its script form, throws.
  TXAttrObject* made = nullptr;
  long result = VeltContainerCall([&] {
    if (fCurrentType == kTXGraphicsPublicType) {
      made = new TXVeltGraphicsRun;
      made->SetVSObject(fObject);
      *length = 1;
      return;
    }
    RefVar list(Slot(fCurrentType == kTXRulerKind ? "rulers" : "styles"));
    if (fCurrentType == kTXRunKind && ISNIL(list.Get())) {
      made = TXGetNewDefaultObject(kTXRunKind);
      if (made == nullptr) return;
      RefVar font(Slot("viewFont"));
      made->SetVSObject(font);
      *length = TextCharCount(Slot("text"));
      return;
    }
    // Pair i occupies elements 2i and 2i+1, so index 1 needs a list of at least four elements.
    if (!IsArray(list) || index < 0 || 2 * index + 1 >= Length(list)) ThrowFramesError(kTXErrInconsistent);
    RefVar covered(GetArraySlotRef(list.Get(), 2 * index));
    if (!ISINT(covered.Get())) _RINTError(covered.Get());
    RefVar style(GetArraySlotRef(list.Get(), 2 * index + 1));
    if (fCurrentType == kTXRulerKind)
      made = TXGetNewDefaultObject(kTXRulerKind);
    else if (IsGraphicsObject(style))
      made = new TXVeltGraphicsRun;
    else
      made = TXGetNewDefaultObject(kTXRunKind);
    if (made == nullptr) return;
    made->SetVSObject(style);
    *length = static_cast<long>(RINT(covered.Get()));
  });
  if (result != 0) {
    if (made != nullptr) made->Free();
    return result;
  }
  // The body returns normally when no object could be made, so a null here is the only sign of
  // that failure.
  if (made == nullptr) return kTXErrOutOfMemory;
  *object = made;
  return 0;
}

// Here count means characters for text and pairs for the lists. This must precede WriteText and
// WriteObject, which fill the slot's value in place: the fresh value keeps the old one intact for
// an abort.
long TXVeltContainer::AppendNewValue(unsigned long type, long count) {
  fCurrentType = type;
  return VeltContainerCall([&] {
    if (type == kTXTextType) {
      // Two bytes a character plus two for the terminating zero: 2047 characters take 4096 bytes,
      // the largest text kept as an ordinary binary when a store is available.
      long bytes = 2 * count + 2;
      RefVar stringClass(Intern("string"));
      RefVar text;
      RefVar stores(GetStores());
      if (count > kLargeTextChars && IsArray(stores) && Length(stores) > 0) {
        BusyBoxSend(kTXBusyBoxWorking);
        RefVar store(GetArraySlotRef(stores.Get(), 0));
        RefVar size(MAKEINT(bytes));
        RefVar compander(MakeString("TLZStoreCompander"));
        text = FLBAllocCompressed(store, stringClass, size, compander, RefVar(NILREF));
      } else {
        text = AllocateBinary(stringClass, bytes);
      }
      SetSlot("text", text);
      return;
    }
    RefVar array(MakeArray(2 * count));
    SetSlot(type == kTXRulerKind ? "rulers" : "styles", array);
  });
}

long TXVeltContainer::WriteObject(long index, TXAttrObject* object, long length,
                                  unsigned char* addReference) {
  *addReference = 1;
  return VeltContainerCall([&] {
    RefVar list(Slot(fCurrentType == kTXRulerKind ? "rulers" : "styles"));
    if (!IsArray(list) || 2 * index + 1 >= Length(list)) ThrowFramesError(kTXErrInconsistent);
    // The script form is fetched before either element is written, so a failure in making it
    // leaves the pair as it was.
    RefVar form(object->GetVSObject());
    SetArraySlotRef(list.Get(), 2 * index, MAKEINT(length));
    SetArraySlotRef(list.Get(), 2 * index + 1, form.Get());
  });
}

long TXVeltContainer::WriteText(TXTextDescriptor* text) {
  return VeltContainerCall([&] {
    RefVar string(Slot("text"));
    if (!IsBinary(string)) ThrowFramesError(kTXErrInconsistent);
    // Limited to the room AppendNewValue made, which leaves one unit for the zero written at index
    // n.
    long n = std::min(std::max(text->count, 0L), TextCharCount(string));
    LockRef(string.Get());
    TXTextDescriptor target;
    target.Set(reinterpret_cast<unsigned short*>(BinaryData(string.Get())), n);
    long copied = text->CopyTo(&target, n);
    reinterpret_cast<unsigned short*>(BinaryData(string.Get()))[n] = 0;
    // Unlocked before the copy's code is thrown, so a failed copy does not leave the string
    // locked.
    UnlockRef(string.Get());
    if (copied != 0) ThrowFramesError(copied);
  });
}

long TXVeltContainer::EndWrite(unsigned char abort, TXContainerImportInfo*) {
  long result = 0;
  if (abort && IsArray(fSaved)) {
    result = VeltContainerCall([&] {
      RefVar saved(fSaved.Get());
      for (long i = 0; i + 1 < Length(saved); i += 2) {
        RefVar tag(GetArraySlotRef(saved.Get(), i));
        RefVar value(GetArraySlotRef(saved.Get(), i + 1));
        SetFrameSlot(fObject, tag, value);
      }
    });
  }
  // Dropped whether the write was kept or undone, so the next write records its own starting
  // values.
  fSaved = NILREF;
  return result;
}
