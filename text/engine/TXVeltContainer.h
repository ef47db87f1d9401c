// The script form of styled text as a container: a frame {text, styles, rulers, viewFont} in which
// `styles` and `rulers` alternate covered lengths and script forms, or a single shape (a frame of class
// 'graphics), which offers one graphics run. A frame whose lengths do not fit its text (a negative
// length, a length that is not an integer, or lengths that pass the text's end) is refused with -8701
// before anything is read from it. A write that is aborted leaves the frame's slots as they were.
#pragma once

#include "objects/RefHandles.h"
#include "text/engine/TXContainer.h"

class TXVeltContainer : public TXContainer {
 public:
  // Texts of more characters than this are written as a compressed large binary on the first store.
  static constexpr long kLargeTextChars = 2047;

  explicit TXVeltContainer(const RefVar& object);
  ~TXVeltContainer() override;

  long AppendNewValue(unsigned long type, long count) override;
  long WriteText(TXTextDescriptor* text) override;
  long WriteObject(long index, TXAttrObject* object, long length, unsigned char* addReference) override;
  long EndWrite(unsigned char abort, TXContainerImportInfo* info) override;
  long FocusOnValue(unsigned long type) override;
  long GetCountObjects(long* count) override;
  long GetValueSize(long* size) override;
  long AcquireTextDescriptor(TXTextDescriptor* text) override;
  void ReleaseTextDescriptor(TXTextDescriptor* text) override;
  long ReadObject(long index, TXAttrObject** object, long* length, unsigned char* owned) override;

  long GetCountTextChars();
  Ref Object() const { return fObject.Get(); }

 private:
  Ref Slot(const char* name) const;
  void SetSlot(const char* name, const RefVar& value);
  bool IsShape() const;

  RefStruct fObject;
  RefStruct fSaved;  // the slots as they were before this write changed them, or NIL
  RefStruct fLockedText;
  int fValid = -1;  // whether the frame's lengths fit its text: -1 until checked
};

// Checks a script-form frame: 0, or -8701 when a length is not a non-negative integer, a list is not an
// array of pairs, or the lengths of `styles` or `rulers` add up to more than the characters of `text`.
long TXCheckScriptForm(const RefVar& frame);
