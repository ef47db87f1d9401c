// The slots of a frame being made, gathered in order and added in one batch (`SetFrameSlots`), so that
// the frame and its map grow once and lay the slots out as adding them one after another would.
#pragma once

#include <initializer_list>

#include "objects/RefHandles.h"

class TSlotBatch {
 public:
  TSlotBatch();

  // The tag and its value, after those set before.
  void Set(const RefVar& tag, const RefVar& value);
  // Each name's symbol, holding nil.
  void SetNil(std::initializer_list<const char*> names);
  long Count() const { return fCount; }
  // Adds the slots gathered to the frame.
  void AddTo(const RefVar& frame);

 private:
  RefVar fTags;
  RefVar fValues;
  long fCount = 0;
};
