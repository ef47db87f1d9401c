// An endpoint for tests of the endpoint interface and its event handler: its operations record their
// calls and answer from a table; completions and time-outs run hooks the test sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comms/endpoints/Endpoint.h"

namespace scripted_endpoint {

// An endpoint whose operations record their calls and answer from a table.
class ScriptedEndpoint : public TEndpoint {
 public:
  // Writes the state directly, so a test can start in any state without making the calls that lead
  // there. No operation below changes it afterwards.
  explicit ScriptedEndpoint(long state) { fState = state; }
  void SetHandler(TEndpointEventHandler* handler) { fEventHandler = handler; }
  // Records the call before looking up its answer, so failing calls appear in `calls` too. A name
  // missing from the table answers 0, which makes an empty table a script in which everything
  // succeeds.
  long Answer(const char* name) {
    calls.push_back(name);
    auto found = answers.find(name);
    return found != answers.end() ? found->second : 0;
  }
  long HandleEvent(unsigned long, TAEvent*, unsigned long) override {
    calls.push_back("HandleEvent");
    return 0;
  }
  long HandleComplete(TUMsgToken*, unsigned long*, TAEvent* event) override {
    calls.push_back("HandleComplete");
    // Calling an empty std::function throws, so the hook is tested first. It runs after the call
    // was recorded and can therefore see its own entry in `calls`.
    if (onComplete) onComplete(event);
    return 0;
  }
  long AddToAppWorld() override { return kEndpointErrNotOffered; }
  long RemoveFromAppWorld() override { return kEndpointErrNotOffered; }
  // The client is stored before the scripted answer is looked up, so it stays set even when the
  // script makes the open fail.
  long Open(unsigned long client) override {
    fClientHandler = client;
    return Answer("Open");
  }
  long Close() override { return Answer("Close"); }
  long Abort() override { return Answer("Abort"); }
  // Hands back the mode that was in force, so that a caller can restore it later.
  unsigned char SetSync(unsigned char sync) override {
    unsigned char previous = fSync;
    fSync = sync;
    return previous;
  }
  long GetProtAddr(TOptionArray*, TOptionArray*, unsigned long) override { return kEndpointErrNotOffered; }
  long OptMgmt(unsigned long, TOptionArray*, unsigned long) override { return 0; }
  // The plain operations from here to WaitForEvent answer 0 without recording anything. Scripting
  // an answer for "Bind" has no effect; the easy operations are tested through the forms with an n
  // in front.
  long Bind(TOptionArray*, long*, unsigned long) override { return 0; }
  long UnBind(unsigned long) override { return 0; }
  long Listen(TOptionArray*, TOptionArray*, CBufferSegment*, long*, unsigned long) override { return 0; }
  long Accept(TEndpoint*, TOptionArray*, TOptionArray*, CBufferSegment*, long, unsigned long) override {
    return 0;
  }
  long Connect(TOptionArray*, TOptionArray*, CBufferSegment*, long*, unsigned long) override { return 0; }
  long Disconnect(CBufferSegment*, long, long) override { return 0; }
  long Release(unsigned long) override { return 0; }
  long Snd(unsigned char*, long&, unsigned long, unsigned long) override { return 0; }
  long Rcv(unsigned char*, long&, long, unsigned long*, unsigned long) override { return 0; }
  long Snd(CBufferSegment*, unsigned long, unsigned long) override { return 0; }
  long Rcv(CBufferSegment*, long, unsigned long*, unsigned long) override { return 0; }
  long WaitForEvent(unsigned long) override { return 0; }
  // EasyOpen and EasyConnect have to see the bind's result before they go on to connect, so a sync
  // value other than 1 is reported as a failure of the running test.
  long nBind(TOptionArray*, unsigned long timeout, unsigned char sync) override {
    lastTimeout = timeout;
    EXPECT_EQ(sync, 1);
    return Answer("nBind");
  }
  long nListen(TOptionArray*, CBufferSegment*, long*, unsigned long, unsigned char) override { return 0; }
  long nAccept(TEndpoint*, TOptionArray*, CBufferSegment*, long, unsigned long, unsigned char) override {
    return 0;
  }
  long nConnect(TOptionArray* options, CBufferSegment*, long*, unsigned long timeout,
                unsigned char sync) override {
    // Keeps the caller's pointer and not a copy, so a test can check that the very same array was
    // passed on. It is good only while that array lives.
    lastOptions = options;
    lastTimeout = timeout;
    EXPECT_EQ(sync, 1);
    return Answer("nConnect");
  }
  long nRelease(unsigned long, unsigned char) override { return Answer("nRelease"); }
  // The arguments are ignored, so a test sees that the disconnect was called and when, but not
  // with what reason or mode.
  long nDisconnect(CBufferSegment*, long, long, unsigned long, unsigned char) override {
    return Answer("nDisconnect");
  }
  long nUnBind(unsigned long, unsigned char) override { return Answer("nUnBind"); }
  long nOptMgmt(unsigned long, TOptionArray*, unsigned long, unsigned char) override { return 0; }
  long nSnd(unsigned char*, long*, unsigned long, unsigned long, unsigned char, TOptionArray*) override {
    return 0;
  }
  long nRcv(unsigned char*, long*, long, unsigned long*, unsigned long, unsigned char,
            TOptionArray*) override {
    return 0;
  }
  long nSnd(CBufferSegment*, unsigned long, unsigned long, unsigned char, TOptionArray*) override {
    return 0;
  }
  long nRcv(CBufferSegment*, long, unsigned long*, unsigned long, unsigned char, TOptionArray*) override {
    return 0;
  }
  long nAbort(unsigned char) override { return Answer("nAbort"); }
  long Timeout(unsigned long reference) override {
    // The reference becomes part of the text, so reference 7 is recorded as "Timeout 7". The
    // answer table is not consulted here: the result is 0 whatever the test has scripted.
    calls.push_back("Timeout " + std::to_string(reference));
    if (onTimeout) onTimeout(reference);
    return 0;
  }
  unsigned char IsPending(unsigned long) override { return 0; }

  // One log shared by the recording operations, in call order, so a test can compare a whole
  // sequence at once.
  std::vector<std::string> calls;
  // Keyed by the name the operation passes to Answer, for example "nBind"; the value is returned
  // as it stands.
  std::map<std::string, long> answers;
  std::function<void(TAEvent*)> onComplete;
  std::function<void(unsigned long)> onTimeout;
  TOptionArray* lastOptions = nullptr;
  // Written by nBind and by nConnect, so after both have run it holds the connect's value.
  unsigned long lastTimeout = 0;
};

}  // namespace scripted_endpoint
