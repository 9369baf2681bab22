// The compiler's public interface: VRK source text to CodeImage bytecode (the compile entry,
// the statement splitter and its lexical helpers, the statement code generator and the peephole
// passes), the code format, and the static opcode, built-in, operator and keyword tables.
#pragma once

#include "compiler/builtin_tables.h"
#include "compiler/code_format.h"
#include "compiler/compile_entry.h"
#include "compiler/evaluation.h"
#include "compiler/expression_compiler.h"
#include "compiler/function_table.h"
#include "compiler/statement_codegen.h"
#include "engine/engine.h"

namespace mervato {

/// Checks the shipped tables (or the copies a test put in their place with set_checked_tables)
/// with check_opcode_tables; run before anything else when an engine context is created.
/// Returns 0, or err::init when they disagree.
int check_opcode_tables();

/// Runs a ready-made instruction sequence (without header) as a code block: a frame with the top
/// nargin values as inputs, nargout results (negative: 1) and extra_locals slots of its own,
/// names resolved from the library. The block's results replace its inputs.
int run_code_block(EngineContext* ctx, const CodeWord* words, int32_t n, int32_t nargin,
                   int32_t nargout, int32_t extra_locals, int32_t library, bool save_position);

}  // namespace mervato
