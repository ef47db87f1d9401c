// Packages from endpoints.
#include "packages/EndpointPackages.h"

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "interpreter/NativeBinding.h"
#include "objects/Objects.h"
#include "packages/PackageLoader.h"
#include "packages/StoredPackages.h"

// Stores or loads a package that arrives through a communications endpoint. The function pointers
// start out null and are the only link to the endpoint code, so each is tested before it is
// called. FSuckPackageFromEnpoint makes a pipe over the client endpoint, stores what it reads and
// deletes the pipe again, while LoadEndpointPackage works on a pipe that its caller supplies.
ClientEndpointProc gClientEndpointProc = nullptr;
NewEndpointPipeProc gNewEndpointPipeProc = nullptr;
EndpointPipeWorldProc gEndpointPipeAddToAppWorld = nullptr;
EndpointPipeWorldProc gEndpointPipeRemoveFromAppWorld = nullptr;

void EndpointPipeAddToAppWorld(CPipe* pipe) {
  if (gEndpointPipeAddToAppWorld != nullptr) gEndpointPipeAddToAppWorld(pipe);
}

void EndpointPipeRemoveFromAppWorld(CPipe* pipe) {
  if (gEndpointPipeRemoveFromAppWorld != nullptr) gEndpointPipeRemoveFromAppWorld(pipe);
}

Ref FSuckPackageFromEnpoint(const RefVar& store, const RefVar& endpoint, const RefVar& parameters) {
  void* client = gClientEndpointProc != nullptr ? gClientEndpointProc(endpoint) : nullptr;
  if (client == nullptr || gNewEndpointPipeProc == nullptr) return NILREF;
  CPipe* pipe = gNewEndpointPipeProc(client, kEndpointPipeBufferSize);
  if (pipe == nullptr) return NILREF;
  RefVar package;
  long error = 0;
  {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { package = AllocatePackage(pipe, store, parameters); });
    if (caught != nullptr) {
      error = StoredPackageExceptionCode(caught);
      // An exception without a code of its own still needs a nonzero error, or the function would
      // return normally after a failure.
      if (error == 0) error = -10401;
    }
  }
  {
    // The pipe is deleted whether or not storing failed, under a handler of its own so that an
    // exception from closing cannot replace the stored error, which is thrown only afterwards.
    TExceptionHandler closing;
    closing.Run([&] { delete pipe; });
  }
  if (error != 0) ThrowFramesError(error);
  return package.Get();
}

long LoadEndpointPackage(CPipe* endpointPipe, unsigned long* packageId) {
  TPackageLoader loader(endpointPipe, SourceType{2, 0}, 1);
  return cPackageLoad(loader, packageId);
}

void RegisterEndpointPackageNatives() {
  gEndpointPipeHooks[0] = EndpointPipeAddToAppWorld;
  gEndpointPipeHooks[1] = EndpointPipeRemoveFromAppWorld;
  RegisterNativeFunction("FSuckPackageFromEnpoint", FSuckPackageFromEnpoint, 2);
}
