// A fixture the layering check must reject: the core built-ins reaching the linear algebra above
// them.
#include "builtins/builtins.h"
#include "linalg/linalg.h"
