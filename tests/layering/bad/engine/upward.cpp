// A fixture the layering check must reject: an engine file reaching the interpreter.
#include "engine/engine.h"
  #  include <vm/vm.h>
