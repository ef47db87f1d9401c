/*
 * Makes an endpoint, starts its tool and joins the two, in an order that lets a failure undo what
 * came before it. The class name is looked up first, so an unknown class ends the call before a
 * service is started. The endpoint gets its handler only at the end, and until then *endpoint
 * stays nil.
 */
#include "comms/endpoints/EndpointCreation.h"

#include <cstring>

#include "comms/endpoints/EndpointEventHandler.h"
#include "comms/manager/CommManager.h"
#include "comms/tools/CommToolRequests.h"
#include "kernel/GenericCalls.h"

TCMOEndpointName::TCMOEndpointName() : TCMOEndpointName("TSerialEndpoint") {}

TCMOEndpointName::TCMOEndpointName(const char* name) {
  Define(kEndpointNameLabel, kEndpointNameLength, kPlainOption, sizeof *this);
  // Copies at most 63 characters; a shorter name is zero-filled up to there.
  std::strncpy(fClassName, name, sizeof fClassName - 1);
}

namespace {

// The class name an 'endp' option holds: read within the option's data only, since scripts can write
// options whose data holds no terminating zero.
void EndpointClassName(TOptionArray* options, char (&name)[kEndpointNameLength + 1]) {
  std::strcpy(name, "TSerialEndpoint");
  if (options == nullptr) return;
  TOptionIterator iterator(options);
  TOption* option = iterator.FindOption(kEndpointNameLabel);
  if (option == nullptr) return;
  // At most 64 bytes are copied into the 65 cleared ones, so an option of 100 bytes gives 64
  // characters and the zero in name[64].
  unsigned long length = option->Length() < kEndpointNameLength ? option->Length() : kEndpointNameLength;
  std::memset(name, 0, sizeof name);
  std::memcpy(name, option->Data(), length);
}

}  // namespace

long CMGetEndpoint(TOptionArray* options, TEndpoint** endpoint, unsigned char handleAborts) {
  *endpoint = nullptr;
  char name[kEndpointNameLength + 1];
  EndpointClassName(options, name);
  TEndpoint* made = TEndpoint::New(name);
  if (made == nullptr) return kCMErrNoEndpointClass;
  auto* handler = new TEndpointEventHandler(made, handleAborts);
  TServiceInfo info;
  long result = CMStartService(options, &info);
  if (result == 0) {
    result = handler->Init(info.GetPortId(), info.GetServiceId(), kEndpointEventClass);
    if (result != 0) {
      // The tool was started for this endpoint: nobody else would close it.
      TCommToolControlRequest close(kCommToolClose);
      TCommToolReply reply;
      TUPort tool(info.GetPortId());
      unsigned long replySize = 0;
      tool.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &close, sizeof close,
                      kCommToolControlRequestType, 0, 0, &reply, sizeof reply);
    }
  }
  if (result != 0) {
    // The endpoint has not been given the handler yet, so both are freed here, one by one.
    delete handler;
    made->Delete();
    return result;
  }
  made->InitBaseEndpoint(handler);
  *endpoint = made;
  return 0;
}
