// The sound server world, its request and power handlers, the DMA halves and the mixing.
#include "cards-sound/sound/SoundServer.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "cards-sound/sound/CodecChannel.h"
#include "cards-sound/sound/FrameSoundChannel.h"
#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"
#include "kernel/Ports.h"
#include "kernel/host/HostMachine.h"

// Runs the sound server: it owns the driver, the lists of channels and the DMA halves through
// which sound passes. Clients send requests to the server's port, and HandleRequest answers them
// at once or leaves the reply open. The driver's callbacks merely count finished buffers; an
// interrupt source turns the counts into messages, and handling those fills or empties the next
// half. Output mixes the ready channels into one half, while input offers one half to the running
// channels. MainConstructor must finish its setup before it publishes the port, because the
// interrupt source relies on it.
PSoundDriver* gSndDriver = nullptr;
// 0 means that no server is ready. The interrupt source then stays idle, and InitializeSound may
// start one.
unsigned long gSndPort = 0;
TSoundServer* gSoundServer = nullptr;

namespace sound_server {
namespace {

// Both counts fill one half exactly: 1872 samples of two bytes or 3744 of one byte make
// kSoundDMABufferBytes. Changing the buffer size means changing these as well.
constexpr long kSamples16 = 1872;
constexpr long kSamples8 = 3744;
constexpr unsigned long kInterruptMessageType = 0x4000000;

// One event and one message per direction are reused for every interrupt. The server's posted
// flags keep a message from being sent again before the last one was handled.
TUSoundRequest gOutputDoneEvent;
TUSoundRequest gInputDoneEvent;
TUAsyncMessage gOutputDoneMessage;
TUAsyncMessage gInputDoneMessage;
bool gMessagesReady = false;
bool gSourceRegistered = false;

// Reports work as due now when a finished buffer is waiting and no message for it is under way.
// Once the message is posted this answers false, until the server clears the flag.
bool SoundInterruptDeadline(Int64* deadline) {
  TSoundServer* server = gSoundServer;
  if (server == nullptr || gSndPort == 0 || !gMessagesReady) return false;
  bool output = server->fOutputPending.load() > 0 && !server->fOutputPosted.load();
  bool input = server->fInputPending.load() > 0 && !server->fInputPosted.load();
  if (!output && !input) return false;
  GetClock(deadline);
  return true;
}

void SoundInterruptDeliver() {
  TSoundServer* server = gSoundServer;
  if (server == nullptr || gSndPort == 0) return;
  // The pending count must be tested before the flag is exchanged: a flag set without a message
  // would never be cleared, and no later buffer would be announced. Buffers that finish while a
  // message is under way only raise the count, so three of them can share one message.
  if (server->fOutputPending.load() > 0 && !server->fOutputPosted.exchange(true))
    SendForInterrupt(gSndPort, gOutputDoneMessage.GetMsgId(), 0, &gOutputDoneEvent, sizeof gOutputDoneEvent,
                     kInterruptMessageType, 0, nullptr, false);
  if (server->fInputPending.load() > 0 && !server->fInputPosted.exchange(true))
    SendForInterrupt(gSndPort, gInputDoneMessage.GetMsgId(), 0, &gInputDoneEvent, sizeof gInputDoneEvent,
                     kInterruptMessageType, 0, nullptr, false);
}

// Buffers for the DMA halves: wired memory is what the hardware wants; the host has only ordinary.
unsigned char* NewHalf() {
  return reinterpret_cast<unsigned char*>(NewPtr(kSoundDMABufferBytes));
}

// The third flag is the one HostKeepsVolume reads; it is 0 here, so with this record the host does
// not keep the volume.
HostVolumeInfo gHostVolumeInfo = {{1, 1, 0, 0, 0, 0, 0, 0}, {0xC0321FD2u, 4, 29}};

}  // namespace
}  // namespace sound_server

// ----- Mixing -----

void MixLin16(void* destination, const void* source, long count) {
  // Samples are read and written byte by byte, high byte first, which makes the mixing independent
  // of the processor's byte order. The count is in samples, not bytes.
  auto* to = static_cast<unsigned char*>(destination);
  auto* from = static_cast<const unsigned char*>(source);
  for (long i = 0; i < count; ++i) {
    int a = static_cast<int16_t>(to[2 * i] << 8 | to[2 * i + 1]);
    int b = static_cast<int16_t>(from[2 * i] << 8 | from[2 * i + 1]);
    // Limiting the sum avoids wrapping: 30000 + 10000 gives 32767, where plain 16-bit arithmetic
    // would give -25536.
    int sum = std::clamp(a + b, -32768, 32767);
    to[2 * i] = static_cast<unsigned char>((sum >> 8) & 0xFF);
    to[2 * i + 1] = static_cast<unsigned char>(sum & 0xFF);
  }
}

void MixStd8(void* destination, const void* source, long count) {
  auto* to = static_cast<unsigned char*>(destination);
  auto* from = static_cast<const unsigned char*>(source);
  for (long i = 0; i < count; ++i) {
    // The bytes are unsigned with 0x80 as their zero, so each is centred and scaled to 16 bits
    // before the sum is limited. For 0xC0 and 0xE0 the sum 40960 is cut to 32767, and the result
    // is 0xFF.
    int sum = std::clamp((to[i] - 0x80) * 256 + (from[i] - 0x80) * 256, -32768, 32767);
    to[i] = static_cast<unsigned char>((sum >> 8) + 0x80);
  }
}

void MixMuLaw(void* destination, const void* source, long count) {
  auto* to = static_cast<unsigned char*>(destination);
  auto* from = static_cast<const unsigned char*>(source);
  for (long i = 0; i < count; ++i) {
    // Mu-law codes are logarithmic and cannot be added directly, so both are decoded, summed,
    // limited and encoded again.
    int sum = std::clamp(Lin16FromMuLaw(to[i]) + Lin16FromMuLaw(from[i]), -32768, 32767);
    to[i] = MuLawFromLin16(static_cast<int16_t>(sum));
  }
}

// Gives the byte that, repeated through a buffer, is silence: the midpoint for unsigned 8-bit
// samples, the code for zero in mu-law, and 0 for linear samples.
unsigned char SilenceByteFor(long encoding) {
  if (encoding == kSoundEncodingStd8) return 0x80;
  if (encoding == kSoundEncodingMuLaw) return 0xFF;
  return 0;
}

// ----- The host volume record -----

long RegisterHostVolumeInfo() {
  TUGestalt gestalt;
  return gestalt.RegisterGestalt(kGestaltHostVolume, &sound_server::gHostVolumeInfo,
                                 sizeof sound_server::gHostVolumeInfo);
}

bool HostKeepsVolume() {
  HostVolumeInfo info = {};
  TUGestalt gestalt;
  // Without a registered record the host is taken not to keep the volume.
  if (gestalt.Gestalt(kGestaltHostVolume, &info, sizeof info) != 0) return false;
  return info.flags[2] != 0;
}

// ----- Start -----

long SoundOutputIH(void* server) {
  // The driver may call this from a thread of its own, so it touches nothing but an atomic
  // counter. SoundInterruptDeadline finds the raised count and the server does the actual work
  // later.
  static_cast<TSoundServer*>(server)->fOutputPending.fetch_add(1);
  return 0;
}

long SoundInputIH(void* server) {
  static_cast<TSoundServer*>(server)->fInputPending.fetch_add(1);
  return 0;
}

long InitializeSound() {
  // Without the host's hook no server is started, but the codecs and the other registrations below
  // are still made.
  bool hooked = gHostRegisterSoundDriver != nullptr;
  RegisterSoundHardwareDriver();
  long result = 0;
  // The port is set once a server is ready, so calling this again does not start a second one.
  if (hooked && gSndPort == 0) {
    auto* server = new TSoundServer;
    // An error from starting the server is kept for the return value and does not stop the rest of
    // the setup.
    result = server->Init(kSoundServerName, true, kSoundServerStackSize, kSoundServerPriority, 0);
  }
  RegisterSoundCodecs();
  InstallFrameSoundStop();
  gMaxFilterNodes = FilterNodeSlotsFor(0);
  RegisterHostVolumeInfo();
  return result;
}

// Builds the server in order of dependence: driver, halves, callbacks, handlers, and last the
// globals that let others reach it. A failing step returns its error before the port is published.
long TSoundServer::MainConstructor() {
  using namespace sound_server;
  if (long result = TAppWorld::MainConstructor()) return result;
  PSoundDriver* driver = nullptr;
  if (long result = CreateSoundHardwareDriver(&driver)) return result;
  gSndDriver = driver;
  fMix = NewHalf();
  fOutput[0] = NewHalf();
  fOutput[1] = NewHalf();
  if (fMix == nullptr || fOutput[0] == nullptr || fOutput[1] == nullptr) return kMemErrNoMemory;
  // The driver is told which version of the record is wanted, so this is set before the call.
  fInfo.version = 1;
  driver->GetDriverInfo(&fInfo);
  fSilence = SilenceByteFor(fInfo.encoding);
  // The mixing procedure is replaced for 8-bit output only; 16-bit output keeps the one the member
  // already has.
  if (fInfo.bitsPerSample != 16) fMixProc = fInfo.encoding == kSoundEncodingMuLaw ? MixMuLaw : MixStd8;
  // Fresh memory holds arbitrary bytes, so both halves are made silent before the driver learns of
  // them.
  std::memset(fOutput[0], fSilence, kSoundDMABufferBytes);
  std::memset(fOutput[1], fSilence, kSoundDMABufferBytes);
  driver->SetOutputBuffers(fOutput[0], kSoundDMABufferBytes, fOutput[1], kSoundDMABufferBytes);
  driver->SetOutputCallbackProc(SoundOutputIH, this);
  // A driver without input leaves both input halves null, and StartInput and ScheduleInputBuffer
  // test for that.
  if (driver->Can(kSoundInputCapability)) {
    fInput[0] = NewHalf();
    fInput[1] = NewHalf();
    if (fInput[0] == nullptr || fInput[1] == nullptr) return kMemErrNoMemory;
    driver->SetInputBuffers(fInput[0], kSoundDMABufferBytes, fInput[1], kSoundDMABufferBytes);
  }
  driver->SetInputCallbackProc(SoundInputIH, this);
  driver->OutputOff();
  driver->InputOff();
  fHostKeepsVolume = HostKeepsVolume();
  fHandler = new TSoundServerHandler;
  if (long result = fHandler->Init(this)) return result;
  fPowerHandler = new TSoundPowerHandler;
  if (long result = fPowerHandler->Init(this)) return result;
  gOutputDoneEvent.selector = kSoundOutputDone;
  gInputDoneEvent.selector = kSoundInputDone;
  // The messages are initialized once and then kept. If either fails, SoundInterruptDeadline
  // reports nothing as due.
  if (!gMessagesReady)
    gMessagesReady = gOutputDoneMessage.Init(false) == 0 && gInputDoneMessage.Init(false) == 0;
  // Publishing comes after the handlers are set up, so a request or an interrupt message that
  // arrives finds them in place.
  gSoundServer = this;
  gSndPort = GetMyPort()->GetId();
  // The source is registered a single time; its procedures look up the current server through the
  // globals on each call.
  if (!gSourceRegistered)
    gSourceRegistered = HostRegisterInterruptSource(SoundInterruptDeadline, SoundInterruptDeliver);
  return 0;
}

// ----- Handlers -----

long TSoundServerHandler::Init(TSoundServer* server) {
  fServer = server;
  return TAEventHandler::Init(kSoundEventId, kSystemEventClass);
}

void TSoundServerHandler::AEHandlerProc(TUMsgToken* token, unsigned long*, TAEvent* event) {
  unsigned long replySize = 0;
  // True means that the event buffer now holds a reply of replySize bytes. False sends none from
  // here, as when a scheduled node keeps the token.
  if (fServer->HandleRequest(token, event, &replySize))
    SetReply(replySize, event);
  else
    DeferReply();
}

long TSoundPowerHandler::Init(TSoundServer* server) {
  fServer = server;
  return TSystemEventHandler::Init(kSysEvent_PowerOff, 0);
}

void TSoundPowerHandler::PowerOff(TAEvent*) {
  // Ends the sounds and switches the hardware off before the power goes.
  fServer->StopAll();
}

// Request and reply share the event's memory. The fields are therefore copied out first, since
// writing a reply overwrites them.
bool TSoundServer::HandleRequest(TUMsgToken* token, TAEvent* event, unsigned long* replySize) {
  auto* request = static_cast<TUSoundRequest*>(event);
  unsigned long selector = request->selector;
  unsigned long id = request->channel;
  long value = request->value;
  // A plain reply carries its result in the field that held the selector; the channel and value
  // fields stay available for further answers.
  auto plain = [&](long result) {
    request->selector = static_cast<unsigned long>(result);
    *replySize = kSoundPlainReplySize;
    return true;
  };
  auto node = [&](long result, TUSoundNodeReply* reply) {
    reply->result = result;
    *replySize = sizeof(TUSoundNodeReply);
    return true;
  };
  switch (selector) {
    case kSoundIgnoredSelector:
      return false;
    case kSoundStopAll:
      StopAll();
      return false;
    case kSoundOutputDone: {
      // With the flag cleared first, a buffer that finishes at this moment can post a message of
      // its own. The exchange below may already take that buffer into account; the later message
      // then finds a count of 0 and does nothing.
      fOutputPosted.store(false);
      if (fOutputPending.exchange(0) > 0) ScheduleOutputBuffer();
      return false;
    }
    case kSoundInputDone: {
      fInputPosted.store(false);
      // Input needs the count itself, because more than one finished half makes EmptyDMABuffer
      // skip the next one.
      long pending = fInputPending.exchange(0);
      if (pending > 0) ScheduleInputBuffer(pending);
      return false;
    }
    case kSoundOpenOutput:
    case kSoundOpenInput:
    case kSoundOpenCompressor:
    case kSoundOpenDecompressor: {
      // The id is written only by a successful open, so a failed request answers channel 0 along
      // with its error.
      unsigned long newId = 0;
      long result = selector == kSoundOpenOutput       ? OpenOutputChannel(&newId, value)
                    : selector == kSoundOpenInput      ? OpenInputChannel(&newId, value)
                    : selector == kSoundOpenCompressor ? OpenCompressorChannel(&newId, value)
                                                       : OpenDecompressorChannel(&newId, value);
      // The new id is returned in both fields.
      request->channel = newId;
      request->value = static_cast<long>(newId);
      return plain(result);
    }
    case kSoundClose:
      return plain(CloseChannel(id));
    case kSoundStart:
      return plain(StartChannel(id, nullptr));
    case kSoundStartSync: {
      // A successful start leaves the client waiting on the token handed to the channel. A failure
      // has to be answered here, or the client would wait for nothing.
      long result = StartChannel(id, token);
      if (result != 0) return plain(result);
      return false;
    }
    case kSoundPause:
    case kSoundStop: {
      // The reply is built apart from the request and then copied over the event; the assertion
      // makes sure that it fits the world's message buffer.
      TUSoundNodeReply reply;
      reply.channel = id;
      long result = selector == kSoundPause ? PauseChannel(id, &reply) : StopChannel(id, &reply);
      static_assert(sizeof(TUSoundNodeReply) <= kAppWorldBufferSize);
      auto* out = reinterpret_cast<TUSoundNodeReply*>(event);
      *out = reply;
      return node(result, out);
    }
    case kSoundSchedule: {
      auto* nodeRequest = static_cast<TUSoundNodeRequest*>(event);
      long result = ScheduleNode(nodeRequest, token);
      // An accepted node keeps the token and the reply stays open. A refused one is answered at
      // once, and its reference is saved first because the reply overwrites the request.
      if (result == 0) return false;
      unsigned long reference = nodeRequest->reference;
      auto* out = reinterpret_cast<TUSoundNodeReply*>(event);
      *out = TUSoundNodeReply();
      out->channel = id;
      out->reference = reference;
      out->state = 1;
      return node(result, out);
    }
    case kSoundCancel: {
      TUSoundNodeRequest cancel;
      cancel.channel = id;
      // For a cancel, the value field carries the reference of the node.
      cancel.reference = static_cast<unsigned long>(value);
      return plain(CancelNode(&cancel));
    }
    case kSoundSetOutputVolume: {
      long result = SetOutputVolume(value);
      // The client gets the volume the driver now reports, not the one it asked for.
      request->value = gSndDriver->GetOutputVolume();
      return plain(result);
    }
    case kSoundGetOutputVolume:
      request->value = gSndDriver->GetOutputVolume();
      return plain(0);
    case kSoundSetInputVolume:
      return plain(SetInputVolume(value));
    case kSoundSetInputDevice:
      return plain(SetInputDevice(id, value));
    case kSoundSetOutputDevice:
      return plain(SetOutputDevice(id, value));
    default:
      return plain(kSoundErrUnknownRequest);
  }
}

// ----- Channels -----

TSoundChannel* TSoundServer::FindIn(TSoundChannel* list, unsigned long id) {
  for (TSoundChannel* channel = list; channel != nullptr; channel = channel->Next())
    if (channel->Id() == id) return channel;
  return nullptr;
}

TSoundChannel* TSoundServer::FindChannel(unsigned long id) {
  for (TSoundChannel* list : {fOutputList, fDecompressorList, fInputList, fCompressorList})
    if (TSoundChannel* channel = FindIn(list, id)) return channel;
  return nullptr;
}

// Counts on from the last id, skipping 0 and ids still in use: after 5, with 6 open, comes 7. The
// largest value wraps to 1, so 0 stays free to mean no channel.
unsigned long TSoundServer::UniqueId() {
  unsigned long id = fLastId;
  do {
    id = id == ~0UL ? 1 : id + 1;
  } while (id == 0 || FindChannel(id) != nullptr);
  fLastId = id;
  return id;
}

TSoundChannel** TSoundServer::ListOf(TSoundChannel* channel) {
  unsigned long flags = channel->Flags();
  // The codec flags are tested before the direction, so a codec channel is found in its own list
  // whatever direction it also carries. This choice must agree with the lists the open functions
  // use, since Unlink depends on it.
  if (flags & TSoundChannel::kDecompressor) return &fDecompressorList;
  if (flags & TSoundChannel::kCompressor) return &fCompressorList;
  if (flags & TSoundChannel::kInput) return &fInputList;
  return &fOutputList;
}

void TSoundServer::Unlink(TSoundChannel* channel) {
  TSoundChannel** list = ListOf(channel);
  if (*list == channel) {
    *list = channel->Next();
  } else {
    for (TSoundChannel* c = *list; c != nullptr; c = c->Next())
      if (c->Next() == channel) {
        c->SetNext(channel->Next());
        break;
      }
  }
  channel->SetNext(nullptr);
}

long TSoundServer::OpenOutputChannel(unsigned long* id, unsigned long device) {
  // The check also covers a missing driver, so the driver can be used below without a test for
  // null.
  if (long result = RequireSoundCapability(gSndDriver, kSoundOutputCapability)) return result;
  TSoundDriverInfo info = {};
  info.version = 1;
  gSndDriver->GetDriverInfo(&info);
  auto* channel = new TDMAChannel(UniqueId(), &info, fHostKeepsVolume);
  channel->SetFlags(TSoundChannel::kOutput);
  channel->SetDevice(static_cast<long>(device));
  // New channels go to the front of the list, so the newest is the first that FillDMABuffer
  // considers.
  channel->SetNext(fOutputList);
  fOutputList = channel;
  *id = channel->Id();
  return 0;
}

long TSoundServer::OpenInputChannel(unsigned long* id, unsigned long device) {
  if (long result = RequireSoundCapability(gSndDriver, kSoundInputCapability)) return result;
  TSoundDriverInfo info = {};
  info.version = 1;
  gSndDriver->GetDriverInfo(&info);
  auto* channel = new TDMAChannel(UniqueId(), &info, fHostKeepsVolume);
  channel->SetFlags(TSoundChannel::kInput);
  channel->SetDevice(static_cast<long>(device));
  channel->SetNext(fInputList);
  fInputList = channel;
  *id = channel->Id();
  return 0;
}

long TSoundServer::OpenDecompressorChannel(unsigned long* id, unsigned long outputId) {
  if (long result = RequireSoundCapability(gSndDriver, kSoundOutputCapability)) return result;
  // The codec gets its target's id as well as the channel. Starting, pausing and stopping look the
  // target up again by id, so a target closed meanwhile is noticed as missing.
  auto* channel =
      new TCodecChannel(UniqueId(), TSoundChannel::kDecompressor, outputId, FindChannel(outputId));
  channel->SetNext(fDecompressorList);
  fDecompressorList = channel;
  *id = channel->Id();
  return 0;
}

long TSoundServer::OpenCompressorChannel(unsigned long* id, unsigned long inputId) {
  if (long result = RequireSoundCapability(gSndDriver, kSoundInputCapability)) return result;
  auto* channel = new TCodecChannel(UniqueId(), TSoundChannel::kCompressor, inputId, FindChannel(inputId));
  channel->SetNext(fCompressorList);
  fCompressorList = channel;
  *id = channel->Id();
  return 0;
}

long TSoundServer::CloseChannel(unsigned long id) {
  TSoundChannel* channel = nullptr;
  for (TSoundChannel* list : {fOutputList, fInputList, fDecompressorList, fCompressorList})
    if ((channel = FindIn(list, id)) != nullptr) break;
  if (channel == nullptr) return kSoundErrChannelClosed;
  // The nodes are ended while the channel is still whole; it then leaves its list before being
  // deleted, so the list does not keep a freed channel.
  channel->Stop(nullptr, 0);
  Unlink(channel);
  delete channel;
  return 0;
}

long TSoundServer::StartChannel(unsigned long id, TUMsgToken* token) {
  TSoundChannel* channel = FindChannel(id);
  if (channel == nullptr) return kSoundErrChannelClosed;
  unsigned long flags = channel->Flags();
  bool codec = (flags & (TSoundChannel::kCompressor | TSoundChannel::kDecompressor)) != 0;
  // Starts a DMA channel and then the hardware for its direction. The order matters, because
  // StartOutput and StartInput do nothing unless a channel is already running.
  auto startDirect = [&](TSoundChannel* target) -> long {
    unsigned long f = target->Flags();
    // Starting a channel that already runs is refused, while a paused one may be started to
    // continue.
    if ((f & TSoundChannel::kStarted) && !(f & TSoundChannel::kPaused)) return kSoundErrChannelClosed;
    if (long result = target->Start(token)) return result;
    if (f & TSoundChannel::kInput)
      StartInput(target->Device());
    else if (f & TSoundChannel::kOutput)
      StartOutput(target->Device());
    return 0;
  };
  if (!codec) return startDirect(channel);
  bool paused = (flags & TSoundChannel::kPaused) != 0;
  // A codec with queued nodes that is not paused is started itself. A paused or empty one passes
  // the start on to the DMA channel it is attached to.
  if (!paused && channel->Head() != nullptr) {
    if ((flags & TSoundChannel::kStarted)) return kSoundErrChannelClosed;
    if (long result = channel->Start(token)) return result;
    return 0;
  }
  long result = kSoundErrChannelClosed;
  if (TSoundChannel* dma = FindChannel(static_cast<TCodecChannel*>(channel)->TargetId())) {
    result = startDirect(dma);
    // An empty target is no error when it is started on behalf of a codec.
    if (result == kSoundErrNoData) result = 0;
  }
  if (paused) channel->ClearFlags(TSoundChannel::kPaused);
  return result;
}

long TSoundServer::PauseChannel(unsigned long id, TUSoundNodeReply* reply) {
  TSoundChannel* channel = FindChannel(id);
  if (channel == nullptr) return kSoundErrChannelClosed;
  if (!(channel->Flags() & (TSoundChannel::kCompressor | TSoundChannel::kDecompressor))) {
    channel->Pause(reply);
    return 0;
  }
  TSoundChannel* dma = FindChannel(static_cast<TCodecChannel*>(channel)->TargetId());
  if (dma == nullptr) return kSoundErrChannelClosed;
  // The caller gets one node reply: from the codec when it was started, with the DMA channel
  // paused silently, or else from the DMA channel's own node.
  if (channel->Flags() & TSoundChannel::kStarted) {
    channel->Pause(reply);
    dma->Pause(nullptr);
  } else {
    dma->Pause(reply);
  }
  return 0;
}

bool TSoundServer::AnyInputRunning() const {
  for (TSoundChannel* c = fInputList; c != nullptr; c = c->Next())
    if (c->IsRunning()) return true;
  return false;
}

void TSoundServer::HaltInputHardware() {
  gSndDriver->HaltInput();
  gSndDriver->InputOff();
  fInputRunning = false;
}

long TSoundServer::StopChannel(unsigned long id, TUSoundNodeReply* reply) {
  TSoundChannel* channel = FindChannel(id);
  if (channel == nullptr) return kSoundErrChannelClosed;
  unsigned long flags = channel->Flags();
  // A codec that was not started has nothing of its own to stop, so the request goes to its
  // target.
  if ((flags & (TSoundChannel::kCompressor | TSoundChannel::kDecompressor)) &&
      !(flags & TSoundChannel::kStarted)) {
    channel = FindChannel(static_cast<TCodecChannel*>(channel)->TargetId());
    if (channel == nullptr) return kSoundErrChannelClosed;
  }
  channel->Stop(reply, kSoundErrChannelClosed);
  // The flags are read again because the channel may now be the target. With two recordings
  // running, stopping one leaves the hardware on for the other. Output is not halted here;
  // ScheduleOutputBuffer switches it off when it runs dry.
  if ((channel->Flags() & (TSoundChannel::kInput | TSoundChannel::kCompressor)) && !AnyInputRunning())
    HaltInputHardware();
  return 0;
}

long TSoundServer::ScheduleNode(TUSoundNodeRequest* request, TUMsgToken* token) {
  TSoundChannel* channel = FindChannel(request->channel);
  // A request for a channel that does not exist is answered at once, so that its client does not
  // wait for a node that is never played.
  if (channel == nullptr) return kSoundErrChannelClosed;
  return channel->Schedule(request, token);
}

long TSoundServer::CancelNode(TUSoundNodeRequest* request) {
  TSoundChannel* channel = FindChannel(request->channel);
  // A channel that is gone has no node left to cancel, so this counts as success, unlike most
  // other requests for an unknown id.
  if (channel == nullptr) return 0;
  return channel->Cancel(request);
}

long TSoundServer::SetOutputVolume(long decibels) {
  // The volume last sent is remembered so that the driver is not called for an unchanged value.
  // FillDMABuffer updates the same member, and the two must stay in step.
  if (decibels != fOutputVolume) {
    gSndDriver->SetOutputVolume(decibels);
    fOutputVolume = decibels;
  }
  return 0;
}

long TSoundServer::SetInputVolume(long gain) {
  if (long result = RequireSoundCapability(gSndDriver, kSoundInputCapability)) return result;
  if (gSndDriver->GetInputVolume() != gain) gSndDriver->SetInputVolume(gain);
  return 0;
}

long TSoundServer::SetOutputDevice(unsigned long id, long device) {
  // An unknown id is ignored here, whereas SetInputDevice reports it.
  if (TSoundChannel* channel = FindChannel(id)) channel->SetDevice(device);
  return 0;
}

long TSoundServer::SetInputDevice(unsigned long id, long device) {
  TSoundChannel* channel = FindChannel(id);
  if (channel == nullptr) return kSoundErrChannelClosed;
  channel->SetDevice(device);
  return 0;
}

// ----- Stopping -----

void TSoundServer::StopList(TSoundChannel* list, long result) {
  // The channels stay open and linked; just their nodes end, with the given result.
  for (TSoundChannel* channel = list; channel != nullptr; channel = channel->Next())
    channel->Stop(nullptr, result);
}

void TSoundServer::StopCompressor() {
  StopList(fCompressorList, kSoundErrStoppedByServer);
}

void TSoundServer::StopDecompressor() {
  StopList(fDecompressorList, kSoundErrStoppedByServer);
}

void TSoundServer::StopAll() {
  // The codecs are stopped before the DMA channels they are attached to. The argument 1 below also
  // halts the hardware.
  StopCompressor();
  StopDecompressor();
  StopOutput(1);
  StopInput(1);
}

void TSoundServer::StopOutput(long device) {
  StopList(fOutputList, kSoundErrStoppedByServer);
  // The number serves only as a switch: 0 stops the channels and leaves the hardware as it is.
  if (device != 0) {
    gSndDriver->HaltOutput();
    gSndDriver->OutputOff();
    fOutputRunning = false;
  }
}

void TSoundServer::StopInput(long device) {
  StopList(fInputList, kSoundErrStoppedByServer);
  if (device != 0) HaltInputHardware();
}

// ----- Output -----

bool TSoundServer::AllOutputChannelsEmpty() const {
  for (TSoundChannel* c = fOutputList; c != nullptr; c = c->Next())
    if (c->IsRunning()) return false;
  return true;
}

bool TSoundServer::AllInputChannelsEmpty() const {
  return !AnyInputRunning();
}

bool TSoundServer::PrepOutputChannels() {
  bool ready = false;
  for (TSoundChannel* c = fOutputList; c != nullptr; c = c->Next())
    if (static_cast<TDMAChannel*>(c)->Prep()) ready = true;
  return ready;
}

long TSoundServer::FillDMABuffer() {
  using namespace sound_server;
  // The index moves on at once, so the next call fills the other half; the return value tells the
  // caller which one to queue.
  int half = fOutputIndex;
  fOutputIndex ^= 1;
  unsigned char* buffer = fOutput[half];
  bool wide = fInfo.bitsPerSample == 16;
  long samples = wide ? kSamples16 : kSamples8;
  long sampleBytes = wide ? 2 : 1;
  long largest = 0;
  long volume = 0;
  bool first = true;
  for (TSoundChannel* c = fOutputList; c != nullptr; c = c->Next()) {
    auto* channel = static_cast<TDMAChannel*>(c);
    if (!channel->Prep()) continue;
    long produced = samples;
    if (first) {
      channel->Produce(buffer, &produced);
      // The first channel writes straight into the half, and the rest is made silent so that later
      // channels can be mixed over its whole length. With 1000 of 1872 two-byte samples produced,
      // 1744 bytes from offset 2000 are cleared.
      std::memset(buffer + produced * sampleBytes, fSilence,
                  static_cast<size_t>((samples - produced) * sampleBytes));
      volume = channel->GetVolume();
      first = false;
    } else {
      channel->Produce(fMix, &produced);
      // Only the samples just produced are mixed, because the remainder of fMix may hold data from
      // an earlier channel.
      fMixProc(buffer, fMix, produced);
      // The hardware has one volume for the mixture, so the highest among the contributing
      // channels is used.
      volume = std::max(volume, channel->GetVolume());
    }
    largest = std::max(largest, produced);
  }
  // No channel had anything to play. The byte count 0 is the sign by which the callers recognize
  // an empty half.
  if (first) {
    std::memset(buffer, fSilence, kSoundDMABufferBytes);
    fOutputBytes[half] = 0;
    return half;
  }
  // Comes to the bytes of the longest contribution: 1000 two-byte samples give 3744 - 872 * 2 =
  // 2000.
  fOutputBytes[half] = static_cast<unsigned long>(kSoundDMABufferBytes - (samples - largest) * sampleBytes);
  if (volume != fOutputVolume) {
    gSndDriver->SetOutputVolume(volume);
    fOutputVolume = volume;
  }
  return half;
}

void TSoundServer::ScheduleOutputBuffer() {
  long half = FillDMABuffer();
  if (fOutputBytes[half] == 0) {
    // An empty half ends the output only once the driver is idle. While it is still active, a
    // buffer of 0 bytes is queued instead, so that sound already handed over is not cut off.
    if (gSndDriver->OutputActive(0) == 0) {
      gSndDriver->HaltOutput();
      gSndDriver->OutputOff();
      fOutputRunning = false;
    } else {
      gSndDriver->QueueOutputBuffer(half, 0);
    }
    return;
  }
  gSndDriver->QueueOutputBuffer(half, fOutputBytes[half]);
}

long TSoundServer::StartOutput(long device) {
  // Counts left from an earlier run must not trigger a refill for buffers that belong to it.
  fOutputPending.store(0);
  // If the output already runs, the new channel needs no start of its own; the next FillDMABuffer
  // picks it up.
  if (long active = gSndDriver->OutputActive(device)) return active;
  if (AllOutputChannelsEmpty()) return 0;
  long half = FillDMABuffer();
  // With nothing to play the hardware is not switched on at all.
  if (fOutputBytes[half] == 0) return 0;
  fOutputRunning = true;
  gSndDriver->OutputOn(device);
  gSndDriver->QueueOutputBuffer(half, fOutputBytes[half]);
  if (gSndDriver->StartOutputTransfer() != 0) return 0;
  // A driver that wants both halves in advance gets the second at once; otherwise it is filled
  // when the first is reported finished.
  if (gSndDriver->OutputWantsSecondBuffer() == 0) return 0;
  long second = FillDMABuffer();
  gSndDriver->QueueOutputBuffer(second, fOutputBytes[second]);
  return 0;
}

// ----- Input -----

long TSoundServer::StartInput(long device) {
  // Both the old count and the skip mark are dropped, so the first half of a new recording is not
  // passed over.
  fInputPending.store(0);
  fInputSkip = false;
  if (long active = gSndDriver->InputActive(device)) return active;
  if (AllInputChannelsEmpty() || fInput[0] == nullptr) return 0;
  fInputRunning = true;
  // One half is queued before the input is switched on, so there is room for the first samples.
  // The other follows after the start and takes over when the first is full.
  gSndDriver->QueueInputBuffer(fInputIndex, kSoundDMABufferBytes);
  gSndDriver->InputOn(device);
  if (gSndDriver->StartInputTransfer() == 0) gSndDriver->InputStarted();
  gSndDriver->QueueInputBuffer(fInputIndex ^ 1, kSoundDMABufferBytes);
  return 0;
}

void TSoundServer::EmptyDMABuffer(long pending) {
  using namespace sound_server;
  int half = fInputIndex;
  bool wide = fInfo.bitsPerSample == 16;
  long samples = wide ? kSamples16 : kSamples8;
  bool used = false;
  for (TSoundChannel* c = fInputList; c != nullptr; c = c->Next()) {
    auto* channel = static_cast<TDMAChannel*>(c);
    // A channel held by a compressor counts as using the half even if it takes nothing now, which
    // keeps the input going.
    if (channel->Flags() & TSoundChannel::kHeldByCompressor) used = true;
    if (fInputSkip || !channel->IsRunning()) continue;
    long consumed = samples;
    channel->Consume(fInput[half], &consumed);
    if (consumed > 0) used = true;
  }
  fInputBytes[half] = used ? kSoundDMABufferBytes : 0;
  // More than one finished half means the server fell behind, so the half handled next is not
  // given to the channels. The mark is worked out anew on each call and thus covers one half at a
  // time.
  fInputSkip = pending > 1;
  fInputIndex ^= 1;
}

void TSoundServer::ScheduleInputBuffer(long pending) {
  if (fInput[0] == nullptr) return;
  // Taken before EmptyDMABuffer moves the index on; read afterwards, it would name the wrong half
  // to queue.
  int half = fInputIndex;
  EmptyDMABuffer(pending);
  if (fInputBytes[half] != 0 || gSndDriver->InputActive(0) == 0) {
    gSndDriver->QueueInputBuffer(half, kSoundDMABufferBytes);
  } else {
    HaltInputHardware();
  }
}
