// The flatten and stream translators: whole object graphs in the streamed object format, written into
// and read from a byte block (`PFlattenPtr`, `PUnFlattenPtr`), a binary object (`PFlattenRef`,
// `PUnFlattenRef`) or an endpoint through an endpoint pipe (`PStreamOutRef`, `PStreamInRef`). Errors of
// the object writer and reader and of the pipe pass through as the exceptions they throw. Also the script
// function `Translate`, which flattens a frame into a binary and reads one back.
#pragma once

#include "comms/endpoints/Endpoint.h"
#include "comms/scripting/FrameTranslators.h"

// The size of the endpoint pipe's buffer that the stream translators use.
constexpr long kStreamTranslatorBufferSize = 512;

// The parameter record of `PFlattenPtr`.
struct FlattenPtrParms {
  RefVar object;
  uint8_t useHandle = 0;  // true: the result is a relocatable handle; false: a pointer block
  long prefix = 0;        // bytes reserved (cleared) in front of the flattened data, for the caller
};

// The parameter record of `PUnFlattenPtr`.
struct UnFlattenPtrParms {
  const unsigned char* bytes = nullptr;
  long length = 0;
  RefVar context;  // NIL, or a frame whose `tstore` (else `store`) slot receives large binaries
};

// The parameter record of `PFlattenRef` and `PUnFlattenRef`.
struct FlattenRefParms {
  RefVar object;       // out: the object to flatten; in: the binary to read
  RefVar store;        // out: NIL, or the store frame that holds the result as a large binary;
                       // in: the reader's context
  uint8_t noCode = 0;  // in: functions are refused
};

// The parameter record of `PStreamOutRef` and `PStreamInRef`.
struct StreamRefParms {
  RefVar object;                  // out: the object to send; in: the reader's context
  TEndpoint* endpoint = nullptr;  // open and connected
  unsigned long timeout = 0;      // for each send or receive, in clock units; 0: none
  uint8_t framing = 0;            // sends and receives are framed
};

class PFlattenPtr : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;
  // The block (a pointer, or an unlocked handle) of prefix + the flattened size; 0 for a NIL record.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

class PUnFlattenPtr : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;
  // The object read; NIL for a NIL record.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

class PFlattenRef : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;
  // A binary of class `binary` holding the flattened object; 0 for a NIL record.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

class PUnFlattenRef : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;
  // The object read from the binary; NIL for a NIL record.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

class PStreamOutRef : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;
  // Writes the object to the endpoint and flushes; 0. A callback's send total becomes the size streamed.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

class PStreamInRef : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;
  // The object read from the endpoint; NIL for a NIL record.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
};

// The script function: `flattener` and a frame give a binary (a large binary on the store when one is
// given); `unflattener` or `unflattennocode` and a binary give the object read. The fourth argument is
// not read. Errors are thrown as "evt.ex.comm" with the code; -54001 for any other pairing.
Ref FTranslate(const RefVar& rcvr, const RefVar& data, const RefVar& translator, const RefVar& store,
               const RefVar& unused);
