// Calls of extension rows: by instruction (opcode 347 + position, with the sandbox and method
// checks), by opcode for a resumed handler, and by handler address. The position counts every
// row of every installed table in list order, and the running TypeTag is the called row's while
// it runs. Ordinary rows and "+genericFun" rows share the handler slot with different
// signatures: each is called through its own function type.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "vm/interpreter.h"

namespace mervato {

namespace {

struct Located {
    const ExtensionEntry* row;
    int32_t table;
    int32_t index;  // within its table
};

// The row at position opcode - 347; false past the last row.
bool locate(const EngineContext* ctx, uint32_t opcode, Located* out) {
    const int64_t position = int64_t{opcode} - kFirstExtensionOpcode;
    if (position < 0 || position > INT32_MAX) return false;
    // Rows of the first table, the common case, without the walk over the tables.
    if (ctx->table_count > 0 && position < ctx->table_refs[0].count) {
        out->table = 0;
        out->index = static_cast<int32_t>(position);
    } else if (!locate_extension_position(ctx, static_cast<int32_t>(position), &out->table,
                                          &out->index)) {
        return false;
    }
    out->row = ctx->table_refs[out->table].entries + out->index;
    return true;
}

// Whether the row takes nargin arguments. Compiled calls always do; code restored from an
// image may name any count, and built-ins read their arguments by the count they declared.
bool takes_inputs(const ExtensionEntry& row, int32_t nargin) {
    return nargin >= row.min_in && (row.max_in > kUnlimitedCount || nargin <= row.max_in);
}

bool callable_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Set by the running handler, cleared before each extension instruction and read by the loop
// that ran it right after it returns: nested runs inside the handler have read theirs by then.
thread_local bool t_may_run_again = false;

// The handlers that read their first argument where a lent variable lies, ended by a null. What
// a handler reads is a property of its code, so the list is the process's, not an engine's.
std::atomic<const BuiltinHandler*> g_lending_handlers{nullptr};

bool lends_first_argument(const ExtensionEntry& row) {
    const BuiltinHandler* h = g_lending_handlers.load(std::memory_order_acquire);
    if (h == nullptr || row.handler == nullptr || !callable_name_start(row.name[0])) return false;
    for (; *h != nullptr; ++h)
        if (as_handler(*h) == row.handler) return true;
    return false;
}

}  // namespace

void set_lending_extension_handlers(const BuiltinHandler* handlers) {
    g_lending_handlers.store(handlers, std::memory_order_release);
}

bool extension_reads_first_in_place(const EngineContext* ctx, int32_t opcode) {
    Located at{};
    return ctx->table_count > 0 && locate(ctx, static_cast<uint32_t>(opcode), &at) &&
           at.row->type_index == 0 && lends_first_argument(*at.row);
}

void vm_may_run_again_after_room(EngineContext*) {
    t_may_run_again = true;
}

bool extension_may_run_again() {
    return t_may_run_again;
}

namespace {

int run_row(EngineContext* ctx, uint32_t opcode, const CodeWord* operands) {
    if (ctx->table_count == 0) return err::notSupported;
    Located at{};
    if (opcode < kFirstExtensionOpcode || !locate(ctx, opcode, &at)) return err::notSupported;
    const ExtensionEntry& row = *at.row;
    if (in_restricted_frame(ctx) &&
        !extension_row_is_safe(ctx->table_refs[at.table].entries, at.index))
        return err::secViolation;
    // A method is no function, except in the assignment block the fallback built for it.
    if (row.type_index > 0 && !in_fallback_block(ctx)) return err::wrongType46;

    const int32_t nargin = operands[0];
    const int32_t nargout = operands[1];
    set_position_pointer(ctx, operands + 2);
    if (!values_stacked(ctx, nargin)) return refuse_uncounted_values(ctx, nargin);
    if (!takes_inputs(row, nargin)) {
        char name[kExtensionNameBytes + 1] = {};
        std::memcpy(name, row.name, sizeof row.name);
        return raise_error(ctx, err::incorrectNargin, -1, 0, nargin, name);
    }
    ctx->running_type_tag = extension_type_tag(at.table, row.type_index);
    void* user = entry_user_data(ctx, row);
    if (row.handler == nullptr) return err::illegal;
    t_may_run_again = false;
    if (callable_name_start(row.name[0]))
        return handler_as<BuiltinHandler>(row)(ctx, nargin, nargout, user);
    if (std::strcmp(row.name, kGenericFunHook) == 0)
        return handler_as<GenericFunHandler>(row)(ctx, nullptr, 0, 0, 1, nargin, nargout, user);
    return err::illegal;
}

}  // namespace

int run_extension_instruction(EngineContext* ctx, uint32_t opcode, const CodeWord* operands) {
    // The row's arguments lie above this, and whatever a failing handler left above them.
    const int32_t arguments_base =
        ctx->descriptor_top - kDescriptorWords * std::max<int32_t>(operands[0], 0);
    const int status = run_row(ctx, opcode, operands);
    // Only a row that reads its first argument in place is lent one; refused or failing, it
    // leaves copies for the error's road.
    const bool stopped = status == err::suspended || status == err::debugging ||
                         (status >= err::blocked && status <= err::sleeping);
    if (status == err::ok || err::is_area_error(status) || stopped) return status;
    return settle_borrowed(ctx, status, arguments_base);
}

int vm_call_extension_opcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout) {
    if (ctx->table_count == 0) return err::notSupported;
    Located at{};
    if (opcode < kFirstExtensionOpcode || !locate(ctx, static_cast<uint32_t>(opcode), &at))
        return err::illegal;
    if (at.row->handler == nullptr) return err::illegal;
    ctx->running_type_tag = extension_type_tag(at.table, at.row->type_index);
    return handler_as<BuiltinHandler>(*at.row)(ctx, nargin, nargout, entry_user_data(ctx, *at.row));
}

int vm_call_extension_fn(EngineContext* ctx, BuiltinHandler handler, int32_t nargin,
                         int32_t nargout) {
    const ExtensionHandler wanted = as_handler(handler);
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            const ExtensionEntry& row = ref.entries[r];
            if (row.handler != wanted) continue;
            ctx->running_type_tag = extension_type_tag(t, row.type_index);
            return handler(ctx, nargin, nargout, entry_user_data(ctx, row));
        }
    }
    return handler(ctx, nargin, nargout, ctx->host_object);
}

}  // namespace mervato
