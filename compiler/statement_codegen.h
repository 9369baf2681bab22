// The back half of compilation: the statement code generator that turns statement records into
// instructions, and the two peephole passes over its output (constant folding of expression
// code, jump threading of whole images). Every pass rewrites in place and keeps each jump
// offset exact; nothing is allocated.
#pragma once

#include <cstdint>

#include "compiler/code_format.h"

namespace mervato {

struct EngineContext;

/// Generates the instructions of the statement records (record_words words at records) from
/// *code_length on, capacity words in all. The block stack takes block_stack (block_capacity
/// words, 7 per open block) and lends its free rest to the expression compiler. mode,
/// nargout, value_count, ans_mode and declare_functions are those of compile_source; define
/// marks a constant definition and inline_expression an inline expression (mode -3); names and
/// name_count give the local-name table. Returns 0 or an error at once, the partial code then
/// being the caller's to discard; ctx->error_line is the failing record's line.
int codegen_statements(EngineContext* ctx, int32_t library, const int32_t* records,
                       int32_t record_words, int32_t* block_stack, int32_t block_capacity,
                       CodeWord* code, int32_t capacity, int32_t* code_length, int32_t mode,
                       bool define, int32_t nargout, int32_t* value_count, const char* names,
                       int32_t name_count, bool inline_expression, bool ans_mode,
                       bool declare_functions);

/// True when the code (length words) is exactly a constant of that truth: [2] or [11][0] for
/// true, [1] or [12][0] for false.
bool is_constant_condition(const CodeWord* code, int32_t length, bool want_true);

/// True when every instruction of the code (length words) only produces its result.
bool is_pure_code(const CodeWord* code, int32_t length);

/// Folds constant operations in one expression's code, code[start, *end), to a fixed point;
/// *end moves down when the code shrinks. Before the first jump the code is compacted; from it
/// on every instruction keeps its length, so that jump offsets stay exact.
void fold_constants(CodeWord* code, int32_t start, int32_t* end);

/// Shortens jump chains in the instruction stream code[0, length) to a fixed point; the
/// length does not change. aggressive is accepted for the higher optimisation levels and adds
/// nothing: the empty range loop rewrite is left out (see jump_threading.cpp).
void thread_jumps(CodeWord* code, int32_t length, bool aggressive);

}  // namespace mervato
