// The one engine header allowed to name the folders above.
#include "compiler/code_format.h"
