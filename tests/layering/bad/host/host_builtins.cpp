// A fixture the layering check accepts: the host's table names a compiler and a linalg row.
#include "compiler/compiler.h"
#include "linalg/linalg.h"
