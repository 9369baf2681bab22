// A fixture the layering check must reject: the compiler reaching the interpreter.
#include "vm/interpreter.h"
