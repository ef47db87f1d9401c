// The script data translators: `PScriptDataOut` turns script values into the bytes that go out on a
// connection and `PScriptDataIn` turns received bytes back into script values, each by one data form.
// Both keep no state between calls.
#pragma once

#include <cstdint>

#include "comms/scripting/FrameTranslators.h"
#include "objects/HostByteOrder.h"

// The parameter record of `PScriptDataOut`.
struct ScriptDataOutParms {
  RefVar data;  // the value to convert, or an array of values
  long form = kFormDefault;
  long encoding = 1;
  uint8_t useHandle = 0;  // true: the result is a relocatable handle; false: a pointer block
  long prefix = 0;        // bytes left free (cleared) in front of the data
};

// The parameter record of `PScriptDataIn`.
struct ScriptDataInParms {
  const unsigned char* data = nullptr;
  long length = 0;
  long form = kFormString;
  long encoding = 1;
  RefVar typelist;  // the type specs of the template form; NIL otherwise
};

class PScriptDataOut : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;

  // Answers the block (a pointer, or an unlocked handle when the record asks for one) of exactly prefix
  // plus the data's bytes; 0 for a NIL record or NIL data. Throws "evt.ex.translator" on error.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
  // The number of bytes one value takes in the form: 0 or an error code.
  long ParseOutputLength(const RefVar& value, long form, long encoding, long* length);
  // Writes *length bytes of the value (as `ParseOutputLength` gave) to out: 0 or an error code.
  long ParseOutput(const RefVar& value, long form, long encoding, long* length, unsigned char* out);
};

class PScriptDataIn : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;

  // Answers the value built (a Ref); NIL for a NIL record. Throws "evt.ex.translator" on error.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
  // The value built from length bytes, or NIL with *error set.
  Ref ParseInput(long form, long encoding, long length, const unsigned char* data, const RefVar& typelist,
                 long* error);
};
