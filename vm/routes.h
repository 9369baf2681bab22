// Where the interpreter's loop sends each opcode (vm/dispatch.cpp); the store log's list of
// the instructions that may run while a log is open (vm/logged_stores.cpp) is read from it too.
#pragma once

#include <array>
#include <cstdint>

#include "compiler/code_format.h"
#include "vm/interpreter.h"

namespace mervato {

// Where the loop sends an opcode. Opcodes that share a route share their handling code.
enum class Route : uint8_t {
    // The first enumerator, so its value is zero: the value-initialised table in kRoutes holds
    // this route in each entry until its loop has filled them.
    builtin,  // the built-in handler's road
    nop,
    constant_zero,
    constant_one,
    drop,
    pi,
    goldenratio,
    int16_real,
    double_real,
    literal,     // run_literal
    arithmetic,  // + - .* ./ * /
    comparison,  // < > <= >= == ~=
    jump,
    conditional_jump,  // jump_if_true, jump_if_false, or_else, and_then
    no_jump,
    case_test,
    for_step,  // for_columns, for_range
    range_loop_start,
    range_loop_empty,
    error_opcode,  // run_error_opcode
    line_marker,
    call_function,
    call_by_name,
    return_,  // return_function, return_block
    thread_end,
    local,     // load_local, store_local
    variable,  // the other variable opcodes
    extension,
};

// Gives the route by number alone. It is constexpr so that kRoutes can be filled from it while
// compiling; the running code reads the table through route() instead of going through this
// switch.
constexpr Route route_of(uint32_t op) {
    // Tested before the cast, so that the switch only sees numbers below kOpcodeCount. The count
    // itself is already an extension, which is what gives the table its last entry.
    if (op >= static_cast<uint32_t>(kOpcodeCount)) return Route::extension;
    switch (static_cast<Opcode>(op)) {
        case Opcode::nop:
            return Route::nop;
        case Opcode::constant_zero:
            return Route::constant_zero;
        case Opcode::constant_one:
            return Route::constant_one;
        case Opcode::drop:
            return Route::drop;
        case Opcode::pi:
            return Route::pi;
        case Opcode::goldenratio:
            return Route::goldenratio;
        case Opcode::int16_real:
            return Route::int16_real;
        case Opcode::double_real:
            return Route::double_real;
        // Only the real int16 and double literals have routes of their own above; the imaginary,
        // single and integer class ones share this one with the strings and with opcodes that
        // rearrange values, such as copy_values and roll_values.
        case Opcode::i:
        case Opcode::int16_imaginary:
        case Opcode::double_imaginary:
        case Opcode::single_real:
        case Opcode::single_imaginary:
        case Opcode::int8_literal:
        case Opcode::int16_class_literal:
        case Opcode::int32_short:
        case Opcode::uint8_literal:
        case Opcode::uint16_literal:
        case Opcode::uint32_short:
        case Opcode::int32_literal:
        case Opcode::uint32_literal:
        case Opcode::int64_short:
        case Opcode::uint64_short:
        case Opcode::int64_literal:
        case Opcode::uint64_literal:
        case Opcode::string8:
        case Opcode::string16:
        case Opcode::binary_data:
        case Opcode::no_value:
        case Opcode::named_key:
        case Opcode::write_text8:
        case Opcode::write_text16:
        case Opcode::copy_values:
        case Opcode::roll_values:
        case Opcode::empty_matrix:
        case Opcode::info:
            return Route::literal;
        case Opcode::plus:
        case Opcode::minus:
        case Opcode::times:
        case Opcode::rdivide:
        case Opcode::mtimes:
        case Opcode::mrdivide:
            return Route::arithmetic;
        case Opcode::lt:
        case Opcode::gt:
        case Opcode::le:
        case Opcode::ge:
        case Opcode::eq:
        case Opcode::ne:
            return Route::comparison;
        case Opcode::jump:
            return Route::jump;
        case Opcode::jump_if_true:
        case Opcode::jump_if_false:
        // The short circuits jump on a truth as the plain jumps do: and_then when it is false,
        // or_else when it is true. The operand that decided is then the result at the target.
        case Opcode::or_else:
        case Opcode::and_then:
            return Route::conditional_jump;
        case Opcode::no_jump:
            return Route::no_jump;
        case Opcode::case_test:
            return Route::case_test;
        case Opcode::for_columns:
        case Opcode::for_range:
            return Route::for_step;
        case Opcode::range_loop_start:
            return Route::range_loop_start;
        case Opcode::range_loop_empty:
            return Route::range_loop_empty;
        case Opcode::error:
        case Opcode::warning:
        case Opcode::rethrow:
        case Opcode::lasterr:
        case Opcode::lasterror:
        case Opcode::push_caught_error:
        case Opcode::set_catch:
        case Opcode::assert_:
            return Route::error_opcode;
        case Opcode::line_marker:
            return Route::line_marker;
        case Opcode::call_function:
            return Route::call_function;
        case Opcode::call_by_name:
            return Route::call_by_name;
        case Opcode::return_function:
        case Opcode::return_block:
            return Route::return_;
        case Opcode::thread_end:
            return Route::thread_end;
        // These two have their own case, which wins over the range test under default, so they
        // never get Route::variable.
        case Opcode::load_local:
        case Opcode::store_local:
            return Route::local;
        // A listed opcode below the count that still shares the route of the numbers from the
        // count up.
        case Opcode::extension_dispatch:
            return Route::extension;
        default:
            // An opcode without a case ends here: inside the variable range, both ends included,
            // it is a variable opcode, otherwise a built-in. The default also keeps the compiler
            // from warning about an opcode that was added without a case, which then silently
            // takes one of these two routes.
            return op >= kFirstVariableOpcode && op <= kLastVariableOpcode ? Route::variable
                                                                           : Route::builtin;
    }
}

// One entry for each opcode and one more, at index kOpcodeCount, that stands for all larger
// numbers.
inline constexpr auto kRoutes = [] {
    std::array<Route, kOpcodeCount + 1> routes{};
    // The bound is inclusive, so that the extra last entry is filled too, with Route::extension;
    // left out, it would stay Route::builtin.
    for (uint32_t op = 0; op <= static_cast<uint32_t>(kOpcodeCount); ++op)
        routes[op] = route_of(op);
    return routes;
}();

inline Route route(uint32_t op) {
    // Clamps the index to the last entry. Were the count 300, 299 would read its own entry, while
    // 300 and 70000 would both read entry 300. As op is unsigned, a negative number converted to
    // it is large and ends there as well.
    return kRoutes[op < static_cast<uint32_t>(kOpcodeCount) ? op : kOpcodeCount];
}

}  // namespace mervato
