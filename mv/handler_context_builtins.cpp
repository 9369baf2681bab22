// The handler-context built-ins: each reads the instance that the BuiltinCallContext names.
#include "mv/handler_context_builtins.h"

#include "engine/call_frames.h"
#include "engine/function_rows.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/engine_context.h"
#include "mv/instances.h"
#include "mv/standard_variables.h"

namespace mervato {

namespace {

constexpr CodeWord kConstantDefinition = 0x08;  // header flag of a define's code

struct Caller {
    MVEngineContext* ctx;
    int32_t instance;
    MVInstance* record;  // null when the call names no instance
};

Caller caller_of(void* user) {
    auto* call = static_cast<BuiltinCallContext*>(user);
    if (call == nullptr || call->context == nullptr) return {nullptr, 0, nullptr};
    return {call->context, call->instance, mv_find_instance(call->context, call->instance)};
}

// What a reader gives without an instance: text readers an empty string, sizes 0, the rest [].
int push_without_instance(EngineContext* lang, int32_t id) {
    using V = StandardVariableId;
    switch (static_cast<V>(id)) {
    case V::event:
    case V::key:
    case V::fd:
    case V::xdata:
    case V::xdatatype: return push_string(lang, 0, "");
    case V::width:
    case V::height: return push_real(lang, 0);
    default: return push_empty(lang);
    }
}

// A wrong type given to a setter is reported as a bad argument.
int setter_error(int e) {
    return e == err::wrongType ? static_cast<int>(err::wrongType46) : e;
}

// Pops the real scalar of an idle setter into the instance's idle mode and value.
int set_idle(EngineContext* lang, void* user, int32_t mode) {
    if (!is_double(lang, 0)) return err::wrongType46;
    double value = 0;
    if (int e = pop_real_scalar(lang, &value)) return setter_error(e);
    const Caller c = caller_of(user);
    if (c.record != nullptr) {
        c.record->idle_mode = mode;
        c.record->next_idle_time = value;
    }
    return 0;
}

}  // namespace

template <int32_t Id>
int event_value_builtin(EngineContext* lang, int, int, void* user) {
    const Caller c = caller_of(user);
    if (c.record == nullptr) return push_without_instance(lang, Id);
    // `_param` reads the level the instance's built-ins read at; no other value has a level.
    return push_event_value(c.ctx, c.instance, Id, c.record->builtin_read_level);
}

// Every id that has a row of its own.
#define MV_EVENT_ROW(id) template int event_value_builtin<id>(EngineContext*, int, int, void*);
MV_EVENT_ROW(2)
MV_EVENT_ROW(3)
MV_EVENT_ROW(4)
MV_EVENT_ROW(5)
MV_EVENT_ROW(6)
MV_EVENT_ROW(7)
MV_EVENT_ROW(8)
MV_EVENT_ROW(9)
MV_EVENT_ROW(10)
MV_EVENT_ROW(11)
MV_EVENT_ROW(12)
MV_EVENT_ROW(13)
MV_EVENT_ROW(14)
MV_EVENT_ROW(15)
MV_EVENT_ROW(16)
MV_EVENT_ROW(17)
MV_EVENT_ROW(18)
MV_EVENT_ROW(19)
MV_EVENT_ROW(20)
MV_EVENT_ROW(21)
MV_EVENT_ROW(22)
MV_EVENT_ROW(23)
MV_EVENT_ROW(24)
MV_EVENT_ROW(25)
MV_EVENT_ROW(26)
MV_EVENT_ROW(27)
MV_EVENT_ROW(28)
MV_EVENT_ROW(29)
MV_EVENT_ROW(30)
MV_EVENT_ROW(31)
MV_EVENT_ROW(32)
MV_EVENT_ROW(33)
MV_EVENT_ROW(35)
MV_EVENT_ROW(36)
MV_EVENT_ROW(37)
MV_EVENT_ROW(38)
#undef MV_EVENT_ROW

int firstrun_builtin(EngineContext* lang, int, int, void* user) {
    const Caller c = caller_of(user);
    return push_logical(lang, c.record != nullptr && c.record->first_run != 0 ? 1 : 0);
}

int cursor_builtin(EngineContext* lang, int, int, void* user) {
    uint8_t on = 0;
    if (int e = pop_bool(lang, &on)) return setter_error(e);
    const Caller c = caller_of(user);
    if (c.ctx != nullptr) c.ctx->interaction.cursor = on != 0 ? 1 : 0;
    return 0;
}

int msg_builtin(EngineContext* lang, int, int, void* user) {
    if (!is_string(lang, 0)) return err::wrongType46;
    char* bytes = nullptr;
    int n = 0;
    if (int e = string_to_bytes(lang, 0, true, &bytes, &n)) return setter_error(e);
    const Caller c = caller_of(user);
    if (c.record != nullptr) {
        // The status line shows the first line only.
        int cut = 0;
        while (cut < n && bytes[cut] != '\r' && bytes[cut] != '\n')
            ++cut;
        bytes[cut] = '\0';
        c.record->status_shown = 1;
        if (c.ctx->status_callback != nullptr)
            c.ctx->status_callback(c.ctx, c.instance, bytes, c.ctx->status_user);
    }
    drop_below(lang, 0, 1);
    return 0;
}

int idletime_builtin(EngineContext* lang, int, int, void* user) {
    return set_idle(lang, user, 1);
}

int idleprop_builtin(EngineContext* lang, int, int, void* user) {
    return set_idle(lang, user, 2);
}

int auto_builtin(EngineContext* lang, int, int, void*) {
    const int32_t frame = lang->innermost_frame;
    if (frame < 0) return err::badContext;
    const int32_t id = frame_at(lang, frame)->function_id;
    if (id < 0 || id >= lang->function_count) return err::badContext;
    const FunctionTableEntry& row = function_rows(lang)[id];
    if (!is_function_row(row) || row.block <= 0) return err::badContext;
    if ((lang->code_base[row.block] & kConstantDefinition) == 0) return err::badContext;
    return push_real(lang, id);
}

}  // namespace mervato
