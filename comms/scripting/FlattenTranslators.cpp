/*
 * Moves whole object graphs through a pipe with a `TObjectWriter` or `TObjectReader`; the
 * translators differ in what lies behind the pipe. Each `Translate` casts its untyped argument to
 * its own parameter record, so caller and translator must agree on the record type. Where the
 * destination has to be allocated, the writer measures the object first and writes it afterwards.
 * `FTranslate` is the script entry: it makes the binary-object translators by name, runs one under
 * an exception handler, deletes it on either path and rethrows translator errors as
 * `exCommException`.
 */
#include "comms/scripting/FlattenTranslators.h"

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "base/PtrPipe.h"
#include "comms/endpoints/EndpointPipe.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"

// Both strings are lookup keys: `MakeFrameSink` and `MakeFrameSource` find a translator by its
// interface and implementation names, so changing either one here breaks the callers that ask by
// name.
constinit const TClassInfo PFlattenPtr::kClassInfo =
    MakeClassInfo<PFlattenPtr>("PFlattenPtr", "PFrameSink", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PUnFlattenPtr::kClassInfo =
    MakeClassInfo<PUnFlattenPtr>("PUnFlattenPtr", "PFrameSource", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PFlattenRef::kClassInfo =
    MakeClassInfo<PFlattenRef>("PFlattenRef", "PFrameSink", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PUnFlattenRef::kClassInfo =
    MakeClassInfo<PUnFlattenRef>("PUnFlattenRef", "PFrameSource", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PStreamOutRef::kClassInfo =
    MakeClassInfo<PStreamOutRef>("PStreamOutRef", "PFrameSink", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PStreamInRef::kClassInfo =
    MakeClassInfo<PStreamInRef>("PStreamInRef", "PFrameSource", kNoCapabilities, kClassVersion1);

// Measures the object, allocates prefix plus size, then writes behind the prefix. With a prefix of
// 4 and an object of 100 bytes the block has 104 bytes and the object fills bytes 4 to 103. The
// caller owns the returned block and must release it as a handle or a pointer, according to
// `useHandle`.
intptr_t PFlattenPtr::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return 0;
  auto* record = static_cast<FlattenPtrParms*>(parms);
  if (record->prefix < 0) ThrowTranslatorError(kSCErrBadForm);
  CPtrPipe pipe;
  TObjectWriter writer(record->object, pipe, 0);
  // The size is taken before the pipe has any memory behind it, because the block is allocated
  // from it.
  long size = writer.Size();
  // The limit is compared by subtraction, so the sum of prefix and size is formed only once it is
  // known to fit.
  if (size > kMaxBinaryLength - record->prefix) ThrowTranslatorError(kSCErrBadForm);
  long total = record->prefix + size;
  // The prefix is the caller's to fill; it is cleared so that nothing stale goes out should it not be.
  Handle handle = nullptr;
  Ptr block = nullptr;
  void* bytes = nullptr;
  if (record->useHandle) {
    handle = NewHandleClear(static_cast<Size>(total));
    if (handle == nullptr) ThrowTranslatorError(FailedMemoryError());
    // The pipe keeps writing through this plain address, so the handle must stay locked until the
    // writer has finished.
    bytes = HLock(handle);
  } else {
    block = NewPtrClear(static_cast<Size>(total));
    if (block == nullptr) ThrowTranslatorError(FailedMemoryError());
    bytes = block;
  }
  // Nothing else owns the block yet, so an exception from the pipe or the writer must release it
  // here before it travels on.
  TExceptionHandler handler;
  if (handler.Run([&] {
        pipe.Init(bytes, total, false, callback);
        if (record->prefix > 0) pipe.WriteSeek(record->prefix, kSeekFromStart);
        writer.Write();
      })) {
    if (handle != nullptr) DisposHandle(handle);
    if (block != nullptr) DisposPtr(block);
    handler.PassOn();
  }
  if (handle != nullptr) {
    HUnlock(handle);
    return reinterpret_cast<intptr_t>(handle);
  }
  return reinterpret_cast<intptr_t>(block);
}

// The result is a bare Ref in an integer; the caller should put it into a RefVar at once, as
// `FTranslate` does, since the local RefVar that held the object ends with this call.
intptr_t PUnFlattenPtr::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return static_cast<intptr_t>(NILREF);
  auto* record = static_cast<UnFlattenPtrParms*>(parms);
  // A null pointer is accepted with length 0; the reader then starts on an empty pipe.
  if (record->length < 0 || (record->length > 0 && record->bytes == nullptr))
    ThrowTranslatorError(kSCErrBadForm);
  CPtrPipe pipe;
  // The pipe only reads the bytes.
  pipe.Init(const_cast<unsigned char*>(record->bytes), record->length, false, callback);
  TObjectReader reader(pipe, record->context);
  RefVar object(reader.Read());
  return static_cast<intptr_t>(object.Get());
}

// Works as `PFlattenPtr` does, but the pipe itself makes the destination, a binary of exactly the
// measured size, on the store if one is given.
intptr_t PFlattenRef::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return 0;
  auto* record = static_cast<FlattenRefParms*>(parms);
  RefVar binary;
  {
    CRefPipe pipe;
    TObjectWriter writer(record->object, pipe, 0);
    long size = writer.Size();
    // The binary stays locked while the pipe writes into it.
    pipe.InitSink(size, record->store, callback);
    // The binary is put into a RefVar that outlives the pipe, so it is still held when the inner
    // block ends and its Ref is returned.
    binary = pipe.Binary();
    writer.Write();
  }
  return static_cast<intptr_t>(binary.Get());
}

intptr_t PUnFlattenRef::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return static_cast<intptr_t>(NILREF);
  auto* record = static_cast<FlattenRefParms*>(parms);
  // Only the bytes of a binary object can be read.
  if (!IsBinary(record->object)) ThrowTranslatorError(kSCErrBadForm);
  RefVar object;
  {
    // The inner block ends the reader and the pipe before the result is handed out; `object` is
    // declared outside it to survive them.
    CRefPipe pipe;
    pipe.InitSource(record->object, callback);
    TObjectReader reader(pipe, record->store);
    // Functions are refused before the first read, since the setting has to be in place when the
    // reader meets one.
    if (record->noCode) reader.SetAllowFunctions(0);
    object = reader.Read();
  }
  return static_cast<intptr_t>(object.Get());
}

// Sends the object through a 512-byte send buffer and no receive buffer, so large objects leave in
// pieces while the writer is still running. The result is 0 in every case; failure shows as an
// exception.
intptr_t PStreamOutRef::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return 0;
  auto* record = static_cast<StreamRefParms*>(parms);
  TEndpointPipe pipe;
  pipe.Init(record->endpoint, 0, kStreamTranslatorBufferSize, record->timeout, record->framing, callback);
  TObjectWriter writer(record->object, pipe, 0);
  // Progress is reported against the bytes the object takes.
  if (callback != nullptr) callback->fTotal = writer.Size();
  writer.Write();
  // The last part of the object may still be in the buffer, and without the flush it would not be
  // sent.
  pipe.FlushWrite();
  return 0;
}

// The mirror of `PStreamOutRef`, with the buffer on the receiving side. The record's `object` is
// not the thing read but the reader's context.
intptr_t PStreamInRef::Translate(void* parms, PipeCallBack* callback) {
  if (parms == nullptr) return static_cast<intptr_t>(NILREF);
  auto* record = static_cast<StreamRefParms*>(parms);
  TEndpointPipe pipe;
  pipe.Init(record->endpoint, kStreamTranslatorBufferSize, 0, record->timeout, record->framing, callback);
  TObjectReader reader(pipe, record->object);
  RefVar object(reader.Read());
  return static_cast<intptr_t>(object.Get());
}

// The script function.

namespace flatten_translators {

// Interned symbols of one name are one object, so identity is enough; a string with the same
// spelling does not match.
bool IsSymbolNamed(const RefVar& value, const char* name) {
  if (!IsSymbol(value)) return false;
  RefVar symbol(Intern(name));
  return EQRef(value.Get(), symbol.Get());
}

// The code itself travels in the data pointer, which must not be dereferenced or freed.
[[noreturn]] void ThrowCommError(long code) {
  Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
}

}  // namespace flatten_translators

Ref FTranslate(const RefVar&, const RefVar& data, const RefVar& translator, const RefVar& store,
               const RefVar&) {
  using namespace flatten_translators;
  // The translator's name and the kind of the data must agree. `flattener` with a binary, or
  // `unflattener` with a frame, leaves both flags false and ends in -54001. At most one flag can
  // be true, so just one of `sink` and `source` is made below.
  bool flatten = IsSymbolNamed(translator, "flattener") && IsFrame(data);
  bool noCode = IsSymbolNamed(translator, "unflattennocode");
  bool unflatten = (noCode || IsSymbolNamed(translator, "unflattener")) && IsBinary(data);
  if (!flatten && !unflatten) ThrowCommError(kSCErrBadForm);

  FlattenRefParms parms;
  parms.object = data;
  parms.store = store;
  parms.noCode = noCode ? 1 : 0;
  PFrameSink* sink = flatten ? MakeFrameSink("PFlattenRef") : nullptr;
  PFrameSource* source = unflatten ? MakeFrameSource("PUnFlattenRef") : nullptr;
  if (sink == nullptr && source == nullptr) {
    // A translator that cannot be made is reported as the memory manager's error, never as success.
    OSErr error = MemError();
    ThrowCommError(error != noErr ? error : kSCErrNoMemory);
  }
  // Declared outside the handler so that the object stays held while the translator is deleted.
  RefVar result;
  long error = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        result = static_cast<Ref>(sink != nullptr ? sink->Translate(&parms, nullptr)
                                                  : source->Translate(&parms, nullptr));
      })) {
    // The translator is deleted before the exception is passed on or converted, as no later step
    // could reach it.
    if (sink != nullptr) sink->Delete();
    if (source != nullptr) source->Delete();
    // Exceptions outside `exTranslator` keep their own name and data; only translator errors
    // become comm errors.
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    error = TranslatorExceptionCode(caught);
  } else {
    // A translation that finished is not failed afterwards by an older memory error: the memory
    // failures inside it came as exceptions.
    if (sink != nullptr) sink->Delete();
    if (source != nullptr) source->Delete();
  }
  // `TranslatorExceptionCode` never answers 0, so 0 here can only mean that the translation
  // finished.
  if (error != 0) ThrowCommError(error);
  return result.Get();
}
