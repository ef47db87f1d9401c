// The script endpoint client's output: raw binaries sent in place, frames flattened behind a length
// word, everything else through the script data translator.
#include <cstring>

#include "base/BaseErrors.h"
#include "base/BigEndian.h"
#include "base/Memory.h"
#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "interpreter/ArrayNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace script_endpoint_output {

// Strings are binaries too, but they have to go through the translator to get the endpoint's
// encoding, so they do not count as raw here.
bool IsRaw(const RefVar& value) {
  if (!IsBinary(value)) return false;
  RefVar stringClass(Intern("string"));
  return !IsInstance(value, stringClass);
}

// Runs a translator that answers a pointer block; translator errors become the result.
long RunSink(PFrameSink* sink, void* parms, Ptr* block) {
  long error = 0;
  TExceptionHandler handler;
  if (Exception* caught =
          handler.Run([&] { *block = reinterpret_cast<Ptr>(sink->Translate(parms, nullptr)); })) {
    // An exception that does not come from a translator is no comm error. It passes on to the next
    // handler out instead of becoming a result code.
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    error = TranslatorExceptionCode(caught);
  }
  return error;
}

}  // namespace script_endpoint_output

// Picks the sender that fits the form and keeps the output queue in step with it. An output that
// does not wait owns three queue slots (locked binary or NIL, options, spec), added at the tail
// here and taken from the front by SndComplete. The option array is deleted here for a waiting or
// failed send; otherwise it comes back in the completion event.
long TNewScriptEndpointClient::DoOutput(const RefVar& data, const RefVar& options, const RefVar& spec) {
  using namespace script_endpoint_output;
  unsigned long timeout = 0;
  unsigned char sync = 1;
  TOptionArray* array = nullptr;
  if (long result = StartCommand(options, spec, &timeout, &sync, &array)) return result;
  RefVar formSymbol(EndpointSlot(spec, "form"));
  long form = GetDataForm(formSymbol, kFormContextOutput);
  RefVar sendFlags(EndpointSlot(spec, "sendFlags"));
  // A missing or non-integer sendFlags slot counts as flags 1.
  unsigned long flags = ISINT(sendFlags.Get()) ? static_cast<unsigned long>(RINT(sendFlags.Get())) : 1;
  // The slots must exist before the send starts: OutputRaw writes its binary into the third slot
  // from the end, and the completion takes its slots from this queue.
  if (sync == 0) {
    AddArraySlot(fOutputQueue, RefVar(NILREF));
    AddArraySlot(fOutputQueue, options);
    AddArraySlot(fOutputQueue, spec);
  }
  // Set by OutputData and OutputRaw when they make a send of no bytes wait. Their `sync` is their
  // own copy, so this flag is how the change is noticed below.
  fSentNothing = 0;
  long result = 0;
  switch (form) {
    case kFormInvalid:
      result = kSCErrBadForm;
      break;
    case kFormDefault:
      result = IsRaw(data) ? OutputRaw(data, spec, sync, flags, timeout, array)
                           : OutputData(data, form, sync, flags, timeout, array);
      break;
    case kFormBinary:
      // With the binary form a string is sent in place as well, untranslated, unlike under the
      // default form.
      result = IsBinary(data) ? OutputRaw(data, spec, sync, flags, timeout, array)
                              : OutputData(data, form, sync, flags, timeout, array);
      break;
    case kFormFrame:
      result = IsFrame(data) ? OutputFrame(data, sync, flags, timeout, array)
                             : OutputData(data, form, sync, flags, timeout, array);
      break;
    default:
      result = OutputData(data, form, sync, flags, timeout, array);
      break;
  }
  if (result == 0 && sync == 0 && fSentNothing != 0) {
    // The endpoint sends nothing for no bytes and reports no completion: this output's queue slots go
    // and it completes now, so that the next completion reaches the next output's spec.
    SetLength(fOutputQueue, Length(fOutputQueue) - 3);
    // The option results go back to the script's options before the array that holds them is
    // deleted.
    if (array != nullptr) result = ConvertFromOptionArray(options, array);
    delete array;
    DoCompletion(result, spec, options);
    return 0;
  }
  if (result == 0 && sync != 0 && array != nullptr) result = ConvertFromOptionArray(options, array);
  if (sync != 0 || result != 0) delete array;
  // A send that did not start gets no completion, so its own three slots come off the tail. With
  // one earlier output waiting, the length goes from 6 back to 3 and that output's slots stay at
  // the front.
  if (result != 0 && sync == 0) SetLength(fOutputQueue, Length(fOutputQueue) - 3);
  return result;
}

// Translates the data into a new pointer block and sends that, without a length in front. The
// block passes to the send only when a send with bytes has started without waiting; SndComplete
// then frees it, and in the other cases it is freed here.
long TNewScriptEndpointClient::OutputData(const RefVar& data, long form, unsigned char sync,
                                          unsigned long flags, unsigned long timeout, TOptionArray* options) {
  ScriptDataOutParms parms;
  parms.data = data;
  parms.form = form;
  parms.encoding = fEncoding;
  parms.useHandle = 0;
  parms.prefix = 0;
  Ptr block = nullptr;
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run(
          [&] { block = reinterpret_cast<Ptr>(GetScriptDataOutXlator()->Translate(&parms, nullptr)); })) {
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    return TranslatorExceptionCode(caught);
  }
  long length = block != nullptr ? static_cast<long>(GetPtrSize(block)) : 0;
  // No bytes: the send is made waiting, since no completion follows it.
  if (length == 0) {
    fSentNothing = 1;
    sync = 1;
  }
  result = fEndpoint->nSnd(reinterpret_cast<unsigned char*>(block), &length, flags, timeout, sync, options);
  if (!(result == 0 && sync == 0 && length > 0) && block != nullptr) DisposPtr(block);
  return result;
}

// Flattens the frame into a block with four bytes of room at the front, fills those with the
// length and sends the whole block. The sink is made on first use and kept for later frames.
long TNewScriptEndpointClient::OutputFrame(const RefVar& data, unsigned char sync, unsigned long flags,
                                           unsigned long timeout, TOptionArray* options) {
  if (fFlattenSink == nullptr) {
    fFlattenSink = MakeFrameSink("PFlattenPtr");
    if (fFlattenSink == nullptr) {
      OSErr error = MemError();
      // MemError may hold no error although the sink is missing. A code is answered even then,
      // since 0 would read as success.
      return error != noErr ? error : kSCErrNoMemory;
    }
  }
  FlattenPtrParms parms;
  parms.object = data;
  parms.useHandle = 0;
  parms.prefix = 4;
  Ptr block = nullptr;
  if (long error = script_endpoint_output::RunSink(fFlattenSink, &parms, &block)) return error;
  if (block == nullptr) return kSCErrNothing;
  long size = static_cast<long>(GetPtrSize(block));
  // The length word does not count itself: a block of 104 bytes starts with 100, most significant
  // byte first.
  WriteBig32(reinterpret_cast<uint8_t*>(block), static_cast<uint32_t>(size - 4));
  long result =
      fEndpoint->nSnd(reinterpret_cast<unsigned char*>(block), &size, flags, timeout, sync, options);
  if (!(result == 0 && sync == 0)) DisposPtr(block);
  return result;
}

// Sends straight from the object's memory, so the object stays locked until the send is over. If
// the send goes on after this call, SndComplete unlocks the binary it finds in the queue.
long TNewScriptEndpointClient::OutputRaw(const RefVar& data, const RefVar& spec, unsigned char sync,
                                         unsigned long flags, unsigned long timeout, TOptionArray* options) {
  LockRef(data.Get());
  long binaryLength = Length(data);
  long offset = 0;
  long length = binaryLength;
  long error = 0;
  RefVar target(EndpointSlot(spec, "target"));
  // A target frame narrows the send to a part of the binary: offset 2 and length 5 send the bytes
  // 2 to 6.
  if (IsFrame(target)) {
    RefVar offsetValue(EndpointSlot(target, "offset"));
    offset = ISINT(offsetValue.Get()) ? static_cast<long>(RINT(offsetValue.Get())) : 0;
    RefVar lengthValue(EndpointSlot(target, "length"));
    // The length is compared with what remains after the offset, not added to it, so a huge value
    // cannot overflow the check.
    if (ISINT(lengthValue.Get())) {
      length = static_cast<long>(RINT(lengthValue.Get()));
      // Bytes before or beyond the binary are never sent.
      if (offset < 0 || length < 0 || offset > binaryLength || length > binaryLength - offset)
        error = kSCErrBadTarget;
    } else {
      // Without a length the rest of the binary is sent: offset 4 of 10 bytes gives 6. Offset 10
      // leaves nothing and is an error here, while an explicit length of 0 is accepted.
      length = binaryLength - offset;
      if (offset < 0 || length < 1) error = kSCErrBadTarget;
    }
  }
  if (error != 0) {
    UnlockRef(data.Get());
    return error;
  }
  if (length == 0) {
    fSentNothing = 1;
    sync = 1;
  }
  // This output's slots are the last three, so its first one is at length minus 3. The binary goes
  // in before the send, so that the completion finds it.
  if (sync == 0) SetArraySlotRef(fOutputQueue.Get(), Length(fOutputQueue) - 3, data.Get());
  auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(data.Get())) + offset;
  long size = length;
  long result = fEndpoint->nSnd(bytes, &size, flags, timeout, sync, options);
  if (!(result == 0 && sync == 0)) {
    // The slot is emptied along with the unlock; DoOutput then removes the three slots.
    if (sync == 0) SetArraySlotRef(fOutputQueue.Get(), Length(fOutputQueue) - 3, NILREF);
    UnlockRef(data.Get());
  }
  return result;
}

// Matches completions to outputs by order: the front slot belongs to the output that has just
// ended. After it is removed, the options and spec lead the queue for OptionCommandComplete.
void TNewScriptEndpointClient::SndComplete(TEndpointEvent* event) {
  auto* sent = static_cast<TSndCompleteEvent*>(event);
  RefVar queue(fOutputQueue.Get());
  RefVar binary(Length(queue) > 0 ? GetArraySlotRef(queue.Get(), 0) : NILREF);
  if (Length(queue) > 0) ArrayRemoveCount(queue, 0, 1);
  // The binary is tested first because the bytes sent then lie inside an object and are no pointer
  // block to dispose of.
  if (IsBinary(binary)) {
    UnlockRef(binary.Get());
  } else if (sent->fSegment != nullptr) {
    delete sent->fSegment;
    sent->fSegment = nullptr;
  } else if (sent->fBuffer != nullptr) {
    DisposPtr(reinterpret_cast<Ptr>(sent->fBuffer));
    sent->fBuffer = nullptr;
  }
  TOptionArray* array = sent->fOptions;
  sent->fOptions = nullptr;
  OptionCommandComplete(event->fResult, queue, array);
}
