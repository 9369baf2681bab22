// The interpreter's second chance for objects. When an instruction fails because an operand is
// of a kind it does not handle, a method named after the operation is looked for: a method of
// the operand's class written in VRK, or a row of an installed extension table registered for
// the operand's extension type. Integer, char and logical operands are instead converted to
// floating point and the instruction runs again. The fallback runs in the error path, after
// the error is recorded and before its message is composed.
#include <cstring>

#include "vm/interpreter.h"

namespace mervato {

namespace {

constexpr int kMethodNameBytes = 32;
constexpr int kClassNameInLocation = 28;

bool starts_fallback(int status) {
    return status == err::wrongVarType || status == err::wrongVarType37 ||
           status == err::wrongVarType38 || status == err::undefField ||
           status == err::invalidFieldAccess || status == err::wrongType46;
}

// What the fallback does for the failing instruction.
enum class Record {
    none,       // no instruction record: the operands as they lie on the stack
    subsref,    // 102, 103, 104, 105, 115
    subsasgn,   // 102, 103, 105 before a 116; 117
    end_query,  // 108 to 111
};

struct Plan {
    char method[kMethodNameBytes] = {};
    int32_t inputs = 0;
    int32_t outputs = 0;
    Record record = Record::none;
    int32_t depth = 0;  // of the operand that decides, with a record
};

void set_method(Plan* p, const char* name) {
    int k = 0;
    for (; k < kMethodNameBytes - 1 && name[k] != '\0'; ++k)
        p->method[k] = name[k];
    p->method[k] = '\0';
}

Opcode opcode_at(const CodeWord* at) {
    return static_cast<Opcode>(static_cast<uint16_t>(*at));
}

bool is_display_opcode(Opcode op) {
    return op == Opcode::disp || op == Opcode::display_local ||
           op == Opcode::store_display_local || op == Opcode::display_as_local;
}

// The method, its counts and the deciding operand of the failing instruction; false when the
// instruction gets no fallback.
bool plan_for(EngineContext* ctx, const CodeWord* start, Plan* p) {
    const Opcode op = opcode_at(start);
    const CodeWord* w = start + 1;
    const CodeWord* next = start + instruction_length(start);
    const auto mask = [&] { return static_cast<uint32_t>(static_cast<uint16_t>(w[1])); };
    switch (op) {
        case Opcode::display_local:
        case Opcode::store_display_local:
        case Opcode::display_as_local:
            set_method(p, "disp");
            p->inputs = 1;
            return true;
        case Opcode::field_by_name:
        case Opcode::field_by_value:
        case Opcode::index_brace: {
            const bool assign = opcode_at(next) == Opcode::assign_chain_end;
            set_method(p, assign ? "subsasgn" : "subsref");
            p->inputs = assign ? 3 : 2;
            p->outputs = 1;
            p->record = assign ? Record::subsasgn : Record::subsref;
            p->depth = op == Opcode::field_by_name    ? 0
                       : op == Opcode::field_by_value ? 1
                                                      : index_value_count(w[0], mask());
            return true;
        }
        case Opcode::index_paren:
        case Opcode::read_chain_index:
            set_method(p, "subsref");
            p->inputs = 2;
            p->outputs = w[2];
            p->record = Record::subsref;
            p->depth = index_value_count(w[0], mask());
            return true;
        case Opcode::assign_chain_index:
            set_method(p, "subsasgn");
            p->inputs = 3;
            p->outputs = 1;
            p->record = Record::subsasgn;
            p->depth = index_value_count(w[0], mask());
            return true;
        case Opcode::index_beginning:
        case Opcode::index_end:
        case Opcode::index_matrixrow:
        case Opcode::index_matrixcol: {
            static const char* const kNames[] = {"beginning", "end", "matrixrow", "matrixcol"};
            set_method(p, kNames[static_cast<int>(op) - static_cast<int>(Opcode::index_beginning)]);
            p->inputs = 3;
            p->outputs = 1;
            p->record = Record::end_query;
            p->depth = w[0];
            return true;
        }
        default:
            break;
    }
    // An extension instruction calls a row by position. Only a method row, which the instruction
    // refuses, is looked for again among the rows of the operand's type under its name.
    if (static_cast<uint32_t>(op) >= kFirstExtensionOpcode) {
        const ExtensionEntry* row =
            get_extension_entry(ctx, static_cast<int32_t>(static_cast<uint32_t>(op) - kFirstExtensionOpcode));
        if (row == nullptr || row->type_index <= 0) return false;
    }
    int32_t popped = 0;
    int32_t pushed = 0;
    if (opcode_stack_effect(start, &popped, &pushed) != err::ok || popped < 0) return false;
    char name[kOpcodeNameBytes + 1] = {};
    opcode_name(ctx, static_cast<int32_t>(op), false, name);
    if (name[0] == '\0') return false;
    set_method(p, name);
    p->inputs = popped;
    p->outputs = pushed;
    return popped <= values_above_frame(ctx);
}

// The operand depth that decides without a record: the first, in argument order, for which
// the test holds; -1 when none does.
template <typename Test>
int first_operand(int32_t inputs, Test test) {
    for (int32_t depth = inputs - 1; depth >= 0; --depth)
        if (test(depth)) return depth;
    return -1;
}

// A copy of the value at the depth, through a reference there.
int push_designated_copy(EngineContext* ctx, int depth) {
    if (int e = copy_values(ctx, depth, 1)) return e;
    if (value_descriptor(ctx, 0)->kind == kind_bit(ValueKind::reference)) return deref(ctx);
    return err::ok;
}

// [V, target, payload] (payload: the field name for 103, the index values for 105 and 117,
// nothing for 102) becomes [target, V, payload].
void target_below_new_value(EngineContext* ctx, int payload) {
    roll_values(ctx, payload + 2, 1);
    roll_values(ctx, payload + 1, payload);
}

// Runs the assignment as a code block: the call (three inputs, one output), the rotation that
// puts the target reference back on top, and for 117 the store through it; before a 116 the
// result and the reference are left for that instruction.
int run_assignment_block(EngineContext* ctx, Opcode op, const CodeWord* call, int call_words) {
    CodeWord words[8];
    int n = 0;
    for (int k = 0; k < call_words; ++k)
        words[n++] = call[k];
    words[n++] = opcode_word(Opcode::roll_values);
    words[n++] = 2;
    words[n++] = 1;
    const bool stores = op == Opcode::assign_chain_index;
    if (stores) words[n++] = opcode_word(Opcode::assign_chain_end);
    return run_code_block(ctx, words, n, 4, stores ? 0 : 2, 0, current_library_index(ctx), true);
}

// The error location "class::method", the class name cut to 28 characters.
void set_method_location(EngineContext* ctx, SymbolId class_id, const char* method) {
    const char* text = nullptr;
    int length = 0;
    if (name_pool_get(ctx, class_id, &text, &length) != err::ok) return;
    if (length > kClassNameInLocation) length = kClassNameInLocation;
    char location[sizeof ctx->error_context_name] = {};
    int p = 0;
    std::memcpy(location, text, static_cast<size_t>(length));
    p = length;
    append_cstr(location, &p, "::", static_cast<int>(sizeof location));
    append_cstr(location, &p, method, static_cast<int>(sizeof location));
    std::memcpy(ctx->error_context_name, location, sizeof location);
}

// Step 2: a method of the class written in VRK.
int class_method(EngineContext* ctx, const Plan& p, SymbolId class_id,
                 const CodeWord* start, const CodeWord** ip) {
    const CodeWord* next = start + instruction_length(start);
    const Opcode op = opcode_at(start);
    CodePosition failing;
    save_position(ctx, &failing);
    vm_set_code_pointer(ctx, next);
    const int32_t library = current_library_index(ctx);
    int e = err::ok;
    if (p.record == Record::subsasgn) {
        if ((e = make_subsasgn_args(ctx, start)) == err::ok) {
            int32_t row = -1;
            SymbolId holder = 0;
            e = resolve_function_name(ctx, "subsasgn", library, 3, 1, &row, &holder, nullptr,
                                      nullptr, nullptr);
            if (e == err::ok && row < 0) e = err::undefFunOrVar;
            if (e == err::ok) {
                const CodeWord call[] = {opcode_word(Opcode::call_function),
                                         static_cast<CodeWord>(row), 3, 1};
                e = run_assignment_block(ctx, op, call, 4);
            }
        }
    } else if (p.record != Record::none) {
        e = p.record == Record::subsref ? make_subsref_args(ctx, start) : make_end_args(ctx, start);
        if (e == err::ok) e = call_function_by_name(ctx, p.method, library, p.inputs, 1, true, false, true);
    } else {
        e = call_function_by_name(ctx, p.method, library, p.inputs, p.outputs, true, false, true);
    }
    if (e == err::ok) {
        *ip = vm_get_code_pointer(ctx);
        return err::ok;
    }
    restore_position(ctx, &failing);
    if (e == err::undefFunOrVar || e == err::undefFun) {
        if (is_display_opcode(op)) {
            // No display method: the built-in display shows the value and the run goes on.
            if (int d = display_value(ctx, 1, 1)) return d;
            *ip = next;
            return err::ok;
        }
        return e == err::undefFunOrVar ? err::undefFun : e;
    }
    set_method_location(ctx, class_id, p.method);
    return e;
}

// The cached match when it answers the same question and its row is still where it was.
bool cached_type_row(const EngineContext* ctx, int32_t tag, const Plan& p, int32_t* table,
                     int32_t* index, int32_t* position) {
    const TypeRowCache& c = ctx->type_row_cache;
    if (c.tag == 0 || c.tag != tag || c.inputs != p.inputs || c.outputs != p.outputs ||
        std::strcmp(c.method, p.method) != 0)
        return false;
    if (c.table >= ctx->table_count || c.index >= ctx->table_refs[c.table].count) return false;
    const ExtensionEntry& row = ctx->table_refs[c.table].entries[c.index];
    if (extension_type_tag(c.table, row.type_index) != tag || std::strcmp(row.name, p.method) != 0)
        return false;
    *table = c.table;
    *index = c.index;
    *position = c.position;
    return true;
}

// Step 3.3: the first row for the type tag, the counts and the method name. The answer is
// kept, so that an operator in a loop scans the tables once.
bool find_type_row(EngineContext* ctx, int32_t tag, const Plan& p, int32_t* table,
                   int32_t* index, int32_t* position) {
    if (cached_type_row(ctx, tag, p, table, index, position)) return true;
    int32_t base = 0;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        for (int32_t r = 0; r < ref.count; ++r) {
            const ExtensionEntry& row = ref.entries[r];
            if (row.handler == nullptr || extension_type_tag(t, row.type_index) != tag) continue;
            if (p.inputs < row.min_in || (p.inputs > row.max_in && row.max_in <= kUnlimitedCount))
                continue;
            const bool outputs_fit =
                p.outputs < 0 ? row.min_out <= 1
                              : p.outputs >= row.min_out &&
                                    (p.outputs <= row.max_out || row.max_out > kUnlimitedCount);
            if (!outputs_fit || std::strcmp(row.name, p.method) != 0) continue;
            *table = t;
            *index = r;
            *position = base + r;
            TypeRowCache& c = ctx->type_row_cache;
            c = {tag, p.inputs, p.outputs, t, r, base + r, {}};
            std::memcpy(c.method, p.method, sizeof c.method);
            return true;
        }
        base += ref.count;
    }
    return false;
}

// Step 3: conversion to floating point, or a row of the operand's extension type.
int type_method(EngineContext* ctx, int status, const Plan& p, const CodeWord* start,
                const CodeWord** ip) {
    int32_t tag = 0;
    if (p.record != Record::none) {
        tag = operand_type_tag(ctx, p.depth);
    } else {
        const int depth =
            first_operand(p.inputs, [&](int d) { return operand_type_tag(ctx, d) != 0; });
        if (depth >= 0) tag = operand_type_tag(ctx, depth);
    }
    const bool engine_array = tag == tag_word(BinaryTag::numeric_array) ||
                              tag == tag_word(BinaryTag::char_array) ||
                              tag == tag_word(BinaryTag::logical_array);
    if (engine_array) {
        if (p.record != Record::none || p.inputs < 1) return status;
        // Singles stay single: the others join them; without one everything becomes double.
        const bool single = first_operand(p.inputs, [&](int d) {
                                return view_array(ctx, d).family == ArrayFamily::single;
                            }) >= 0;
        uint8_t changed = 0;
        const int e = convert_to_float(ctx, -p.inputs, single, &changed);
        if (e != err::ok && e != err::wrongType) return e;
        if (e != err::ok || !changed) return status;
        *ip = start;  // the instruction runs again on the converted operands
        return err::ok;
    }
    if (tag < kFirstTypeTag || ctx->table_count == 0) return status;
    int32_t table = 0;
    int32_t index = 0;
    int32_t position = 0;
    if (!find_type_row(ctx, tag, p, &table, &index, &position)) return status;
    const ExtensionEntry* rows = ctx->table_refs[table].entries;
    // Restricted code reaches a row through an operator only where it could call it directly.
    if (in_restricted_frame(ctx) && !extension_row_is_safe(rows, index)) return err::secViolation;
    const ExtensionEntry& row = rows[index];
    const CodeWord* next = start + instruction_length(start);
    vm_set_code_pointer(ctx, next);
    ctx->running_type_tag = tag;
    void* user = entry_user_data(ctx, row);
    int e = err::ok;
    if (p.record == Record::subsasgn) {
        e = make_subsasgn_args(ctx, start);
        if (e == err::ok) {
            const CodeWord call[] = {
                static_cast<CodeWord>(kFirstExtensionOpcode + static_cast<uint32_t>(position)), 3,
                1};
            e = run_assignment_block(ctx, opcode_at(start), call, 3);
            if (e == err::ok) frame_at(ctx, ctx->innermost_frame)->nreturn = kFallbackBlockMark;
        }
    } else {
        if (p.record == Record::subsref) e = make_subsref_args(ctx, start);
        if (p.record == Record::end_query) e = make_end_args(ctx, start);
        if (e == err::ok)
            e = handler_as<BuiltinHandler>(row)(ctx, p.inputs,
                                                p.record == Record::none ? p.outputs : 1, user);
    }
    // A row failing with its own error drops the message recorded for the instruction's.
    if (e != err::ok && e != err::suspended && e != status)
        set_error_message(ctx, 0, nullptr, 0, false);
    if (e != err::ok && e != err::suspended) return e;
    set_error_message(ctx, 0, nullptr, 0, false);
    *ip = vm_get_code_pointer(ctx);
    return err::ok;
}

// The index values below the top `depth`: the n values lying under the top `above` values.
int append_index_values(EngineContext* ctx, int32_t count, uint32_t mask, int32_t values) {
    // [i1..ik', E]: each position appends ":" or a copy of its value to E.
    int32_t taken = 0;
    for (int32_t pos = 0; pos < count; ++pos) {
        if (pos < 32 && (mask >> pos) & 1u) {
            if (int e = push_string(ctx, 1, ":")) return e;
        } else {
            // Value taken of values lies at depth values - taken (E on top).
            if (int e = copy_values(ctx, values - taken, 1)) return e;
            ++taken;
        }
        if (int e = make_list(ctx, 1, true, nullptr, 0)) return e;
    }
    drop_below(ctx, 1, values);
    return err::ok;
}

// The "type"/"subs" structure of a field access, with the field name on top: [name] -> [S].
int field_structure(EngineContext* ctx) {
    if (int e = push_string(ctx, 1, ".")) return e;
    if (int e = make_list(ctx, 1, false, "type", 4)) return e;
    roll_values(ctx, 2, 1);
    return make_list(ctx, 1, true, "subs", 4);
}

// The structure of an index, the index values on top: [values] -> [S].
int index_structure(EngineContext* ctx, int32_t count, uint32_t mask, bool braces) {
    const int32_t values = index_value_count(count, mask);
    if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
    if (int e = append_index_values(ctx, count, mask, values)) return e;
    if (int e = make_list(ctx, 1, false, "subs", 4)) return e;
    if (int e = push_string(ctx, 2, braces ? "{}" : "()")) return e;
    return make_list(ctx, 1, true, "type", 4);
}

int push_field_name(EngineContext* ctx, SymbolId id) {
    const char* text = nullptr;
    int length = 0;
    if (int e = name_pool_get(ctx, id, &text, &length)) return e;
    return push_string(ctx, length, text);
}

// [X, S]: a reference X is replaced by a copy of the value it designates.
int dereference_target(EngineContext* ctx) {
    if (value_descriptor(ctx, 1)->kind != kind_bit(ValueKind::reference)) return err::ok;
    if (int e = push_designated_copy(ctx, 1)) return e;  // [ref, S, copy]
    roll_values(ctx, 3, 1);                              // [S, copy, ref]
    drop_below(ctx, 0, 1);                               // [S, copy]
    roll_values(ctx, 2, 1);                              // [copy, S]
    return err::ok;
}

}  // namespace

int32_t index_value_count(int32_t count, uint32_t colon_mask) {
    int32_t n = count;
    for (int32_t k = 0; k < count && k < 32; ++k)
        n -= static_cast<int32_t>((colon_mask >> k) & 1u);
    return n;
}

SymbolId operand_class_id(EngineContext* ctx, int depth) {
    ValueDescriptor d = *value_descriptor(ctx, depth);
    if (d.kind == kind_bit(ValueKind::reference)) {
        if (copy_values(ctx, depth, 1) != err::ok) return 0;
        if (deref(ctx) == err::ok) d = *value_descriptor(ctx, 0);
        drop_below(ctx, 0, 1);
    }
    if (!is_list_value(d) || (d.extra >= 0 && d.extra <= 4)) return 0;
    return d.extra;
}

SymbolId local_class_id(EngineContext* ctx, int n) {
    if (load_variable(ctx, n) != err::ok) return 0;
    const SymbolId id = operand_class_id(ctx, 0);
    drop_below(ctx, 0, 1);
    return id;
}

int32_t operand_type_tag(EngineContext* ctx, int depth) {
    ValueDescriptor d = *value_descriptor(ctx, depth);
    if (d.kind == kind_bit(ValueKind::reference)) {
        if (copy_values(ctx, depth, 1) != err::ok) return 0;
        if (deref(ctx) == err::ok) d = *value_descriptor(ctx, 0);
        drop_below(ctx, 0, 1);
    }
    return is_binary(d) ? d.extra : 0;
}

int32_t local_type_tag(EngineContext* ctx, int n) {
    if (load_variable(ctx, n) != err::ok) return 0;
    const int32_t tag = operand_type_tag(ctx, 0);
    drop_below(ctx, 0, 1);
    return tag;
}

int make_subsref_args(EngineContext* ctx, const CodeWord* instruction) {
    const Opcode op = opcode_at(instruction);
    const CodeWord* w = instruction + 1;
    int e = err::ok;
    if (op == Opcode::field_by_name || op == Opcode::field_by_value) {
        if (op == Opcode::field_by_name) e = push_field_name(ctx, static_cast<SymbolId>(w[0]));
        if (e == err::ok) e = field_structure(ctx);
    } else {
        e = index_structure(ctx, w[0], static_cast<uint16_t>(w[1]), op == Opcode::index_brace);
    }
    if (e != err::ok) return e;
    return dereference_target(ctx);
}

int make_subsasgn_args(EngineContext* ctx, const CodeWord* instruction) {
    const Opcode op = opcode_at(instruction);
    const CodeWord* w = instruction + 1;
    int e = err::ok;
    if (op == Opcode::field_by_name) {
        target_below_new_value(ctx, 0);
        if ((e = push_field_name(ctx, static_cast<SymbolId>(w[0]))) == err::ok)
            e = field_structure(ctx);
    } else if (op == Opcode::field_by_value) {
        target_below_new_value(ctx, 1);
        e = field_structure(ctx);
    } else {
        const int32_t values = index_value_count(w[0], static_cast<uint16_t>(w[1]));
        target_below_new_value(ctx, values);
        e = index_structure(ctx, w[0], static_cast<uint16_t>(w[1]), op == Opcode::index_brace);
    }
    if (e != err::ok) return e;
    // [target, V, S] -> [target, value of target, S, V]
    if (int c = push_designated_copy(ctx, 2)) return c;
    roll_values(ctx, 3, 2);
    roll_values(ctx, 2, 1);
    return err::ok;
}

int make_end_args(EngineContext* ctx, const CodeWord* instruction) {
    const CodeWord* w = instruction + 1;
    if (int e = push_designated_copy(ctx, w[0])) return e;
    if (int e = push_real(ctx, w[1])) return e;
    return push_real(ctx, w[2]);
}

int try_overload_fallback(EngineContext* ctx, int status, const CodeWord* start,
                          const CodeWord** ip) {
    if (!starts_fallback(status) || start == nullptr) return status;
    Plan p;
    if (!plan_for(ctx, start, &p)) return status;
    if (p.record == Record::none ? p.inputs > values_above_frame(ctx)
                                 : p.depth >= values_above_frame(ctx))
        return status;
    SymbolId class_id = 0;
    if (p.record != Record::none) {
        class_id = operand_class_id(ctx, p.depth);
    } else {
        const int depth =
            first_operand(p.inputs, [&](int d) { return operand_class_id(ctx, d) != 0; });
        if (depth >= 0) class_id = operand_class_id(ctx, depth);
    }
    if (class_id != 0) return class_method(ctx, p, class_id, start, ip);
    return type_method(ctx, status, p, start, ip);
}

bool in_fallback_block(const EngineContext* ctx) {
    if (ctx->innermost_frame < 0) return false;
    return reinterpret_cast<const CallFrame*>(ctx->descriptor_base + ctx->innermost_frame)
               ->nreturn == kFallbackBlockMark;
}

}  // namespace mervato
