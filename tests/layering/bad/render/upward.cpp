// Reaches past the application engine's public header.
#include "mv/subplot.h"
