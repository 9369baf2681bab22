// A fixture the layering check must reject: the interpreter reaching the figure renderer.
#include "vm/vm.h"
#include "render/figure_event.h"
