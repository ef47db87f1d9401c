// What the cursive recognizer's later stages (digits and words, the binding) use of the trajectory
// analysis: the entry `low_level`, the control block, the trace switch, the xr elements with their
// accessors and tables, and the geometry, area, length and curvature functions over point arrays.
#pragma once

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
