// A fixture the layering check must reject: the host reaching the plot commands, and the
// compiler outside its built-in table.
#include "plot/plot.h"
#include "compiler/compiler.h"
