// TEMPORARY stand-ins for the standard drawing procedures that the blitter, shape drawing, pictures
// and text bring: until each lands, its slot of the procedure table draws and records nothing. Each
// goes when the real one lands.
#include "graphics/GrafPorts.h"
#include "graphics/text/TextObjects.h"
