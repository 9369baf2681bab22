// The compiler's public interface: VRK source text to CodeImage bytecode (the compile entry,
// the statement splitter and its lexical helpers), the code format, and the static opcode,
// built-in, operator and keyword tables.
#pragma once

#include "compiler/builtin_tables.h"
#include "compiler/code_format.h"
#include "compiler/compile_entry.h"
#include "compiler/function_table.h"
#include "engine/engine.h"

namespace mervato {

/// Checks the shipped tables (or the copies a test put in their place with set_checked_tables)
/// with check_opcode_tables; run before anything else when an engine context is created.
/// Returns 0, or err::init when they disagree.
int check_opcode_tables();

}  // namespace mervato
