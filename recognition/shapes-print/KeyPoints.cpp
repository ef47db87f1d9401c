// Key-point extraction. The corner finder and the fitting it needs are not built yet, so no stroke
// yields key points: every shape is answered as no shape (type 15, score 10000), which is never
// delivered to a view.
#include "recognition/shapes-print/KeyPoints.h"

#include "recognition/shapes-print/GeneralShapeUnit.h"

void FindKeyPoints(TGeneralShapeUnit* shape, long* type, long* score) {
  *type = kShapeNone;
  *score = kShapeRejectedScore;
}
