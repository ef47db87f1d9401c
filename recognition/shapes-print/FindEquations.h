// Finding and applying beautification equations: a polygon's or polyline's sides are measured,
// clustered by length and direction, and the shape is named (line, triangle, square, rectangle,
// polygon, or curved) and scored; its regularities become an equation system for the solver, or its
// key points are rebuilt directly from the clustered lengths and directions. After a solve the key
// points are moved to the solved side vectors. Global trends line a circle or an upright square up
// with the circles and squares already in the view.
#pragma once

#include "base/FixedMath.h"
#include "recognition/shapes-print/EquationSolver.h"

class TGeneralShapeUnit;

// Set when FindEquations hands over the system of a closed four-sided polygon of type 4.
extern long gFourSided;

// What PlugNewVals leaves in value 0 for a solved four-sided shape with its sides on the axes.
constexpr uint32_t kSolvedRectangleMark = 0x40000000;
constexpr uint32_t kSolvedSquareMark = 0x80000000;

// 1 when eqs holds a system to solve; 0 otherwise (the equations made are released, the key points
// may have been rebuilt). type and score are always written; angle as the shape has one (-1.0 none).
long FindEquations(TGeneralShapeUnit* shape, long* values, EqSystem* eqs, long* type, unsigned long* score,
                   long* angle);
// Rebuilds the key points from the solved side vectors.
void PlugNewVals(TGeneralShapeUnit* shape, long* values, EqSystem* eqs);
// Aligns a circle or an upright square with the context circles and squares; snapped is 1 when the
// alignment ran.
void GlobalTrends(TGeneralShapeUnit* shape, long* snapped);
