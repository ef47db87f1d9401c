// The mesh-radio script functions: thin global functions over the mesh node's interface that turn its
// records into strings, symbols, integers (kept to 30 bits), reals, frames and arrays. Each keeps its
// record buffers for the whole program, so they run on the script thread only.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Defines the 27 functions in the global functions frame, in their fixed order.
void HostRegisterMeshFunctions();
