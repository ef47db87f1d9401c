// Getting an endpoint: `CMGetEndpoint` makes the endpoint class the options name, has the comm manager
// start the service the options name, and joins the two through a new event handler.
#pragma once

#include "comms/endpoints/Endpoint.h"
#include "comms/tools/Option.h"

constexpr unsigned long kEndpointNameLabel = OptionLabel("endp");
constexpr unsigned long kEndpointNameLength = 64;
constexpr long kCMErrNoEndpointClass = -26006;

// 'endp': the name of the endpoint class, zero-padded to 64 bytes; "TSerialEndpoint" by default.
class TCMOEndpointName : public TOption {
 public:
  TCMOEndpointName();
  explicit TCMOEndpointName(const char* name);
  char fClassName[kEndpointNameLength];
};
static_assert(sizeof(TCMOEndpointName) == kOptionHeaderSize + kEndpointNameLength);

// Answers 0 with the new endpoint in state 0 in *endpoint, or an error with *endpoint nil.
long CMGetEndpoint(TOptionArray* options, TEndpoint** endpoint, unsigned char handleAborts);
