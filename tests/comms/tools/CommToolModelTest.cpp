// Random request sequences from two client tasks against a model of the tool's channels. The
// loopback tool runs without a timer here: its ticks come as requests, so that everything it does
// follows from the order of the messages on its port. After each request a synchronous request
// waits until the tool has taken every message it can take; the model, fed the same messages in the
// same order, says which requests are answered by then and with what (result, reply size, counts,
// received bytes and the statuses of the request's options). At the end a close answers everything
// still queued.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/BufferSegment.h"
#include "comms/tools/CommTool.h"
#include "comms/tools/OptionArray.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/UnderSanitizer.h"

namespace comm_tool_model_test {
namespace {

using loopback_tool::StartLoopTool;
using loopback_tool::TLoopbackTool;
using loopback_tool::ToolClient;

// A put is far smaller than a get's room, so one get can join the bytes of several puts: 64 bytes
// hold 21 whole puts and one byte more.
constexpr long kPutSize = 3;
constexpr long kGetRoom = 64;
// The model's limit for bytes waiting between puts and gets. A put that finds less room is cut
// short: with 511 bytes queued it adds one byte and its count is 1.
constexpr long kToolQueueRoom = 512;

// The options a request may carry, and the status each ends with once the tool has walked it.
enum OptionKind { kOwn, kRefused, kUnknown, kBadOpCode, kService, kLate };
// Indexed by OptionKind and written the way StatusText writes a status: the number, then P if the
// option is marked processed. kService has a plain 0 because the model's walk passes over it.
const char* const kOptionText[] = {"0P", "-9P", "-4", "-5P", "0", "0P"};

enum class Op { kGet, kPut, kControl, kEvent, kKill, kStatus, kResArb, kAbort, kTick };

// What a client is asked to send.
struct Spec {
  // The step that sends the request, so it is unique within a run. It also picks a put's bytes and
  // serves as the connect value, which ties an answer to its request.
  int id = 0;
  Op op = Op::kTick;
  unsigned long detail = 0;  // control code, kill mask, status or arbitration kind, management opcode
  std::vector<int> options;  // none: no option array
  bool hasOptions = false;
  bool shared = false;  // the options go through the client's shared memory
};

// A request as its client sent it, and what came back.
struct Entry {
  // The send is asynchronous, so the message, buffers, list and options must stay at their
  // addresses until the answer is in. Clients hold entries by unique_ptr for that reason: a
  // growing vector moves the pointers, not the entries.
  Spec spec;
  TUAsyncMessage message;
  alignas(8) unsigned char request[128] = {};
  alignas(8) unsigned char reply[80] = {};
  unsigned char bytes[kGetRoom] = {};
  CBufferSegment segment;
  CBufferList list;
  TOptionArray array;
  int step = -1;  // the step after which its answer was seen
  std::string answer;
  std::string statuses;  // the options' statuses as the client sees them at the end
};

// Turns an answer into text that can be compared with the model's. The reply size picks the
// structure to read: a put of three bytes gives "0/40/3", a get of them "0/48/3e:abc", an event
// "0/72/ev2v3", and a reply with no more to show "0/32".
std::string ReplyText(Entry& entry, long sendResult) {
  if (sendResult != 0) return "send " + std::to_string(sendResult);
  const auto* reply = reinterpret_cast<const TCommToolReply*>(entry.reply);
  std::string text = std::to_string(reply->fResult) + "/" + std::to_string(reply->fSize);
  if (reply->fSize == 40) {
    // Connect, listen and accept are also answered with 40 bytes; the model expects their connect
    // value at this place.
    text += "/" + std::to_string(reinterpret_cast<const TCommToolPutReply*>(entry.reply)->fPutBytesCount);
  } else if (reply->fSize == 48) {
    const auto* get = reinterpret_cast<const TCommToolGetReply*>(entry.reply);
    text += "/" + std::to_string(get->fGetBytesCount) + (get->fEndOfFrame != 0 ? "e" : "");
    // The bytes count only when the get succeeded; the model predicts none for a get that ended
    // with an error.
    if (reply->fResult == 0)
      text += ":" + std::string(reinterpret_cast<const char*>(entry.bytes), get->fGetBytesCount);
  } else if (reply->fSize == 72) {
    const auto* event = reinterpret_cast<const TCommToolGetEventReply*>(entry.reply);
    text += "/ev" + std::to_string(event->fEventCode) + "v" + std::to_string(event->fEventValue);
  }
  return text;
}

// Builds one option per kind, with labels indexed by OptionKind. kOwn, kBadOpCode share a label
// and differ in their opcode alone. A failed ASSERT leaves just this helper, and the caller goes
// on.
void BuildOptions(TOptionArray& array, const std::vector<int>& kinds) {
  ASSERT_EQ(array.Init(), 0);
  static const char* const labels[] = {"lpok", "lpng", "zzzz", "lpok", "sid ", "lplt"};
  for (int kind : kinds) {
    alignas(8) unsigned char block[64] = {};
    auto* option = reinterpret_cast<TOptionExtended*>(block);
    new (option) TOptionExtended(kind == kService ? kServiceOption : kPlainOption);
    option->fLabel = OptionLabel(*reinterpret_cast<const char(*)[5]>(labels[kind]));
    option->fLength = 24;
    option->SetOpCode(kind == kBadOpCode ? 0x600 : kOptionOpSet);
    // Inserting at the current count appends, so the array keeps the order of spec.options. The
    // model pairs statuses with options by that position.
    ASSERT_EQ(array.InsertOptionAt(array.GetArrayCount(), option), 0);
  }
}

// Joins the statuses with spaces in array order, for example "0P -4 0" for an own, an unknown and
// a service option.
std::string StatusText(TOptionArray& array) {
  std::string text;
  for (long k = 0; k < array.GetArrayCount(); ++k) {
    TOption* option = array.OptionAt(k);
    if (!text.empty()) text += " ";
    text += std::to_string(option->Status()) + (option->IsProcessed() ? "P" : "");
  }
  return text;
}

// Makes the request of `spec` in `entry` (in the sending client's task) and sends it without waiting.
void SendEntry(unsigned long port, Entry& entry) {
  const Spec& spec = entry.spec;
  if (spec.hasOptions) {
    BuildOptions(entry.array, spec.options);
    if (spec.shared) {
      ASSERT_EQ(entry.array.MakeShared(0), 0);
    }
  }
  TCommToolOptions options{nullptr};
  if (spec.hasOptions) {
    if (spec.shared) {
      // Shared options travel as a memory id, the others as a pointer to the array. With sharing,
      // the client's own array shows the tool's statuses only after they are copied back, which
      // ClientStatuses models.
      options.sharedMemId = entry.array.SharedMemId();
    } else {
      options.array = &entry.array;
    }
  }
  long count = spec.hasOptions ? entry.array.GetArrayCount() : 0;
  unsigned char shared = spec.shared ? 1 : 0;
  unsigned long size = 0;
  unsigned long type = 0;
  // Copies the finished request into the entry, because the local structure dies with its case
  // block while the message may still wait in the tool's queue.
  auto place = [&](const auto& request, unsigned long kind) {
    std::memcpy(entry.request, &request, sizeof request);
    size = sizeof request;
    type = kind;
  };
  switch (spec.op) {
    case Op::kGet: {
      ASSERT_EQ(entry.segment.Init(entry.bytes, kGetRoom), 0);
      ASSERT_EQ(entry.list.Init(false), 0);
      ASSERT_EQ(entry.list.Insert(&entry.segment), 0);
      TCommToolGetRequest get;
      get.fData.list = &entry.list;
      get.fOptions = options;
      get.fOptionCount = count;
      place(get, kCommToolGetRequestType);
      break;
    }
    case Op::kPut: {
      for (long k = 0; k < kPutSize; ++k)
        entry.bytes[k] = static_cast<unsigned char>('a' + (spec.id + k) % 26);
      ASSERT_EQ(entry.segment.Init(entry.bytes, kPutSize), 0);
      ASSERT_EQ(entry.list.Init(false), 0);
      ASSERT_EQ(entry.list.Insert(&entry.segment), 0);
      TCommToolPutRequest put;
      put.fData.list = &entry.list;
      put.fOptions = options;
      put.fOptionCount = count;
      place(put, kCommToolPutRequestType);
      break;
    }
    case Op::kControl:
      // Connect, listen and accept share one request structure and are told apart by the code
      // alone, so their codes have to lie side by side.
      if (spec.detail >= kCommToolConnect && spec.detail <= kCommToolAccept) {
        TCommToolConnectRequest connect(spec.detail);
        connect.fOptions = options;
        connect.fOptionCount = count;
        connect.fShared = shared;
        connect.fConnectValue = spec.id;
        place(connect, kCommToolControlRequestType);
      } else if (spec.detail == kCommToolBind) {
        TCommToolBindRequest bind;
        bind.fOptions = options;
        bind.fOptionCount = count;
        bind.fOptionsShared = shared;
        place(bind, kCommToolControlRequestType);
      } else if (spec.detail >= 0x300) {
        // Codes from 0x300 up are option management opcodes and go in fOpCode. DoControl in the
        // model splits them off at the same value.
        TCommToolOptionMgmtRequest manage;
        manage.fOpCode = spec.detail;
        manage.fOptions = options;
        manage.fOptionCount = count;
        manage.fOptionsShared = shared;
        place(manage, kCommToolControlRequestType);
      } else {
        place(TCommToolControlRequest(spec.detail), kCommToolControlRequestType);
      }
      break;
    case Op::kEvent:
      place(TCommToolControlRequest(), kCommToolGetEventRequestType);
      break;
    case Op::kKill: {
      TCommToolKillRequest kill;
      kill.fRequestTypeMask = spec.detail;
      place(kill, kCommToolKillRequestType);
      break;
    }
    case Op::kStatus: {
      TCommToolStatusRequest status;
      status.fStatusKind = spec.detail;
      place(status, kCommToolStatusRequestType);
      break;
    }
    case Op::kResArb: {
      TCommToolResArbRequest arbitration;
      arbitration.fKind = spec.detail;
      place(arbitration, kCommToolResArbRequestType);
      break;
    }
    case Op::kAbort:
      place(TCommToolControlRequest(), loopback_tool::kAbortRequestType);
      break;
    case Op::kTick:
      place(TCommToolControlRequest(), loopback_tool::kTickRequestType);
      break;
  }
  // Runs in the sending client's task, as does the later polling in CollectEntries: neither client
  // touches the other's messages.
  ASSERT_EQ(entry.message.Init(1), 0);
  TUPort to(port);
  EXPECT_EQ(to.SendRPCGoo(entry.message.GetMsgId(), entry.message.GetReplyMemId(), nullptr, entry.request,
                          size, type, kSendAsync, 0, entry.reply, sizeof entry.reply),
            0);
}

// Stamps each newly answered entry with the step after which it was seen. Entries stamped earlier
// are skipped, so the first sighting stands and can be compared with the step the model predicts.
void CollectEntries(std::vector<std::unique_ptr<Entry>>& entries, int step) {
  for (auto& entry : entries) {
    if (entry->step >= 0) continue;
    long result = entry->message.GetResult();
    if (result == kMsgPending) continue;
    entry->step = step;
    entry->answer = ReplyText(*entry, result);
  }
}

// ----- The model -----

constexpr unsigned long kSU = kToolSettingUp, kCO = kToolConnected, kTE = kToolTerminating,
                        kRP = kToolReleasePending, kCL = kToolClosing, kDI = kToolDisconnecting,
                        kLI = kToolListening, kTS = kToolTermStepsRunning, kBO = kToolBound;

// May exist before there is an answer, since StartWalk stores option statuses here; a step of -1
// means the request is still unanswered.
struct Predicted {
  int step = -1;
  std::string answer;
  std::vector<std::string> toolStatuses;  // the tool's copy (the client's own unless shared)
  bool copiedBack = false;
};

// Send queues a request and Pump takes what it can. Dispatch then either answers at once or leaves
// the request on its channel, to be finished by a tick, a transfer, a termination, a kill or a
// close. Answers are stamped with fStep, so the caller must set that before Send.
class Model {
 public:
  int fStep = 0;
  std::map<int, Predicted> fPredicted;
  std::string fErrors;

  void Send(const Spec& spec) {
    fQueue.push_back(spec);
    Pump();
  }
  bool Exited() const { return fExit; }
  // Being in the map is not enough, because the option walk adds an entry before the answer; the
  // step decides.
  bool Answered(int id) const { return fPredicted.count(id) != 0 && fPredicted.at(id).step >= 0; }

  // What the client sees of a request's options at the end.
  std::string ClientStatuses(const Spec& spec) {
    if (!spec.hasOptions) return "";
    Predicted& predicted = fPredicted[spec.id];
    std::string text;
    for (size_t k = 0; k < spec.options.size(); ++k) {
      if (!text.empty()) text += " ";
      // Without sharing the tool writes where the client reads, so statuses show even after a
      // failure. With sharing they show only if CleanUp copied them back; a shared connect that
      // was aborted still reads "0" for its options.
      bool tool = !spec.shared || predicted.copiedBack;
      text += tool && k < predicted.toolStatuses.size() && !predicted.toolStatuses[k].empty()
                  ? predicted.toolStatuses[k]
                  : "0";
    }
    return text;
  }

 private:
  // A walk over one record's options: 0 get, 1 put, 2 control.
  struct Walk {
    // next is the option to visit when the walk resumes, current the one a tick must finish.
    // active is set only for requests with options, so CleanUp copies nothing back for the others.
    const Spec* spec = nullptr;
    size_t next = 0;
    size_t current = 0;
    bool active = false;
  };

  // Aborts and ticks give 0: they occupy no channel, so Pump can take them whatever else is
  // running.
  static unsigned long KindOf(Op op) {
    switch (op) {
      case Op::kGet:
        return kCommToolGetRequestType;
      case Op::kPut:
        return kCommToolPutRequestType;
      case Op::kControl:
        return kCommToolControlRequestType;
      case Op::kEvent:
        return kCommToolGetEventRequestType;
      case Op::kKill:
        return kCommToolKillRequestType;
      case Op::kStatus:
        return kCommToolStatusRequestType;
      case Op::kResArb:
        return kCommToolResArbRequestType;
      default:
        return 0;
    }
  }
  static int ChannelOf(unsigned long kind) {
    // The tool's own mapping is used here, but the model also writes channel numbers directly: 0
    // get, 1 put, 2 control, 3 event, 4 kill, 5 status, 6 arbitration.
    return static_cast<int>(TCommTool::RequestTypeToChannelNumber(kind));
  }

  void Answer(const Spec& spec, const std::string& text) {
    Predicted& predicted = fPredicted[spec.id];
    // A second answer would hide the first, so it is recorded as an error that RunModel expects
    // not to find.
    if (predicted.step >= 0) fErrors += " model answered " + std::to_string(spec.id) + " twice";
    predicted.step = fStep;
    predicted.answer = text;
  }
  // Answers the request running on a channel and frees the channel.
  void Complete(int channel, const std::string& text) {
    // A free channel makes this a no-op, which lets TerminateComplete and DoKill complete channels
    // without first checking that something runs there.
    if (fChannel[channel] == nullptr) return;
    const Spec* spec = fChannel[channel];
    fChannel[channel] = nullptr;
    Answer(*spec, text);
  }
  static std::string Short(long result) { return std::to_string(result) + "/32"; }

  // Takes the oldest request whose channel is free and starts again from the front, since handling
  // one may free a channel. With a get running and a get and a put queued, the put is taken first
  // and the second get keeps its place.
  void Pump() {
    while (!fExit) {
      auto taken = fQueue.end();
      for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
        unsigned long kind = KindOf(it->op);
        if (kind == 0 || fChannel[ChannelOf(kind)] == nullptr) {
          taken = it;
          break;
        }
      }
      if (taken == fQueue.end()) return;
      // The request moves to fTaken before it is dispatched: channels and walks keep pointers to
      // it, and appending to a deque leaves references to its elements valid. Dispatch may also
      // flush fQueue, so no iterator into it is used afterwards.
      fTaken.push_back(*taken);
      fQueue.erase(taken);
      Dispatch(fTaken.back());
    }
  }

  void Dispatch(const Spec& spec) {
    unsigned long kind = KindOf(spec.op);
    if (kind == 0) {
      if (spec.op == Op::kAbort) {
        long result = StartAbort(loopback_tool::kToolAbortReason);
        // An abort that is turned down shows up as the result of the send itself, so ReplyText
        // prints "send" and the error rather than a reply.
        Answer(spec, result == 0 ? "0/0" : "send " + std::to_string(result));
      } else {
        Tick();
        Answer(spec, "0/0");
      }
      return;
    }
    int channel = ChannelOf(kind);
    fChannel[channel] = &spec;
    switch (spec.op) {
      case Op::kGet:
        if ((fState & kCO) == 0) return Complete(0, Short(kCommToolNotConnected));
        if ((fState & kRP) != 0) return Complete(0, Short(kCommToolReleasing));
        return StartWalk(0, spec);
      case Op::kPut:
        if ((fState & kCO) == 0) return Complete(1, Short(kCommToolNotConnected));
        if ((fState & kRP) != 0) return Complete(1, Short(kCommToolReleasing));
        return StartWalk(1, spec);
      case Op::kControl:
        return DoControl(spec);
      case Op::kEvent:
        // An event that came while nobody waited is handed over at once, and marking it delivered
        // keeps the next request from getting it again. Otherwise the request holds channel 3
        // until a termination, a kill or a close.
        if (fEventResult == kCommToolEventParked) {
          Complete(3, "0/72/ev2v" + std::to_string(fEventValue));
          fEventResult = kCommToolEventDelivered;
        }
        return;
      case Op::kKill:
        return DoKill(spec.detail);
      case Op::kStatus:
        return Complete(5, Short(spec.detail == 1 ? 0 : kCommToolNotSupported));
      default:
        return Complete(6, Short(spec.detail == 1 ? kCommToolReleaseRefused : kCommToolClaimRefused));
    }
  }

  // ----- Options -----

  void StartWalk(int record, const Spec& spec) {
    Walk& walk = fWalk[record];
    walk = Walk{};
    walk.spec = &spec;
    if (!spec.hasOptions) return OwnerContinues(record, 0);
    walk.active = true;
    // Empty strings stand for options the walk has not written; ClientStatuses prints them as "0".
    fPredicted[spec.id].toolStatuses.assign(spec.options.size(), "");
    ContinueWalk(record);
  }
  // Visits options from where the walk stopped. A late option ends the call until a tick: for own,
  // late, refused the first is "0P" at once, and the other two get their statuses on the tick.
  void ContinueWalk(int record) {
    Walk& walk = fWalk[record];
    std::vector<std::string>& statuses = fPredicted[walk.spec->id].toolStatuses;
    while (walk.next < walk.spec->options.size()) {
      size_t k = walk.next++;
      int kind = walk.spec->options[k];
      if (kind == kService) continue;
      if (kind == kLate) {
        walk.current = k;
        fLateOption = true;
        return;
      }
      statuses[k] = kOptionText[kind];
    }
    // The owner is told 0 whatever the statuses were: a refused or unknown option marks itself but
    // does not fail the request.
    OwnerContinues(record, 0);
  }
  void LateOptionDone() {
    // Only control requests carry late options, hence the fixed record. If a termination ended the
    // walk earlier in the same tick, the walk is inactive and the late answer is dropped.
    Walk& walk = fWalk[2];
    if (!walk.active) return;
    fPredicted[walk.spec->id].toolStatuses[walk.current] = kOptionText[kLate];
    ContinueWalk(2);
  }
  long CleanUp(int record, long result) {
    Walk& walk = fWalk[record];
    // Statuses are copied back only on success. The result is passed through so that a caller can
    // clean up and answer in one expression.
    if (walk.active && result == 0) fPredicted[walk.spec->id].copiedBack = true;
    walk.active = false;
    return result;
  }
  // Called once the options are done. A get waits for bytes, a put queues its own, and a control
  // request goes on by its code; connect and listen still need a tick, while accept, bind and
  // option management finish here.
  void OwnerContinues(int record, long result) {
    if (record == 0) {
      fGetWaiting = true;
      return Deliver();
    }
    if (record == 1) {
      long n = std::min<long>(kPutSize, kToolQueueRoom - static_cast<long>(fBytes.size()));
      for (long k = 0; k < n; ++k)
        fBytes.push_back(static_cast<char>('a' + (fWalk[1].spec->id + k) % 26));
      fPutCount = n;
      // The bytes are queued now and may satisfy a waiting get at once, but the put itself is
      // answered on a later tick. If it is killed or terminated before that, its bytes stay in
      // fBytes.
      fPutWaiting = true;
      return Deliver();
    }
    switch (fCode) {
      case kCommToolConnect:
        fPendingStart = kCommToolConnect;
        break;
      case kCommToolListen:
        // Set before the tick that completes the listen; a failed listen takes it back in
        // ListenComplete.
        fState |= kLI;
        fPendingStart = kCommToolListen;
        break;
      case kCommToolAccept:
        AcceptComplete(result);
        break;
      case kCommToolBind:
        BindComplete(result);
        break;
      default:
        OptionMgmtComplete(result);
        break;
    }
  }

  // ----- Transfers -----

  void Deliver() {
    // Called both when a get starts waiting and when a put adds bytes, so the order of the two
    // does not matter. With "abc" and "bcd" queued by requests 0 and 1, one get takes all six.
    if (!fGetWaiting || fBytes.empty()) return;
    long n = std::min<long>(kGetRoom, static_cast<long>(fBytes.size()));
    std::string bytes = fBytes.substr(0, static_cast<size_t>(n));
    fBytes.erase(0, static_cast<size_t>(n));
    GetComplete(0, n, ":" + bytes);
  }
  void GetComplete(long result, long count, const std::string& bytes = "") {
    fGetWaiting = false;
    CleanUp(0, result);
    // The end mark and the bytes belong to a successful get; one ended by a termination shows just
    // the reason, size 48 and count 0.
    Complete(0, std::to_string(result) + "/48/" + std::to_string(count) + (result == 0 ? "e" + bytes : ""));
  }
  void PutComplete(long result, long count) {
    fPutWaiting = false;
    CleanUp(1, result);
    // With no put running there is nothing to answer, and no release can have been held back by
    // it.
    if (fChannel[1] == nullptr) return;
    Complete(1, std::to_string(result) + "/40/" + std::to_string(count));
    ContinueRelease();
  }
  void ContinueRelease() {
    if ((fState & kRP) != 0 && (fState & (kSU | kCO)) != 0) {
      // Zero means that the release still waits or that its termination has begun, and the answer
      // comes later. Another result ends the release now.
      if (long started = ReleaseStart()) ReleaseComplete(started);
    }
  }

  // ----- Ticks and terminations -----

  void Tick() {
    // The termination goes first: it ends walks, starts and puts, so the steps below find nothing
    // left of them to complete.
    if (fTermWaiting) {
      fTermWaiting = false;
      TerminateComplete();
    }
    if (fLateOption) {
      // Cleared before the walk resumes, because the walk may stop at another late option and set
      // it again. A connect with two late options is therefore answered on the second tick, not
      // the first.
      fLateOption = false;
      LateOptionDone();
    }
    // Comes after the late option on purpose: when that was the last thing a connect waited for,
    // its start is set above and completes in this same tick.
    if (fPendingStart == kCommToolConnect) {
      fPendingStart = 0;
      ConnectComplete(0);
    } else if (fPendingStart == kCommToolListen) {
      fPendingStart = 0;
      ListenComplete(0);
    }
    if (fPutWaiting) {
      fPutWaiting = false;
      PutComplete(0, fPutCount);
    }
  }
  long StartAbort(long reason) {
    // A termination already under way keeps its first reason, and the later caller gets that
    // reason back.
    if ((fState & kTE) != 0) return fAbortReason;
    if ((fState & (kSU | kCO)) == 0) return kCommToolNotConnected;
    fState |= kTE | kTS;
    fAbortReason = reason;
    // The tool's one termination step cancels a pending start and waits a tick.
    fPendingStart = 0;
    fTermWaiting = true;
    return 0;
  }
  void TerminateComplete() {
    long reason = fAbortReason;
    fAbortReason = 0;
    // The state changes before the answers, because PutComplete goes on to ContinueRelease, which
    // decides by these flags.
    fState &= ~kToolTerminationClears;
    GetComplete(reason, 0);
    PutComplete(reason, 0);
    // Close was called while connected and could then only start the termination; now it is called
    // again to finish.
    if ((fState & kCL) != 0) {
      Close();
    } else if (fChannel[2] != nullptr) {
      switch (fCode) {
        case kCommToolConnect:
          ConnectComplete(reason);
          break;
        case kCommToolListen:
          ListenComplete(reason);
          break;
        case kCommToolAccept:
          AcceptComplete(reason);
          break;
        case kCommToolDisconnect:
          DisconnectComplete(0);
          break;
        case kCommToolRelease:
          ReleaseComplete(0);
          break;
        case kCommToolOptionMgmt:
          OptionMgmtComplete(reason);
          break;
        default:
          Complete(2, Short(reason));
          break;
      }
    }
    // A kill of a control request waits for the termination it started. With no kill running this
    // changes nothing the client sees.
    KillRequestComplete(kCommToolControlRequestType, 0);
    // The value 2 is set by a disconnect, a close or a kill from this side and brings no event. A
    // release reports "ev2v3", a plain abort "ev2v0". With no event request waiting, the event is
    // parked for the next one.
    if (fDisconnectValue != 2) {
      fEventValue = fDisconnectValue;
      if (fChannel[3] != nullptr) {
        Complete(3, "0/72/ev2v" + std::to_string(fEventValue));
        fEventResult = 0;
      } else {
        fEventResult = kCommToolEventParked;
      }
    }
  }

  // ----- Control -----

  void DoControl(const Spec& spec) {
    // Folds the management opcodes into one code, which OwnerContinues and TerminateComplete
    // switch on later; spec.detail keeps the exact opcode.
    fCode = spec.detail >= 0x300 ? kCommToolOptionMgmt : spec.detail;
    switch (fCode) {
      case kCommToolClose:
        return Close();
      case kCommToolConnect:
      case kCommToolListen:
        if ((fState & (kSU | kCO)) != 0) return Complete(2, Short(kCommToolAlreadyConnected));
        // A new connection forgets an event parked by the last one and the reason it ended.
        fEventResult = 0;
        fDisconnectValue = 0;
        // Set before the options are walked, so that an abort or a kill can already end a connect
        // that waits for a late option.
        fState |= kSU;
        fConnectValue = spec.id;
        return StartWalk(2, spec);
      case kCommToolAccept:
        if ((fState & kLI) == 0) return Complete(2, Short(kCommToolNotConnected));
        fConnectValue = spec.id;
        return StartWalk(2, spec);
      case kCommToolDisconnect:
        if ((fState & (kSU | kCO)) == 0) return DisconnectComplete(kCommToolNotConnected);
        fState |= kDI;
        // The first cause stays: a value set earlier in the same connection is not replaced.
        if (fDisconnectValue == 0) fDisconnectValue = 2;
        // No answer here: TerminateComplete answers the disconnect on a tick. If a termination was
        // already running, the result is ignored and that one answers.
        StartAbort(kCommToolTerminated);
        return;
      case kCommToolRelease:
        if ((fState & (kSU | kCO)) == 0) return Complete(2, Short(kCommToolNotConnected));
        // Stays on the channel unanswered; the running termination completes it with 0.
        if ((fState & kTE) != 0) return;
        fState |= kRP;
        if (fDisconnectValue == 0) fDisconnectValue = 3;
        if (long started = ReleaseStart()) ReleaseComplete(started);
        return;
      case kCommToolBind:
        if ((fState & (kSU | kCO)) != 0) return Complete(2, Short(kCommToolAlreadyConnected));
        if ((fState & kBO) != 0) return Complete(2, Short(kCommToolAlreadyBound));
        return StartWalk(2, spec);
      case kCommToolUnbind:
        if ((fState & (kSU | kCO)) != 0) return Complete(2, Short(kCommToolAlreadyConnected));
        fState &= ~kBO;
        return Complete(2, Short(0));
      case kCommToolOptionMgmt:
        if (spec.detail == kOptionOpProcess) return StartWalk(2, spec);
        return Complete(2, Short(0));  // no options field
      default:
        return Complete(2, Short(kCommToolNotSupported));
    }
  }
  long ReleaseStart() {
    // A release lets the running put finish first; PutComplete or the kill of that put calls
    // ContinueRelease to try again.
    if (fChannel[1] != nullptr) return 0;
    if ((fState & kTE) != 0) return fAbortReason;
    if ((fState & (kSU | kCO)) == 0) return kCommToolNotConnected;
    StartAbort(kCommToolTerminated);
    return 0;
  }
  // An accept sent as request 17 is answered "0/40/17" when it succeeds.
  void AnswerConnect(long result) {
    Complete(2, std::to_string(CleanUp(2, result)) + "/40/" + std::to_string(fConnectValue));
  }
  void ConnectComplete(long result) {
    fState &= ~kSU;
    if (result == 0) fState |= kCO;
    AnswerConnect(result);
  }
  void ListenComplete(long result) {
    // A successful listen keeps both flags, as accept is refused without the listening one. Accept
    // then clears it and turns setting up into connected.
    if (result != 0) fState &= ~(kSU | kLI);
    AnswerConnect(result);
  }
  void AcceptComplete(long result) {
    fState &= ~kLI;
    ConnectComplete(result);
  }
  void BindComplete(long result) {
    result = CleanUp(2, result);
    if (result == 0) fState |= kBO;
    Complete(2, Short(result));
  }
  void DisconnectComplete(long result) {
    fState &= ~kDI;
    Complete(2, Short(result));
  }
  void ReleaseComplete(long result) {
    fState &= ~kRP;
    Complete(2, Short(result));
  }
  void OptionMgmtComplete(long result) { Complete(2, Short(CleanUp(2, result))); }

  // Answers queued requests in the short 32-byte form, even gets and events, whose running
  // requests are answered at their own sizes.
  void Flush(unsigned long kind, long result) {
    for (auto it = fQueue.begin(); it != fQueue.end();) {
      if (KindOf(it->op) == kind) {
        Answer(*it, Short(result));
        it = fQueue.erase(it);
      } else {
        ++it;
      }
    }
  }
  void Close() {
    fState |= kCL;
    if ((fState & (kSU | kCO)) == 0) {
      // Status and arbitration requests are missing from the list because Dispatch answers them at
      // once, so none of them ever waits in the queue.
      for (unsigned long kind :
           {kCommToolGetRequestType, kCommToolPutRequestType, kCommToolControlRequestType,
            kCommToolGetEventRequestType, kCommToolKillRequestType})
        Flush(kind, kCommToolClosing);
      // Stops Pump, so nothing sent from here on is taken.
      fExit = true;
      Complete(3, std::to_string(kCommToolClosing) + "/72/ev0v0");
      fState &= ~kCL;
      Complete(2, Short(0));
      return;
    }
    // While connected, closing takes two passes: this one starts the termination, and
    // TerminateComplete calls Close again on a tick. Only then is the close answered.
    if (fDisconnectValue == 0) fDisconnectValue = 2;
    StartAbort(kCommToolTerminated);
  }

  // ----- Kills -----

  void KillRequestComplete(unsigned long kinds, long error) {
    fPendingKill &= ~kinds;
    // Keeps the first error, and answers the kill once no kind is pending.
    if (fKillError == 0) fKillError = error;
    if (fPendingKill == 0) Complete(4, Short(fKillError));
  }
  void DoKill(unsigned long mask) {
    // Each kind asked for is handled in turn: queued requests are flushed, then the running one is
    // ended. A kind with nothing running just loses its bit, so a mask of 0 is answered at once
    // with 0.
    fPendingKill = mask & kCommToolDefaultKillMask;
    fKillError = 0;
    if ((fPendingKill & kCommToolGetRequestType) != 0) {
      Flush(kCommToolGetRequestType, kCommToolKilled);
      if (fChannel[0] != nullptr) {
        fGetWaiting = false;
        CleanUp(0, kCommToolKilled);
        Complete(0, std::to_string(kCommToolKilled) + "/48/0");
        KillRequestComplete(kCommToolGetRequestType, 0);
      } else {
        fPendingKill &= ~kCommToolGetRequestType;
      }
    }
    if ((fPendingKill & kCommToolPutRequestType) != 0) {
      Flush(kCommToolPutRequestType, kCommToolKilled);
      if (fChannel[1] != nullptr) {
        fPutWaiting = false;
        CleanUp(1, kCommToolKilled);
        // A killed put gets the short reply, unlike a killed get, which keeps size 48.
        Complete(1, Short(kCommToolKilled));
        KillRequestComplete(kCommToolPutRequestType, 0);
        ContinueRelease();
      } else {
        fPendingKill &= ~kCommToolPutRequestType;
      }
    }
    if ((fPendingKill & kCommToolControlRequestType) != 0) {
      Flush(kCommToolControlRequestType, kCommToolKilled);
      if (fChannel[2] != nullptr) {
        // A running control request can be killed only while a connection is being set up or
        // released. Otherwise the kill reports that it is not supported and the request goes on.
        if ((fState & (kSU | kRP)) == 0) {
          KillRequestComplete(kCommToolControlRequestType, kCommToolNotSupported);
        } else {
          if (fDisconnectValue == 0) fDisconnectValue = 2;
          // When the termination starts, the kill stays pending on channel 4 until
          // TerminateComplete reports the control request ended.
          if (StartAbort(kCommToolTerminated) == kCommToolNotConnected)
            KillRequestComplete(kCommToolControlRequestType, kCommToolNotConnected);
        }
      } else {
        fPendingKill &= ~kCommToolControlRequestType;
      }
    }
    if ((fPendingKill & kCommToolGetEventRequestType) != 0) {
      Flush(kCommToolGetEventRequestType, kCommToolKilled);
      if (fChannel[3] != nullptr) {
        Complete(3, std::to_string(kCommToolKilled) + "/72/ev0v0");
        KillRequestComplete(kCommToolGetEventRequestType, 0);
      } else {
        fPendingKill &= ~kCommToolGetEventRequestType;
      }
    }
    // Answers a kill that found nothing running. If the last kind was completed above, the kill is
    // already answered and this does nothing.
    if (fPendingKill == 0) Complete(4, Short(fKillError));
  }

  std::deque<Spec> fQueue;  // sent, not yet taken by the tool
  std::deque<Spec> fTaken;  // taken (kept so that channels and walks can point at them)
  const Spec* fChannel[kCommToolChannelCount] = {};
  // Only the first three channels, get, put and control, carry options.
  Walk fWalk[3];
  unsigned long fState = 0;
  unsigned long fCode = 0;
  long fAbortReason = 0;
  // Why the connection ends: 0 unset, 2 ended from this side without an event, 3 a release.
  // Connect and listen reset it.
  unsigned long fDisconnectValue = 0;
  long fEventResult = 0;
  unsigned long fEventValue = 0;
  long fConnectValue = 0;
  unsigned long fPendingKill = 0;
  long fKillError = 0;
  unsigned long fPendingStart = 0;
  bool fTermWaiting = false;
  bool fLateOption = false;
  bool fPutWaiting = false;
  bool fGetWaiting = false;
  long fPutCount = 0;
  std::string fBytes;
  bool fExit = false;
};

// ----- The two clients -----

unsigned long gPort = 0;
// The second client's orders: 1 send `gOrder`, 2 collect with `gStep`, 3 read the statuses and end.
volatile int gCommand = 0;
// Written before gCommand is set and read before it returns to 0, so the two tasks do not use it
// at the same time.
Spec gOrder;
int gStep = 0;
std::vector<std::unique_ptr<Entry>>* gSecondEntries = nullptr;

// Owns its entries on its own stack and sends, polls and destroys them in its own task. The first
// client reads them through gSecondEntries, which also tells it that this task has started.
void SecondClient(void*, unsigned long, unsigned long) {
  std::vector<std::unique_ptr<Entry>> entries;
  gSecondEntries = &entries;
  for (;;) {
    while (gCommand == 0)
      Sleep(loopback_tool::kLoopTick / 8);
    int command = gCommand;
    if (command == 1) {
      entries.push_back(std::make_unique<Entry>());
      entries.back()->spec = gOrder;
      SendEntry(gPort, *entries.back());
    } else if (command == 2) {
      CollectEntries(entries, gStep);
    } else {
      for (auto& entry : entries)
        if (entry->spec.hasOptions) entry->statuses = StatusText(entry->array);
    }
    // Set back only after the work is done, since Order returns on seeing it and its caller relies
    // on the result.
    gCommand = 0;
    if (command == 3) break;
  }
  // Stays until the first client has read the entries.
  while (gCommand == 0)
    Sleep(loopback_tool::kLoopTick / 8);
  gSecondEntries = nullptr;
  gCommand = 0;
}

// Waits until the second client has carried out the order. Sends from both tasks thus reach the
// port in one known order, the one the model is given.
void Order(int command) {
  gCommand = command;
  while (gCommand != 0)
    Sleep(loopback_tool::kLoopTick / 8);
}

// Draws from 16 cases: three each for gets and puts, four for control requests, and at least two
// for ticks, without which pending starts and puts would not end.
Spec RandomSpec(std::mt19937& random, int id) {
  Spec spec;
  spec.id = id;
  auto options = [&](bool late) {
    if (random() % 2 == 0) return;
    spec.hasOptions = true;
    spec.shared = random() % 2 == 0;
    unsigned count = 1 + random() % 3;
    for (unsigned k = 0; k < count; ++k)
      spec.options.push_back(static_cast<int>(random() % (late ? 6 : 5)));
  };
  switch (random() % 16) {
    case 0:
    case 1:
    case 2:
      spec.op = Op::kGet;
      options(false);
      // SendEntry passes no shared flag in a get or put request, so their options stay unshared.
      spec.shared = false;
      break;
    case 3:
    case 4:
    case 5:
      spec.op = Op::kPut;
      options(false);
      spec.shared = false;
      break;
    case 6:
    case 7:
    case 8:
    case 9: {
      spec.op = Op::kControl;
      // Repeated entries are weights: connect is 3 of the 16 and accept 2, so that more of the
      // script runs on a connection.
      static const unsigned long codes[] = {kCommToolConnect,
                                            kCommToolConnect,
                                            kCommToolConnect,
                                            kCommToolListen,
                                            kCommToolAccept,
                                            kCommToolAccept,
                                            kCommToolDisconnect,
                                            kCommToolRelease,
                                            kCommToolBind,
                                            kCommToolUnbind,
                                            kOptionOpProcess,
                                            kOptionOpGetCurrent,
                                            0x600,
                                            kCommToolGetProtAddr,
                                            0,
                                            12};
      spec.detail = codes[random() % (sizeof codes / sizeof codes[0])];
      // Options go only to requests whose structure SendEntry fills with them.
      if ((spec.detail >= kCommToolConnect && spec.detail <= kCommToolAccept) ||
          spec.detail == kCommToolBind || spec.detail == kOptionOpProcess)
        options(true);
      break;
    }
    case 10:
      spec.op = Op::kEvent;
      break;
    case 11:
      spec.op = Op::kKill;
      spec.detail = random() % 32;
      break;
    case 12:
      spec.op = random() % 2 == 0 ? Op::kStatus : Op::kResArb;
      spec.detail = 1 + random() % 2;
      break;
    case 13:
      spec.op = random() % 3 == 0 ? Op::kAbort : Op::kTick;
      break;
    default:
      spec.op = Op::kTick;
      break;
  }
  return spec;
}

// RunBootedTest is handed a function without arguments, so the seed reaches it through this
// global.
unsigned gSeed = 0;

void RunModel() {
  auto* tool = new TLoopbackTool;
  tool->fPeriod = 0;  // ticks come only as requests
  gPort = StartLoopTool(tool, "loop");
  delete tool;
  gCommand = 0;
  TUTask second;
  ASSERT_EQ(second.Init(SecondClient, 16384, 0, nullptr, 10, OptionLabel("CLI2")), 0);
  ASSERT_EQ(second.Start(), 0);
  while (gSecondEntries == nullptr)
    Sleep(loopback_tool::kLoopTick / 8);

  std::mt19937 random(gSeed);
  Model model;
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<Spec> specs;
  // Sends the real request first and then gives the same one to the model, which must see the
  // requests in the order the port did.
  auto send = [&](const Spec& spec, bool fromSecond) {
    specs.push_back(spec);
    if (fromSecond) {
      gOrder = spec;
      Order(1);
    } else {
      entries.push_back(std::make_unique<Entry>());
      entries.back()->spec = spec;
      SendEntry(gPort, *entries.back());
    }
    model.fStep = spec.id;
    model.Send(specs.back());
  };
  auto settle = [&](int step) {
    model.fStep = step;
    // Once the model says the tool has ended, nobody is left to answer a synchronous request.
    if (!model.Exited()) {
      // Answered once the tool has taken every message before it that it can take.
      TUPort port(gPort);
      unsigned long size = 0;
      TCommToolControlRequest nothing;
      TCommToolReply reply;
      EXPECT_EQ(port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &nothing, sizeof nothing,
                                loopback_tool::kNothingRequestType, 0, 0, &reply, sizeof reply),
                0);
    }
    CollectEntries(entries, step);
    gStep = step;
    Order(2);
  };

  // Opened first; then random requests from both clients.
  TCommToolOpenRequest open;
  {
    // The open goes before the script and is not given to the model, whose initial state is that
    // of an opened tool.
    ToolClient opener(gPort);
    opener.Send("open", open, kCommToolControlRequestType);
    opener.Drain();
  }
  const int steps = 90;
  int step = 0;
  for (; step < steps; ++step) {
    send(RandomSpec(random, step), random() % 2 == 0);
    settle(step);
  }
  // A close answers every request still waiting; a connection first ends on the next tick.
  Spec close;
  close.id = step;
  close.op = Op::kControl;
  close.detail = kCommToolClose;
  send(close, false);
  settle(step++);
  for (int tick = 0; tick < 8 && !model.Answered(close.id); ++tick) {
    // A default Spec is a tick and needs just an id.
    Spec ticking;
    ticking.id = step;
    send(ticking, false);
    settle(step++);
  }
  EXPECT_TRUE(model.Answered(close.id)) << "seed " << gSeed;
  // The tool has ended: whatever the model says is answered has come back by now, or comes soon.
  for (int turn = 0; turn < 200; ++turn) {
    bool all = true;
    for (auto& entry : entries)
      all = all && entry->step >= 0;
    for (auto& entry : *gSecondEntries)
      all = all && entry->step >= 0;
    if (all) break;
    Sleep(loopback_tool::kLoopTick / 4);
    // Answers seen this late are stamped with the last step, the one at which the loop above
    // settled.
    CollectEntries(entries, step - 1);
    gStep = step - 1;
    Order(2);
  }
  // Statuses are read after the wait for answers, since the tool may write to the options until a
  // request ends.
  for (auto& entry : entries)
    if (entry->spec.hasOptions) entry->statuses = StatusText(entry->array);
  Order(3);

  std::map<int, Entry*> seen;
  for (auto& entry : entries)
    seen[entry->spec.id] = entry.get();
  for (auto& entry : *gSecondEntries)
    seen[entry->spec.id] = entry.get();
  EXPECT_EQ(model.fErrors, "");
  for (const Spec& spec : specs) {
    Entry* entry = seen[spec.id];
    ASSERT_NE(entry, nullptr);
    const Predicted& predicted = model.fPredicted[spec.id];
    std::string what = "seed " + std::to_string(gSeed) + " request " + std::to_string(spec.id);
    // Comparing step and text together catches an answer that is right but came too early or too
    // late.
    EXPECT_EQ(std::to_string(entry->step) + " " + entry->answer,
              std::to_string(predicted.step) + " " + predicted.answer)
        << what;
    EXPECT_EQ(entry->statuses, model.ClientStatuses(spec)) << what;
  }
  // Any order now releases the second client, whose entries were read up to here; it clears
  // gSecondEntries before it confirms.
  Order(4);
}

TEST(CommToolModelTest, TwoClientsAgreeWithTheModelOfTheChannels) {
  // Each seed boots a world and runs a random script of the two clients' requests. Under a sanitizer
  // the first eight of the 24 seeds: the same tool and channel paths run between the same tasks (this
  // test was the comm tool program's longest under ThreadSanitizer, two minutes), and the normal
  // build runs every seed.
  const unsigned seeds = kUnderSanitizer ? 8 : 24;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    gSeed = seed;
    EXPECT_TRUE(WorldPassed(RunBootedTest(RunModel))) << "seed " << seed;
  }
}

}  // namespace
}  // namespace comm_tool_model_test
