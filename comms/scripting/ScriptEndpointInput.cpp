// The script endpoint client's input: reading an input frame, keeping one receive posted, filtering the
// received bytes into the input buffer, testing the termination conditions after every byte and calling
// the input frame's scripts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BigEndian.h"
#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "interpreter/Marshalling.h"
#include "interpreter/VariableLookup.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace script_endpoint_input {

// As fDiscardAfter this lifts the limit: PostInput takes the smaller of the byte count and
// fDiscardAfter, so every byte of the input is passed on.
constexpr long kNoDiscardLimit = 0x7FFFFFFF;

// Tells a slot that is present but holds nil from one that is absent. ReadTermination needs the
// difference, because a nil useEOP switches the end-of-frame condition off while a missing one
// leaves it as the flags set it.
bool HasSlot(const RefVar& frame, const char* name) {
  RefVar symbol(Intern(name));
  long found = 0;
  (void)XGetVariable(frame, symbol, &found, false);
  return found != 0;
}

// The open-ended forms. The others, apart from binary, get a fixed or announced length in
// InitInputBuffers, so partial data, discardafter and end sequences make sense for these two
// alone.
bool TextForm(long form) {
  return form == kFormString || form == kFormBytes;
}

// A length of 0 gives an empty binary. The copy is skipped then, since the data pointer of an
// empty vector may be null.
Ref NewBinary(const unsigned char* bytes, long length) {
  RefVar binaryClass(Intern("binary"));
  RefVar binary(AllocateBinary(binaryClass, length));
  if (length > 0) std::memcpy(BinaryData(binary.Get()), bytes, static_cast<size_t>(length));
  return binary.Get();
}

}  // namespace script_endpoint_input

unsigned char TNewScriptEndpointClient::CharacterToUByte(unsigned short character, long encoding) {
  UniChar unit = character;
  unsigned char byte = 0;
  ConvertUnicodeCharacters(&unit, &byte, static_cast<unsigned long>(encoding), 1);
  return byte;
}

// Forgets the input frame but leaves fInputBuffer, fBuffered and fReceivePending alone, so bytes
// that have already arrived are still there for the next input frame. An fRcvOptionsState of 2
// means there are no options to send or to hand to a script.
void TNewScriptEndpointClient::ResetInputState() {
  fInputSpec = NILREF;
  fEndSequences = NILREF;
  fProxyBytes = NILREF;
  fProxyReplacements = NILREF;
  fByteCount = 0;
  fPartialFrequency = 0;
  fSevenBit = 0;
  fRcvOptions = NILREF;
  fRcvOptionsState = 2;
  fInputForm = kFormString;
}

void TNewScriptEndpointClient::ClearInputSpec() {
  ResetInputState();
}

// Replaces the current input. A posted receive refuses the change before any state is touched,
// because its completion still relies on the present target and buffer. A nil frame also frees the
// buffer and the bytes in it, whereas a new frame keeps them and InitInputBuffers tests them
// against the new conditions.
long TNewScriptEndpointClient::DoInputSpec(const RefVar& spec) {
  if (fReceivePending != 0) return kSCErrReceivePending;
  ResetInputState();
  if (ISNIL(spec.Get())) {
    if (fInputBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fInputBuffer));
    fInputBuffer = nullptr;
    fInputCapacity = 0;
    fBuffered = 0;
    fPartialMark = 0;
    fNewData = 0;
    StopIdle();
    return 0;
  }
  fInputSpec = spec;
  long result = ReadInputSlots();
  // This can already deliver buffered bytes to the new frame's script, so it must follow
  // ReadInputSlots, which sets the form, target and conditions. Posting comes last because it
  // needs the target mode and byte count worked out here.
  if (result == 0) result = InitInputBuffers();
  if (result == 0) result = PostReceive();
  if (result == 0) {
    // The frame is tested again because a script called during InitInputBuffers may have cleared
    // the input in the meantime.
    if (fPartialFrequency > 0 && NOTNIL(fInputSpec.Get()))
      ResetIdle(static_cast<unsigned long>(fPartialFrequency), kMilliseconds);
    else
      StopIdle();
    return 0;
  }
  // Every other error undoes the half-read input, so that no later call works with a mixture of
  // slots.
  if (result != kSCErrReceivePending) {
    ResetInputState();
    StopIdle();
  }
  return result;
}

// Reads the slots in dependency order: the form decides which target is valid, and the flags must
// be known before the termination frame is judged. The first error wins, so a bad form is reported
// as such even if ReadTarget then fails too. Slots missing from the frame reset their fields, so
// nothing carries over from an earlier input.
long TNewScriptEndpointClient::ReadInputSlots() {
  using namespace script_endpoint_input;
  RefVar spec(fInputSpec.Get());
  long error = 0;
  fInputForm = GetDataForm(RefVar(EndpointSlot(spec, "form")), kFormContextInput);
  if (fInputForm == kFormInvalid) error = kSCErrBadForm;
  RefVar target(EndpointSlot(spec, "target"));
  if (IsFrame(target)) {
    long result = ReadTarget(target);
    if (error == 0) error = result;
  } else {
    fTarget = NILREF;
    if (error == 0 && fInputForm == kFormBinary) error = kSCErrNoBinaryTarget;
    if (error == 0 && fInputForm == kFormTemplate) error = kSCErrBadTemplate;
  }
  RefVar flags(EndpointSlot(spec, "rcvFlags"));
  if (ISINT(flags.Get())) {
    fRcvFlags = static_cast<unsigned long>(RINT(flags.Get()));
    // Framed receiving ends an input at the end of a frame by default. ReadTermination can still
    // turn that off.
    fUseEOP = (fRcvFlags & kEndpointFramed) != 0 ? 1 : 0;
  } else {
    fRcvFlags = 0;
    fUseEOP = 0;
  }
  if (error == 0) {
    RefVar termination(EndpointSlot(spec, "termination"));
    if (IsFrame(termination)) {
      error = ReadTermination(termination);
    } else {
      // Without a termination frame no count or sequence applies here. InitInputBuffers still sets
      // a count for the forms that have a length of their own.
      fByteCount = 0;
      fEndSequences = NILREF;
      if (TextForm(fInputForm)) {
        RefVar discard(EndpointSlot(spec, "discardafter"));
        fDiscardAfter = ISINT(discard.Get()) ? static_cast<long>(RINT(discard.Get())) : kDefaultDiscardAfter;
      } else {
        fDiscardAfter = kNoDiscardLimit;
      }
    }
  }
  // A negative limit would make the buffer smaller than the step by which it drops bytes.
  if (fDiscardAfter < 0) fDiscardAfter = 0;
  // This is a request only: PostReceive clears it again when the input's conditions do not allow
  // waiting for several bytes at once.
  fOptimize = NOTNIL(EndpointSlot(spec, "optimize")) ? 1 : 0;
  if (error != 0) return error;
  RefVar filter(EndpointSlot(spec, "filter"));
  if (IsFrame(filter)) {
    if (long result = ReadFilter(filter)) return result;
  } else {
    fProxyBytes = NILREF;
    fProxyReplacements = NILREF;
    fSevenBit = 0;
  }
  RefVar options(EndpointSlot(spec, "rcvOptions"));
  if (NOTNIL(options.Get())) {
    fRcvOptions = CloneOptions(options);
    // State 0 means still to be sent: PostReceive passes the options while it lasts, RcvComplete
    // moves it to 1 when an answer arrives, and TakeAnsweredOptions moves it to 2 once a script
    // has had them.
    fRcvOptionsState = 0;
  } else {
    fRcvOptions = NILREF;
    fRcvOptionsState = 2;
  }
  RefVar frequency(EndpointSlot(spec, "partialfrequency"));
  if (ISINT(frequency.Get())) {
    // Partial data of a number, template, frame or binary could not be parsed meaningfully before
    // it is complete, so asking for it is an error.
    if (!TextForm(fInputForm)) return kSCErrBadPartial;
    fPartialFrequency = static_cast<long>(RINT(frequency.Get()));
  } else {
    fPartialFrequency = 0;
  }
  RefVar timeout(EndpointSlot(spec, "reqTimeout"));
  fInputTimeout = ISINT(timeout.Get()) ? static_cast<unsigned long>(RINT(timeout.Get())) *
                                             static_cast<unsigned long>(kMilliseconds)
                                       : 0;
  return 0;
}

// Accepts a target frame for templates and binaries alone; with any other valid form its mere
// presence is an error. The template's arglist is not checked here but used by InitInputBuffers to
// work out the size.
long TNewScriptEndpointClient::ReadTarget(const RefVar& target) {
  if (fInputForm == kFormTemplate) {
    RefVar typelist(EndpointSlot(target, "typelist"));
    if (!IsArray(typelist)) return kSCErrBadTemplate;
    fTarget = typelist;
    return 0;
  }
  if (fInputForm == kFormBinary) {
    RefVar data(EndpointSlot(target, "data"));
    if (!IsBinary(data)) return kSCErrNoBinaryTarget;
    fTarget = data;
    RefVar offset(EndpointSlot(target, "offset"));
    fTargetOffset = ISINT(offset.Get()) ? static_cast<long>(RINT(offset.Get())) : 0;
    // Received bytes go only inside the binary.
    if (fTargetOffset < 0 || fTargetOffset >= Length(data)) return kSCErrBadTarget;
    return 0;
  }
  fTarget = NILREF;
  return kSCErrBadTarget;
}

// Characters, numbers, templates and frames are refused here because InitInputBuffers gives them
// their byte count. Binary input may use a count or the end of a frame, but no end sequence.
long TNewScriptEndpointClient::ReadTermination(const RefVar& termination) {
  using namespace script_endpoint_input;
  if (!TextForm(fInputForm) && fInputForm != kFormBinary) return kSCErrBadTermination;
  if (HasSlot(termination, "useEOP")) {
    RefVar useEOP(EndpointSlot(termination, "useEOP"));
    // With framed receiving a nil useEOP turns the condition off and any other value leaves it on.
    // Without framing there is no frame end to wait for, so a value other than nil is an error and
    // nil changes nothing.
    if ((fRcvFlags & kEndpointFramed) != 0) {
      if (ISNIL(useEOP.Get())) fUseEOP = 0;
    } else if (NOTNIL(useEOP.Get())) {
      return kSCErrBadTermination;
    }
  }
  RefVar count(EndpointSlot(termination, "byteCount"));
  if (ISINT(count.Get())) {
    fByteCount = static_cast<long>(RINT(count.Get()));
    // A counted input is passed on whole, so discardafter is not consulted.
    fDiscardAfter = kNoDiscardLimit;
  } else {
    fByteCount = 0;
    RefVar discard(EndpointSlot(fInputSpec, "discardafter"));
    fDiscardAfter = ISINT(discard.Get()) ? static_cast<long>(RINT(discard.Get())) : kDefaultDiscardAfter;
  }
  RefVar sequences(EndpointSlot(termination, "endsequence"));
  if (ISNIL(sequences.Get())) return 0;
  // Binary data goes straight into the target and does not pass through CheckForInput, the place
  // where sequences are compared.
  if (fInputForm == kFormBinary) return kSCErrBadTermination;
  fEndSequences = MakeArray(0);
  long error = 0;
  if (IsArray(sequences)) {
    for (long i = 0; i < Length(sequences) && error == 0; ++i)
      error = AddEndArrayElement(RefVar(GetArraySlotRef(sequences.Get(), i)));
  } else {
    error = AddEndArrayElement(sequences);
  }
  // An empty list becomes nil, so that CheckForInput and PostReceive can tell from nil alone that
  // there are no sequences.
  if (error != 0 || Length(fEndSequences) == 0) fEndSequences = NILREF;
  return error;
}

// Brings each accepted kind to one of two shapes that CheckEndArray compares: an integer for a
// single byte, or a binary for a run of bytes. Symbols are shut out explicitly and end in the
// error at the bottom.
long TNewScriptEndpointClient::AddEndArrayElement(const RefVar& element) {
  using namespace script_endpoint_input;
  Ref value = element.Get();
  if (ISCHAR(value)) return AddProxyArrayElement(element, fEndSequences);
  // Nil adds no entry. The index later reported to the script counts entries kept, so with nil
  // followed by one sequence, that sequence has index 0.
  if (ISNIL(value)) return 0;
  if (ISINT(value) || (IsBinary(element) && !IsString(element) && !IsSymbol(element))) {
    AddArraySlot(fEndSequences, element);
    return 0;
  }
  if (IsString(element)) {
    long units = Length(element) / static_cast<long>(sizeof(UniChar));
    std::vector<unsigned char> bytes;
    const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(element.Get()));
    // Stops at the first null character, so a string's terminator does not become part of the
    // bytes to match.
    for (long i = 0; i < units && characters[i] != 0; ++i)
      bytes.push_back(CharacterToUByte(characters[i], fEncoding));
    RefVar binary(NewBinary(bytes.data(), static_cast<long>(bytes.size())));
    AddArraySlot(fEndSequences, binary);
    return 0;
  }
  if (IsArray(element) && Length(element) > 0) {
    Ref first = GetArraySlotRef(element.Get(), 0);
    // The first element fixes the kind for the whole array; a later element of the other kind is
    // an error.
    bool integers = ISINT(first);
    if (!integers && !ISCHAR(first)) return kSCErrBadEndSequence;
    std::vector<unsigned char> bytes;
    long error = 0;
    for (long i = 0; i < Length(element); ++i) {
      Ref each = GetArraySlotRef(element.Get(), i);
      if (integers && ISINT(each)) {
        bytes.push_back(static_cast<unsigned char>(RINT(each)));
      } else if (!integers && ISCHAR(each)) {
        bytes.push_back(CharacterToUByte(RCHAR(each), fEncoding));
      } else {
        error = kSCErrBadEndSequence;
        break;
      }
    }
    // After an error this adds the bytes gathered so far, which does no lasting harm because
    // ReadTermination drops the whole list when an error comes back.
    RefVar binary(NewBinary(bytes.data(), static_cast<long>(bytes.size())));
    AddArraySlot(fEndSequences, binary);
    return error;
  }
  return kSCErrBadEndSequence;
}

// Builds two parallel lists: entry i of fProxyBytes is the byte to look for and entry i of
// fProxyReplacements what takes its place. Binary input cannot be filtered, as its bytes are
// received directly into the target.
long TNewScriptEndpointClient::ReadFilter(const RefVar& filter) {
  if (fInputForm == kFormBinary) return kSCErrBadFilter;
  RefVar proxies(EndpointSlot(filter, "byteproxy"));
  fProxyBytes = NILREF;
  fProxyReplacements = NILREF;
  if (NOTNIL(proxies.Get())) {
    fProxyBytes = MakeArray(0);
    fProxyReplacements = MakeArray(0);
    long error = 0;
    if (IsArray(proxies)) {
      for (long i = 0; i < Length(proxies) && error == 0; ++i)
        error = AddProxyFrame(RefVar(GetArraySlotRef(proxies.Get(), i)));
    } else {
      error = AddProxyFrame(proxies);
    }
    // Both lists go to nil together, since FilterRcvComplete tests fProxyBytes and then indexes
    // the replacements without a check of its own.
    if (error != 0 || Length(fProxyBytes) == 0) {
      fProxyBytes = NILREF;
      fProxyReplacements = NILREF;
    }
    if (error != 0) return error;
  }
  fSevenBit = NOTNIL(EndpointSlot(filter, "sevenbit")) ? 1 : 0;
  return 0;
}

long TNewScriptEndpointClient::AddProxyFrame(const RefVar& frame) {
  if (!IsFrame(frame)) return kSCErrBadProxy;
  RefVar byte(EndpointSlot(frame, "byte"));
  RefVar proxy(EndpointSlot(frame, "proxy"));
  if (ISCHAR(byte.Get())) {
    if (long error = AddProxyArrayElement(byte, fProxyBytes)) return error;
  } else {
    // Left as it is: a byte that is not an integer never matches a received byte.
    AddArraySlot(fProxyBytes, byte);
  }
  if (long error = AddProxyArrayElement(proxy, fProxyReplacements)) {
    // Takes back the byte just added, because the two lists must stay equally long for their
    // indexes to agree.
    SetLength(fProxyBytes, Length(fProxyBytes) - 1);
    return error;
  }
  return 0;
}

// Serves proxies and single-character end sequences alike. A null character is refused, while the
// integer 0 is accepted. Nil is stored as it is, and as a replacement it makes FilterRcvComplete
// drop the byte.
long TNewScriptEndpointClient::AddProxyArrayElement(const RefVar& element, const RefVar& list) {
  Ref value = element.Get();
  if (ISCHAR(value)) {
    if (RCHAR(value) == 0) return kSCErrNullProxy;
    AddArraySlot(list, RefVar(MAKEINT(CharacterToUByte(RCHAR(value), fEncoding))));
    return 0;
  }
  if (ISINT(value) || ISNIL(value)) {
    AddArraySlot(list, element);
    return 0;
  }
  return kSCErrBadProxy;
}

// The buffer grows but does not shrink, and bytes already in it survive. If growing fails, the old
// pointer and capacity stay in place. A size below 1 is raised to 1.
long TNewScriptEndpointClient::GrowInputBuffer(long size) {
  if (size < 1) size = 1;
  if (fInputBuffer == nullptr) {
    fInputBuffer = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(size)));
    if (fInputBuffer == nullptr) return kSCErrNoMemory;
    fInputCapacity = size;
    fBuffered = 0;
  } else if (fInputCapacity < size) {
    Ptr grown = ReallocPtr(reinterpret_cast<Ptr>(fInputBuffer), static_cast<Size>(size));
    if (grown == nullptr) return kSCErrNoMemory;
    fInputBuffer = reinterpret_cast<unsigned char*>(grown);
    fInputCapacity = size;
  }
  return 0;
}

// Turns each form into a byte count and a buffer size, then runs bytes left over from an earlier
// input through the new conditions. The leftover bytes stay untouched for binary input, which does
// not use the buffer.
long TNewScriptEndpointClient::InitInputBuffers() {
  using namespace script_endpoint_input;
  fTargetMode = 0;
  fAwaitingFrameLength = 0;
  long size = 0;
  bool skipBuffer = false;
  switch (fInputForm) {
    case kFormChar:
      fByteCount = 1;
      size = 1;
      break;
    case kFormNumber:
      fByteCount = 4;
      size = 4;
      break;
    case kFormTemplate: {
      RefVar arglist(EndpointSlot(RefVar(EndpointSlot(fInputSpec, "target")), "arglist"));
      long templateSize = 0;
      if (long error =
              MarshalArgumentSize(arglist, fTarget, &templateSize, static_cast<unsigned long>(fEncoding)))
        return error;
      if (templateSize == 0) return kSCErrNothing;
      fByteCount = templateSize;
      size = templateSize;
      break;
    }
    case kFormFrame:
      // A frame arrives as a 4-byte length followed by that many bytes. CheckForInput switches
      // from the first count to the second, and PostInput switches back for the next frame.
      fAwaitingFrameLength = 1;
      fByteCount = 4;
      size = 4;
      break;
    case kFormBinary: {
      long room = Length(fTarget) - fTargetOffset;
      // With a 100-byte binary and offset 20 the room is 80: a count of 50 stands, while a missing
      // count or one of 90 becomes 80.
      if (!(fByteCount > 0 && fByteCount <= room)) fByteCount = room;
      fTargetMode = 1;
      skipBuffer = true;
      break;
    }
    default:
      // The extra step leaves fDiscardAfter bytes in a full buffer after kInputDropStep of them
      // are dropped, and means the bytes are moved once per step rather than for every byte
      // received.
      size = fByteCount >= 1 ? fByteCount : fDiscardAfter + kInputDropStep;
      break;
  }
  if (!skipBuffer) {
    if (long error = GrowInputBuffer(size)) return error;
  }
  fPartialMark = 0;
  fNewData = 0;
  if (fBuffered > 0 && fInputBuffer != nullptr && !skipBuffer) {
    fNewData = 1;
    // Replays the leftover bytes as if they arrived one at a time, with i as the count so far.
    // When bytes were consumed the rest moved to the front, so counting starts again at 1. With 10
    // bytes and a count of 4, two inputs are delivered and 2 bytes remain. The frame is tested
    // each time because a script may end the input.
    for (long i = 1; i <= fBuffered && NOTNIL(fInputSpec.Get());) {
      long before = fBuffered;
      if (long error = CheckForInput(i, 0)) return error;
      i = fBuffered != before ? 1 : i + 1;
    }
  }
  return 0;
}

// Keeps at most one receive posted. During a completion it reports success without posting,
// because RcvComplete posts the next receive itself once the received bytes are used up.
long TNewScriptEndpointClient::PostReceive() {
  if (fReceivePending != 0 || fInRcvCompletion != 0) return 0;
  if (fEndpoint == nullptr) return kSCErrNoClient;
  TOptionArray* options = nullptr;
  if (fRcvOptionsState == 0 && NOTNIL(fRcvOptions.Get())) {
    if (long error = PrepOptions(fRcvOptions, &options)) return error;
  }
  // The endpoint is given the address of this copy, so fRcvFlags keeps what the input frame asked
  // for.
  fReceiveFlags = fRcvFlags;
  long result = 0;
  if (fTargetMode != 0) {
    if (!IsBinary(fTarget)) {
      delete options;
      return kSCErrNoBinaryTarget;
    }
    // The binary may have changed size since the input frame was read.
    if (fTargetOffset < 0 || fByteCount < 1 || fTargetOffset + fByteCount > Length(fTarget)) {
      delete options;
      return kSCErrBadTarget;
    }
    // The endpoint writes through a raw pointer into the binary, so the object must not move until
    // the receive completes. RcvComplete unlocks it, or the lines below do if the receive is
    // refused.
    LockRef(fTarget.Get());
    fReceivePending = 1;
    fRawSize = fByteCount;
    result = fEndpoint->nRcv(reinterpret_cast<unsigned char*>(BinaryData(fTarget.Get())) + fTargetOffset,
                             &fRawSize, fByteCount, &fReceiveFlags, fInputTimeout, 0, options);
    if (result != 0) UnlockRef(fTarget.Get());
  } else {
    fReceiveSegment.Reset();
    // A threshold of 1 lets every byte be tested as soon as it arrives, which end sequences and
    // partial data need. With a plain count, waiting for more loses nothing: for a count of 200
    // with 50 buffered, 150 bytes are wanted, up to kOptimizedReceiveSize.
    long threshold = 1;
    if (fOptimize != 0 && fByteCount >= 1 && ISNIL(fEndSequences.Get())) {
      if (fPartialFrequency == 0) {
        threshold = std::min<long>(fByteCount - fBuffered, kOptimizedReceiveSize);
      } else {
        fOptimize = 0;
      }
    } else {
      fOptimize = 0;
    }
    // The segment cannot hold more than its size, so a larger threshold could not be met; the
    // lower bound covers a buffer that already holds the full count.
    threshold = std::max<long>(1, std::min<long>(threshold, fReceiveSegment.GetSize()));
    fReceivePending = 1;
    result = fEndpoint->nRcv(&fReceiveSegment, threshold, &fReceiveFlags, fInputTimeout, 0, options);
  }
  if (result != 0) {
    // A refused receive brings no completion, so the mark is cleared and the options freed here.
    // After a successful call RcvComplete does both.
    fReceivePending = 0;
    delete options;
  }
  return result;
}

// Finishes one receive and starts the next. Any error, including one from posting again, ends the
// input: its state is cleared and the completion reported with the old frame.
void TNewScriptEndpointClient::RcvComplete(TEndpointEvent* event) {
  auto* received = static_cast<TRcvCompleteEvent*>(event);
  // Cleared before any script runs, so that an InputScript can set a new input frame; DoInputSpec
  // would otherwise refuse it.
  fReceivePending = 0;
  long result = received->fResult;
  if (fTargetMode != 0) {
    if (!IsBinary(fTarget))
      result = kSCErrNoBinaryTarget;
    else
      UnlockRef(fTarget.Get());
  }
  if (ISNIL(fInputSpec.Get())) result = kSCErrNoInputSpec;
  if (received->fOptions != nullptr) {
    if (result == 0 && NOTNIL(fRcvOptions.Get())) {
      ConvertFromOptionArray(fRcvOptions, received->fOptions);
      fRcvOptionsState = 1;
    }
    delete received->fOptions;
    received->fOptions = nullptr;
  }
  if (result == 0) {
    // Clears the flag on every way out, including an exception from a script. The enclosing block
    // ends before PostReceive is called, which would post nothing while the flag is set.
    struct InCompletion {
      unsigned char& flag;
      explicit InCompletion(unsigned char& f) : flag(f) { flag = 1; }
      ~InCompletion() { flag = 0; }
    };
    {
      InCompletion guard(fInRcvCompletion);
      if (fTargetMode != 0) {
        result = RawRcvComplete(received);
      } else {
        fReceiveSegment.Seek(0, kSeekFromStart);
        result = FilterRcvComplete(received->fFlags);
      }
    }
    if (result == 0 && NOTNIL(fInputSpec.Get())) result = PostReceive();
  }
  if (result != 0) {
    // Held here because ResetInputState clears fInputSpec, and the completion still needs the
    // frame.
    RefVar spec(fInputSpec.Get());
    ResetInputState();
    DoCompletion(result, spec, RefVar(MAKEINT(0)));
  }
}

// Takes the segment byte by byte through proxies, the seven-bit mask and CheckForInput. Fields are
// read afresh for each byte because a script may change the input halfway; the remaining bytes
// then follow the new one, and the loop stops if the buffer was freed.
long TNewScriptEndpointClient::FilterRcvComplete(unsigned long flags) {
  unsigned char endOfFrame = (flags & kEndpointMore) == 0 ? 1 : 0;
  while (fInputBuffer != nullptr && !fReceiveSegment.AtEOF()) {
    int byte = fReceiveSegment.Get();
    if (byte < 0) break;
    bool dropped = false;
    if (NOTNIL(fProxyBytes.Get())) {
      long count = Length(fProxyBytes);
      for (long i = 0; i < count; ++i) {
        Ref each = GetArraySlotRef(fProxyBytes.Get(), i);
        // The first matching entry decides, and its replacement is not looked up again. Only the
        // low 8 bits of an integer replacement are used.
        if (ISINT(each) && RINT(each) == byte) {
          Ref replacement = GetArraySlotRef(fProxyReplacements.Get(), i);
          if (ISINT(replacement))
            byte = static_cast<int>(RINT(replacement) & 0xFF);
          else
            dropped = true;
          break;
        }
      }
    }
    if (dropped) continue;
    // Masked after the proxies, so proxies see the byte as received and a replacement of 0xC1 ends
    // up as 0x41.
    if (fSevenBit != 0) byte &= 0x7F;
    fNewData = 1;
    if (fBuffered >= fInputCapacity) {
      // Never written beyond the buffer: the oldest bytes make room.
      long drop = std::min<long>(kInputDropStep, fBuffered);
      std::memmove(fInputBuffer, fInputBuffer + drop, static_cast<size_t>(fBuffered - drop));
      fBuffered -= drop;
      // The mark counts bytes from the front of the buffer, so it moves down with them and stops
      // at 0 if those bytes are gone.
      fPartialMark = std::max<long>(0, fPartialMark - drop);
    }
    fInputBuffer[fBuffered++] = static_cast<unsigned char>(byte);
    if (long error = CheckForInput(fBuffered, endOfFrame)) return error;
  }
  return 0;
}

// Tests the first count bytes, whose last one is the newest under test; more may follow when
// leftover bytes are replayed. A byte count takes precedence over end sequences, and those over
// the end of a frame. PostInput is told the cause as 1 for the count, 2 for the frame end and 3 or
// more for a sequence.
long TNewScriptEndpointClient::CheckForInput(long count, unsigned char endOfFrame) {
  bool delivered = false;
  if (fByteCount >= 1 && count == fByteCount) {
    if (fAwaitingFrameLength != 0) {
      // The length is big-endian: bytes 00 00 01 00 announce 256 bytes. It is removed from the
      // buffer, so the object starts at the front. With a length below 1 the state stays as it is
      // and the next 4 bytes are read as a length again.
      auto length = static_cast<int32_t>(ReadBig32(fInputBuffer));
      std::memmove(fInputBuffer, fInputBuffer + 4, static_cast<size_t>(fBuffered - 4));
      fBuffered -= 4;
      fPartialMark = std::max<long>(0, fPartialMark - 4);
      if (length >= 1) {
        fAwaitingFrameLength = 0;
        if (long error = GrowInputBuffer(length)) return error;
        fByteCount = length;
      }
      return 0;
    }
    if (long error = PostInput(count, 1)) return error;
    delivered = true;
  } else {
    long found = NOTNIL(fEndSequences.Get()) ? CheckEndArray(fInputBuffer + count - 1) : 0;
    if (found > 0) {
      // CheckEndArray counts from 1, so its first sequence gives condition 3, which PostInput
      // reports as index 0.
      if (long error = PostInput(count, found + 2)) return error;
      // After a delivery the buffer has changed, and a script may even have freed it, so the drop
      // below must be skipped.
      delivered = true;
    } else if (endOfFrame != 0 && fUseEOP != 0 && fReceiveSegment.AtEOF()) {
      if (long error = PostInput(count, 2)) return error;
      delivered = true;
    }
  }
  // A full buffer without a finished input loses its oldest bytes. For text without a count at
  // least fDiscardAfter bytes remain, as the buffer was made one step larger.
  if (!delivered && fInputBuffer != nullptr && count == fInputCapacity && fBuffered >= kInputDropStep) {
    std::memmove(fInputBuffer, fInputBuffer + kInputDropStep,
                 static_cast<size_t>(fBuffered - kInputDropStep));
    fBuffered -= kInputDropStep;
    fPartialMark = std::max<long>(0, fPartialMark - kInputDropStep);
  }
  return 0;
}

// Returns the position, from 1, of the first entry in list order that ends at last, or 0. It
// compares within the buffer, so a sequence split over two receives is still found.
long TNewScriptEndpointClient::CheckEndArray(unsigned char* last) {
  long have = static_cast<long>(last - fInputBuffer) + 1;
  long count = Length(fEndSequences);
  for (long i = 0; i < count; ++i) {
    Ref element = GetArraySlotRef(fEndSequences.Get(), i);
    if (ISINT(element)) {
      if (have >= 1 && *last == static_cast<unsigned char>(RINT(element))) return i + 1;
      continue;
    }
    if (!IsBinary(element)) continue;
    long n = Length(element);
    // An empty sequence matches after any byte.
    if (n == 0) return i + 1;
    // The length test keeps the comparison from starting before the buffer when fewer than n bytes
    // are there.
    if (have >= n && std::memcmp(last - n + 1, BinaryData(element), static_cast<size_t>(n)) == 0)
      return i + 1;
  }
  return 0;
}

Ref TNewScriptEndpointClient::ParseInput(long form, long encoding, long length, unsigned char* bytes,
                                         const RefVar& target, long* error) {
  *error = 0;
  RefVar value;
  if (form == kFormFrame) {
    // The source is made on first use and kept for later frames.
    if (fUnflattenSource == nullptr) {
      fUnflattenSource = MakeFrameSource("PUnFlattenPtr");
      if (fUnflattenSource == nullptr) {
        OSErr memory = MemError();
        *error = memory != noErr ? memory : kSCErrNoMemory;
        return NILREF;
      }
    }
  }
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        if (form == kFormFrame) {
          UnFlattenPtrParms parms;
          parms.bytes = bytes;
          parms.length = length;
          value = static_cast<Ref>(fUnflattenSource->Translate(&parms, nullptr));
        } else {
          ScriptDataInParms parms;
          parms.data = bytes;
          parms.length = length;
          parms.form = form;
          parms.encoding = encoding;
          if (form == kFormTemplate) parms.typelist = target;
          value = static_cast<Ref>(GetScriptDataInXlator()->Translate(&parms, nullptr));
        }
      })) {
    // Received bytes that hold no streamed object are an error of this input, not of the program; so
    // is a value too large for memory (a streamed object may announce any size): -10007.
    bool badObject = form == kFormFrame &&
                     (Subexception(caught->name, "evt.ex.fr") || Subexception(caught->name, "evt.ex.pipe"));
    bool tooLarge = Subexception(caught->name, exOutOfMemory);
    // Translator errors are turned into codes as well. Anything else is passed on as an exception,
    // since it does not stem from the received bytes.
    if (!badObject && !tooLarge && !Subexception(caught->name, exTranslator)) handler.PassOn();
    *error = TranslatorExceptionCode(caught);
    return NILREF;
  }
  return value.Get();
}

namespace script_endpoint_input {

// The receive options an input passes: once answered, to the first input only.
Ref TakeAnsweredOptions(RefStruct& options, long& state) {
  // In state 0 the options are left alone, so PostReceive goes on sending them until an answer
  // arrives.
  if (state != 1) return NILREF;
  Ref answered = options.Get();
  options = NILREF;
  state = 2;
  return answered;
}

}  // namespace script_endpoint_input

// Parses the input, removes its bytes and calls InputScript. The buffer, counts and marks are
// brought up to date before the call, because the script may itself set a new input or ask for
// more. Condition 0 stands for input on request and passes nil instead of an info frame.
long TNewScriptEndpointClient::PostInput(long count, long condition) {
  using namespace script_endpoint_input;
  RefVar spec(fInputSpec.Get());
  RefVar value;
  long error = 0;
  long n = 0;
  bool hasScript = NOTNIL(EndpointSlot(spec, "InputScript"));
  if (count >= 1) {
    // Keeps the newest bytes: with 300 bytes and a limit of 256, parsing starts at offset 44. All
    // 300 are then removed, even if parsing failed or there is no script, so the same bytes are
    // not read twice.
    n = std::min(count, fDiscardAfter);
    if (hasScript) value = ParseInput(fInputForm, fEncoding, n, fInputBuffer + count - n, fTarget, &error);
    std::memmove(fInputBuffer, fInputBuffer + count, static_cast<size_t>(fBuffered - count));
    fBuffered -= count;
    if (fInputForm == kFormFrame) {
      fAwaitingFrameLength = 1;
      fByteCount = 4;
    }
  }
  fPartialMark = 0;
  fNewData = 0;
  if (!hasScript || ISNIL(value.Get()) || error != 0) return error;
  RefVar info;
  if (condition >= 1) {
    info = AllocateFrame();
    SetFrameSlot(info, RefVar(Intern("byteCount")), RefVar(MAKEINT(n)));
    const char* name = condition == 1 ? "byteCount" : condition == 2 ? "useEOP" : "endsequence";
    SetFrameSlot(info, RefVar(Intern("condition")), RefVar(Intern(name)));
    if (condition >= 3) SetFrameSlot(info, RefVar(Intern("index")), RefVar(MAKEINT(condition - 3)));
  }
  RefVar options(TakeAnsweredOptions(fRcvOptions, fRcvOptionsState));
  RefVar frame(fEndpointFrame.Get());
  RefVar args(MakeArray(4));
  SetArraySlotRef(args.Get(), 0, frame.Get());
  SetArraySlotRef(args.Get(), 1, value.Get());
  SetArraySlotRef(args.Get(), 2, info.Get());
  SetArraySlotRef(args.Get(), 3, options.Get());
  SendEndpointScript(frame, spec, RefVar(Intern("InputScript")), args, 0);
  return 0;
}

// The bytes are already in the target binary, so the script receives that object itself. Without
// an InputScript nothing is reported, and RcvComplete simply receives into the same place again.
long TNewScriptEndpointClient::RawRcvComplete(TRcvCompleteEvent* event) {
  using namespace script_endpoint_input;
  RefVar spec(fInputSpec.Get());
  if (ISNIL(EndpointSlot(spec, "InputScript"))) return 0;
  RefVar info(AllocateFrame());
  bool eop = fUseEOP != 0 && (event->fFlags & kEndpointMore) == 0;
  SetFrameSlot(info, RefVar(Intern("condition")), RefVar(Intern(eop ? "useEOP" : "byteCount")));
  SetFrameSlot(info, RefVar(Intern("byteCount")), RefVar(MAKEINT(event->fCount)));
  RefVar options(TakeAnsweredOptions(fRcvOptions, fRcvOptionsState));
  RefVar frame(fEndpointFrame.Get());
  RefVar args(MakeArray(4));
  SetArraySlotRef(args.Get(), 0, frame.Get());
  SetArraySlotRef(args.Get(), 1, fTarget.Get());
  SetArraySlotRef(args.Get(), 2, info.Get());
  SetArraySlotRef(args.Get(), 3, options.Get());
  SendEndpointScript(frame, spec, RefVar(Intern("InputScript")), args, 0);
  return 0;
}

// ----- Partial data and input on request -----

Ref TNewScriptEndpointClient::GetPartialData(long* error) {
  *error = 0;
  RefVar value;
  if (fBuffered > 0) value = ParseInput(fInputForm, fEncoding, fBuffered, fInputBuffer, fTarget, error);
  // Notes how much the script has seen, so that DoFlushPartial can drop exactly that. The bytes
  // stay buffered and will also be part of the finished input.
  fPartialMark = fBuffered;
  fNewData = 0;
  return value.Get();
}

// Passes partial data when bytes have arrived since the last time, then sets the timer again if
// the input still stands. An error ends the input instead, without another idle call.
void TNewScriptEndpointClient::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  ++fScriptDepth;
  struct Leave {
    TNewScriptEndpointClient* client;
    // Raising fScriptDepth puts off a disposal asked for by the script. It may be carried out
    // here, so nothing may use the client after this; the variables declared below are destroyed
    // earlier, being declared later.
    ~Leave() {
      --client->fScriptDepth;
      client->FinishDeferredDispose();
    }
  } leave{this};
  RefVar spec(fInputSpec.Get());
  if (fNewData != 0 && NOTNIL(spec.Get())) {
    if (ISNIL(EndpointSlot(spec, "partialscript"))) {
      fNewData = 0;
    } else {
      long error = 0;
      RefVar value(GetPartialData(&error));
      if (error == 0 && NOTNIL(value.Get())) {
        RefVar frame(fEndpointFrame.Get());
        RefVar args(MakeArray(2));
        SetArraySlotRef(args.Get(), 0, frame.Get());
        SetArraySlotRef(args.Get(), 1, value.Get());
        SendEndpointScript(frame, spec, RefVar(Intern("partialscript")), args, 1);
      }
      if (error != 0) {
        ResetInputState();
        DoCompletion(error, spec, RefVar(MAKEINT(0)));
        return;
      }
    }
  }
  if (NOTNIL(fInputSpec.Get()) && fPartialFrequency > 0)
    ResetIdle(static_cast<unsigned long>(fPartialFrequency), kMilliseconds);
}

Ref TNewScriptEndpointClient::DoPartial(long* error) {
  *error = 0;
  if (ISNIL(fInputSpec.Get())) {
    *error = kSCErrNoInputSpec;
    return NILREF;
  }
  if (!script_endpoint_input::TextForm(fInputForm)) {
    *error = kSCErrBadPartial;
    return NILREF;
  }
  RefVar value;
  if (fBuffered > 0) value = ParseInput(fInputForm, fEncoding, fBuffered, fInputBuffer, fTarget, error);
  // Unlike GetPartialData this leaves fNewData set, so the idle call still passes these bytes to
  // the partialscript.
  fPartialMark = fBuffered;
  return value.Get();
}

// Delivers whatever is buffered without waiting for a condition. With an empty buffer no value is
// made and the script is not called.
long TNewScriptEndpointClient::DoInput() {
  if (ISNIL(fInputSpec.Get())) return kSCErrNoInputSpec;
  return PostInput(fBuffered, 0);
}

// Drops the bytes the script has seen as partial data and keeps later ones: after 10 seen and 3
// more received, those 3 move to the front.
void TNewScriptEndpointClient::DoFlushPartial() {
  long mark = std::min(fPartialMark, fBuffered);
  if (mark > 0 && fInputBuffer != nullptr) {
    std::memmove(fInputBuffer, fInputBuffer + mark, static_cast<size_t>(fBuffered - mark));
    fBuffered -= mark;
  }
  fPartialMark = 0;
  fNewData = 0;
}

// Empties the buffer but keeps its memory, the input frame and any posted receive, so input goes
// on with the next bytes.
void TNewScriptEndpointClient::DoFlushInput() {
  fBuffered = 0;
  fPartialMark = 0;
  fNewData = 0;
}
