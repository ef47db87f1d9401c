/*
 * Starts the link tool in a task of its own and sends it an open request, then passes on the
 * result the tool reports when its reply arrives.
 */
#include "comms/hosttools/HostLinkTool.h"

#include <cstring>

#include "comms/tools/CommErrors.h"

long THostLinkTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long) {
  // 'iclc': the second 32-bit word of its data is cleared. Every option is accepted.
  if (label == OptionLabel("iclc") && option->Length() >= 8) std::memset(option->Data() + 4, 0, 4);
  return 0;
}

constinit const TClassInfo THostLinkService::kClassInfo =
    MakeClassInfo<THostLinkService>("THostLinkService", "TCMService", "serv\0ictl\0", 0x10000);

// StartAndOpenCommTool deletes the tool object on success and failure alike, so the pointer is
// dead afterwards.
long THostLinkService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new THostLinkTool(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long THostLinkService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}
