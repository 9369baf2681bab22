// The compiler's public interface: VRK source text to CodeImage bytecode (the compile entry,
// the statement splitter and its lexical helpers, the statement code generator and the peephole
// passes), the code format, and the static opcode, built-in, operator and keyword tables.
#pragma once

#include "compiler/builtin_tables.h"
#include "compiler/code_format.h"
#include "compiler/compile_entry.h"
#include "compiler/evaluation.h"
#include "compiler/function_table.h"
#include "compiler/introspection.h"
#include "engine/engine.h"
#include "engine/services.h"
