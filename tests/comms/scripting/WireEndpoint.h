// A connection held in memory for tests of what runs over endpoints: two endpoints, each sending onto
// one wire and receiving from the other, frames kept.
#pragma once

#include <algorithm>
#include <deque>
#include <vector>

#include "tests/comms/endpoints/ScriptedEndpoint.h"

namespace wire_endpoint {

// One direction of a connection: what one endpoint sent and the other has yet to receive, with the
// frame ends the sender marked.
struct Wire {
  std::deque<unsigned char> bytes;
  std::deque<size_t> frameEnds;  // positions (counted from the wire's start) at which frames end
  size_t taken = 0;              // bytes received so far
  size_t sent = 0;
};

// An endpoint of a connection held in memory: what it sends goes onto one wire, what it receives comes
// off the other; a receive with nothing left times out.
class WireEndpoint : public scripted_endpoint::ScriptedEndpoint {
 public:
  WireEndpoint(Wire* out, Wire* in) : ScriptedEndpoint(0), fOut(out), fIn(in) {}
  long nSnd(CBufferSegment* segment, unsigned long flags, unsigned long, unsigned char,
            TOptionArray*) override {
    long n = segment->GetSize() - segment->Position();
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    segment->Getn(bytes.data(), n);
    fOut->bytes.insert(fOut->bytes.end(), bytes.begin(), bytes.end());
    fOut->sent += static_cast<size_t>(n);
    ++sends;
    if ((flags & kEndpointFramed) != 0 && (flags & kEndpointMore) == 0) fOut->frameEnds.push_back(fOut->sent);
    return 0;
  }
  long nRcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long, unsigned char,
            TOptionArray*) override {
    if (fIn->bytes.empty() || static_cast<long>(fIn->bytes.size()) < threshold) return -10021;
    long room = segment->GetSize();
    long n = std::min<long>(room, static_cast<long>(fIn->bytes.size()));
    bool framed = (*flags & kEndpointFramed) != 0;
    bool frameEnded = false;
    if (framed && !fIn->frameEnds.empty()) {
      long toEnd = static_cast<long>(fIn->frameEnds.front() - fIn->taken);
      if (toEnd <= n) {
        n = toEnd;
        frameEnded = true;
        fIn->frameEnds.pop_front();
      }
    }
    std::vector<unsigned char> bytes(fIn->bytes.begin(), fIn->bytes.begin() + n);
    fIn->bytes.erase(fIn->bytes.begin(), fIn->bytes.begin() + n);
    fIn->taken += static_cast<size_t>(n);
    segment->Putn(bytes.data(), n);
    segment->Hide(room - n, 1);
    // Unframed bytes never end a frame: more always follows, as a serial tool answers.
    *flags = framed ? (frameEnded ? kEndpointFramed : kEndpointFramed | kEndpointMore) : kEndpointMore;
    ++receives;
    return 0;
  }

  int sends = 0;
  int receives = 0;

 private:
  Wire* fOut;
  Wire* fIn;
};

}  // namespace wire_endpoint
