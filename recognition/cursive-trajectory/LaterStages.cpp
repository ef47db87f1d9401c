// Stand-ins for the stages still to come: each reports success and changes nothing, so that the
// analysis runs end to end and its framing (start element, closing break, terminator) can be checked.
#include "recognition/cursive-trajectory/LaterStages.h"

int xt_st_zz(low_type*) {
  return 0;
}
