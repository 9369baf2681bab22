// A fixture the layering check accepts: fplot calls its function as the numerics built-ins do.
#include "numerics/resume_calls.h"
