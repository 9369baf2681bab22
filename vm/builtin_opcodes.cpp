// The built-in opcodes: one row per opcode, built from the opcode definitions, giving the
// handler, the operand words after the opcode and the variant values the opcode fixes; then the
// call of each handler, from the same definitions. An opcode without a handler answers
// err::notSupported and leaves the stack as it was.
#include <array>

#include "builtins/builtins.h"
#include "compiler/function_builtins.h"
#include "compiler/opcode_definitions.h"
#include "engine/checks.h"
#include "vm/interpreter.h"
#include "vm/source_text.h"

namespace mervato {

namespace {

using H = OpcodeHandler;

// Per handler: its name as the tables write it, and the flags of the rows that call it.
constexpr const char* kHandlerNames[] = {
#define MV_HANDLER(identifier, name, flags, call) name,
#include "compiler/opcodes.def"
};
constexpr uint8_t kHandlerFlags[] = {
#define MV_HANDLER(identifier, name, flags, call) uint8_t{flags},
#include "compiler/opcodes.def"
};
static_assert(kCallAndContinue == 1 && kReadsFirstInPlace == 2 && kReadsArrayInPlace == 4 &&
                  kReadsEveryInPlace == 8,
              "the flags as the definitions write them");

constexpr bool lenders_run_no_code() {
    for (const uint8_t flags : kHandlerFlags) {
        if ((flags & ~(kCallAndContinue | kReadsFirstInPlace | kReadsArrayInPlace |
                       kReadsEveryInPlace)) != 0)
            return false;
        // Every argument is read as the first is.
        if ((flags & kReadsEveryInPlace) != 0 &&
            (flags & (kReadsFirstInPlace | kReadsArrayInPlace)) == 0)
            return false;
        // A handler that runs VRK code could write or clear the variable it reads.
        if ((flags & kCallAndContinue) != 0 && (flags & ~kCallAndContinue) != 0) return false;
    }
    return true;
}
static_assert(lenders_run_no_code(), "a handler reading in place starts no call");

// One row per opcode, in opcode order; an opcode that calls no handler has handler none. The
// operand words are the opcode's operand count: a built-in opcode has words or no operands.
constexpr BuiltinOpcodeRow kRows[kOpcodeCount] = {
#define MV_OPCODE(number, identifier, name, kind, count, effect, flags, handler, v0, v1) \
    {number, H::handler, count, kHandlerFlags[static_cast<size_t>(H::handler)], {v0, v1}},
#include "compiler/opcodes.def"
};

constexpr bool rows_fit_the_definitions() {
    for (int op = 0; op < kOpcodeCount; ++op) {
        const BuiltinOpcodeRow& r = kRows[op];
        if (r.opcode != op) return false;
        const OperandKind kind = kOpcodeDefinitions[static_cast<size_t>(op)].kind;
        if (r.handler != H::none && kind != OperandKind::none && kind != OperandKind::words)
            return false;
    }
    return true;
}
static_assert(rows_fit_the_definitions(), "one row per opcode, in opcode order");

constexpr int builtin_row_count() {
    int n = 0;
    for (const BuiltinOpcodeRow& r : kRows)
        n += r.handler != H::none;
    return n;
}
static_assert(builtin_row_count() == 8 + 5 + 16 + 26 + 200,
              "6-12, 31, 42-46, 47-62, 64-89, 120-319");

// The opcodes whose first operand word counts the values they take from the stack.
constexpr auto kCountsFromOperand = [] {
    std::array<bool, kOpcodeCount> from_operand{};
    for (int op = 0; op < kOpcodeCount; ++op) {
        const int32_t effect = kOpcodeDefinitions[static_cast<size_t>(op)].stack_effect;
        from_operand[static_cast<size_t>(op)] =
            effect != kNoStackEffect && effect_popped(effect) == kVariableCount;
    }
    return from_operand;
}();

// The values each opcode takes from the stack when their count is fixed.
constexpr auto kFixedValueCounts = [] {
    std::array<uint8_t, kOpcodeCount> counts{};
    for (int op = 0; op < kOpcodeCount; ++op) {
        const int32_t effect = kOpcodeDefinitions[static_cast<size_t>(op)].stack_effect;
        if (effect != kNoStackEffect && effect_popped(effect) != kVariableCount)
            counts[static_cast<size_t>(op)] = static_cast<uint8_t>(effect_popped(effect));
    }
    return counts;
}();

// horzcat, vertcat and cat share a handler; horzcat alone expands value sequences first.
int concatenate(EngineContext* ctx, const BuiltinOpcodeRow& r, int32_t count) {
    int32_t total = count;
    if (static_cast<Opcode>(r.opcode) == Opcode::horzcat) {
        if (int e = expand_value_sequences(ctx, count, &total)) return e;
    }
    return horzcat(ctx, total, r.variant[0]);
}

// A list of the top count values, each value sequence among them spread into its values.
int list_literal(EngineContext* ctx, int32_t count) {
    int32_t total = count;
    if (int e = expand_value_sequences(ctx, count, &total)) return e;
    return make_list_literal(ctx, total);
}

// Calls the row's handler with its variants and the operand words w: one case per handler row,
// each returning the row's call.
int call_handler(EngineContext* ctx, const BuiltinOpcodeRow& r, const CodeWord* w) {
    const int v0 = r.variant[0];
    const int v1 = r.variant[1];
    const char letter = static_cast<char>(v0);
    switch (r.handler) {
#define MV_HANDLER(identifier, name, flags, call) \
    case H::identifier:                           \
        return call;
#include "compiler/opcodes.def"
    }
    return err::notSupported;
}

// A handler that may move the code position (kCallAndContinue) sees it set past the instruction
// and leaves the instruction pointer where it put it. Apart, so that the common road keeps no
// registers for it.
[[gnu::noinline]] int call_and_continue(EngineContext* ctx, const BuiltinOpcodeRow& r,
                                        const CodeWord* operands, const CodeWord** ip) {
    set_position_pointer(ctx, *ip);
    const int status = call_handler(ctx, r, operands);
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the frame after a handler");
    *ip = position_pointer(ctx);
    return status;
}

}  // namespace

// A handler that read a borrowed operand and failed leaves it among the values that the error's
// road (a user method, the debugger, a catch) may take: it becomes a copy first. An area error
// keeps it, for the run again after the re-split, which leaves the variable where it is named.
// The operands lie among the values above arguments_base, the descriptor top beneath the
// instruction's values: its arguments and whatever the failing handler left above them.
[[gnu::noinline]] int settle_borrowed(EngineContext* ctx, int status, int32_t arguments_base) {
    int count = (ctx->descriptor_top - arguments_base) / kDescriptorWords;
    while (count > 0 && !values_stacked(ctx, count))
        --count;
    if (!any_borrowed(ctx, count)) return status;
    const int e = materialize_borrowed(ctx, count);
    return e != err::ok ? e : status;
}

const BuiltinOpcodeRow* builtin_opcode_row(int32_t opcode) {
    if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
    const BuiltinOpcodeRow& r = kRows[opcode];
    return r.handler == H::none ? nullptr : &r;
}

const char* opcode_handler_name(OpcodeHandler handler) {
    const auto k = static_cast<size_t>(handler);
    return k < sizeof kHandlerNames / sizeof kHandlerNames[0] ? kHandlerNames[k] : "";
}

int run_builtin_opcode(EngineContext* ctx, uint32_t op, const CodeWord** ip) {
    const BuiltinOpcodeRow* r = builtin_opcode_row(static_cast<int32_t>(op));
    if (r == nullptr) return err::notSupported;
    const CodeWord* operands = *ip;
    *ip = operands + r->operand_words;
    // Compiled code stacks every value an instruction counts; code restored from a damaged image
    // may count more, and the handler would read the words below the stack as values.
    if (kCountsFromOperand[op] && operands[0] > 0 && !values_stacked(ctx, operands[0]))
        return refuse_uncounted_values(ctx, operands[0]);
    if (r->flags & kCallAndContinue) return call_and_continue(ctx, *r, operands, ip);
    const int32_t values = kCountsFromOperand[op] ? operands[0] : kFixedValueCounts[op];
    const int32_t arguments_base =
        ctx->descriptor_top - kDescriptorWords * (values > 0 ? values : 0);
    const int status = call_handler(ctx, *r, operands);
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the frame after a handler");
    if (status != err::ok && !err::is_area_error(status))
        return settle_borrowed(ctx, status, arguments_base);
    return status;
}

}  // namespace mervato
