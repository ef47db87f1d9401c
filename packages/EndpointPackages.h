// Packages received straight from a communications endpoint: stored (the script function
// "FSuckPackageFromEnpoint") or loaded through an endpoint pipe. The endpoint pipe itself belongs to
// the script communications, which reach this code through two hooks: until they install them a
// script endpoint has no client endpoint and nothing is read.
#pragma once

#include "objects/Ref.h"
#include "packages/PackageEvents.h"

class CPipe;
class RefVar;

// The host endpoint behind a script endpoint (null: none).
using ClientEndpointProc = void* (*)(const RefVar& endpoint);
// A new pipe over a host endpoint with a buffer of that size; the caller deletes it.
using NewEndpointPipeProc = CPipe* (*)(void* clientEndpoint, long bufferSize);
extern ClientEndpointProc gClientEndpointProc;
extern NewEndpointPipeProc gNewEndpointPipeProc;
// An endpoint pipe's own hooks into the application world, forwarded by gEndpointPipeHooks.
using EndpointPipeWorldProc = void (*)(CPipe* pipe);
extern EndpointPipeWorldProc gEndpointPipeAddToAppWorld;
extern EndpointPipeWorldProc gEndpointPipeRemoveFromAppWorld;

constexpr long kEndpointPipeBufferSize = 2048;

void EndpointPipeAddToAppWorld(CPipe* pipe);
void EndpointPipeRemoveFromAppWorld(CPipe* pipe);

// Stores the package that the endpoint delivers; nil when the endpoint has no client endpoint.
Ref FSuckPackageFromEnpoint(const RefVar& store, const RefVar& endpoint, const RefVar& parameters);
// Loads the package from an endpoint pipe through the package manager (source type {2, 0}), with
// the endpoint's events served while the pipe task reads.
long LoadEndpointPackage(CPipe* endpointPipe, unsigned long* packageId);

void RegisterEndpointPackageNatives();
