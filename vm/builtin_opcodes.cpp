// The built-in opcodes: one row per opcode that calls a handler, in opcode order, giving the
// handler, the operand words after the opcode and the variant values the opcode fixes; then the
// calls of the handlers that exist. A row whose handler has not been built answers
// err::notSupported and leaves the stack as it was.
#include <array>

#include "builtins/builtins.h"
#include "vm/interpreter.h"

namespace mervato {

namespace {

using H = OpcodeHandler;

constexpr BuiltinOpcodeRow row(uint16_t opcode, H handler, uint8_t words, int16_t v0 = 0,
                               int16_t v1 = 0) {
    return {opcode, handler, words, 0, {v0, v1}};
}
// A row of an instruction that may start a VRK call.
constexpr BuiltinOpcodeRow calling_row(uint16_t opcode, H handler, uint8_t words, int16_t v0 = 0) {
    return {opcode, handler, words, kCallAndContinue, {v0, 0}};
}

// {opcode, handler, operand words, variants}
constexpr BuiltinOpcodeRow kRows[] = {
    // Special values, eps, true and false.
    row(6, H::Inf, 1, 'i'),
    row(7, H::Inf, 1, 'n'),
    row(8, H::Inf, 1, 'm'),
    row(9, H::Inf, 1, 'M'),
    row(10, H::eps, 1),
    row(11, H::true_, 1, 't'),
    row(12, H::true_, 1, 'f'),
    row(31, H::push_range, 3),
    // Display, format and printf.
    row(42, H::disp, 1),
    row(43, H::rat, 2),
    row(44, H::format, 1),
    row(45, H::sprintf, 1),
    row(46, H::fprintf, 2),
    // Streams.
    row(47, H::sscanf, 1),
    row(48, H::fscanf, 2),
    row(49, H::fgetl, 1, 1),  // fgetl
    row(50, H::fgetl, 1, 0),  // fgets
    row(51, H::fread, 2, 0),  // fread
    row(52, H::fread, 2, 1),  // sread
    row(53, H::fwrite, 1, 'f'),
    row(54, H::fwrite, 1, 's'),
    row(55, H::fwrite, 1, 'b'),
    row(56, H::fclose, 0),
    row(57, H::redirect, 2),
    row(58, H::fflush, 0),
    row(59, H::fseek, 2),
    row(60, H::ftell, 0),
    row(61, H::feof, 0),
    row(62, H::clc, 1),
    // Arrays and lists.
    row(64, H::horzcat, 1, 2),   // horzcat, value sequences expanded
    row(65, H::horzcat, 1, 1),   // vertcat
    row(66, H::horzcat, 1, -1),  // cat
    row(67, H::make_list_literal, 1),
    row(68, H::make_list, 0),
    row(69, H::append_values_to_list, 1),
    row(70, H::join, 1),
    row(71, H::zeros, 1, 'c'),  // cell
    row(72, H::ndims, 0),
    row(73, H::size, 2),
    row(74, H::length, 0, 0),  // length
    row(75, H::length, 0, 1),  // numel
    row(76, H::reshape, 1),
    row(77, H::reshape, 0, -1),  // squeeze
    row(78, H::permute, 0, 0),
    row(79, H::permute, 0, 1),  // ipermute
    row(80, H::zeros, 1, 'z'),
    row(81, H::zeros, 1, 'o'),  // ones
    row(82, H::zeros, 1, 'e'),  // eye
    row(83, H::zeros, 1, 'r'),  // rand
    row(84, H::zeros, 1, 'n'),  // randn
    row(85, H::randi, 1),
    row(86, H::magic, 0),
    row(87, H::colon, 1),
    row(88, H::sub2ind, 1),
    row(89, H::ind2sub, 1),
    // Core built-ins.
    row(120, H::deal, 2),
    row(121, H::variables, 0),
    row(122, H::uplus, 0),
    row(123, H::uminus, 0),
    row(124, H::conj, 0),
    row(125, H::complex, 0),
    row(126, H::discard_imag, 0),  // real
    row(127, H::imag, 0),
    row(128, H::abs, 0),
    row(129, H::angle, 0),
    row(130, H::sign, 0),
    row(131, H::ctranspose, 0),
    row(132, H::transpose, 0),
    row(133, H::fliplr, 0),
    row(134, H::flipud, 0, 1),
    row(135, H::flipud, 0, 0),  // flipdim
    row(136, H::rot90, 1),
    row(137, H::sort, 2),
    row(138, H::unique, 1),
    row(139, H::union_, 1),
    row(140, H::intersect, 1),
    row(141, H::setdiff, 1),
    row(142, H::setxor, 1),
    row(143, H::ismember, 0),
    row(144, H::fix, 0, 't'),
    row(145, H::fix, 0, 'f'),  // floor
    row(146, H::fix, 0, 'c'),  // ceil
    row(147, H::fix, 0, 'r'),  // round
    row(148, H::exp, 0, 'e'),
    row(149, H::exp, 0, 'E'),  // expm1
    row(150, H::exp, 0, 'l'),  // log
    row(151, H::exp, 0, '1'),  // log10
    row(152, H::exp, 0, 'L'),  // log1p
    row(153, H::exp, 0, '2'),  // log2
    row(154, H::reallog, 0, 'l'),
    row(155, H::sin, 0, 's', 0),
    row(156, H::sin, 0, 'c', 0),  // cos
    row(157, H::sin, 0, 't', 0),  // tan
    row(158, H::sin, 0, 'c', 1),  // sec
    row(159, H::sin, 0, 's', 1),  // csc
    row(160, H::sin, 0, 't', 1),  // cot
    row(161, H::sinh, 0, 's', 0),
    row(162, H::sinh, 0, 'c', 0),  // cosh
    row(163, H::sinh, 0, 't', 0),  // tanh
    row(164, H::sinh, 0, 'c', 1),  // sech
    row(165, H::sinh, 0, 's', 1),  // csch
    row(166, H::sinh, 0, 't', 1),  // coth
    row(167, H::sin, 0, 'S', 0),   // asin
    row(168, H::sin, 0, 'C', 0),   // acos
    row(169, H::sin, 0, 'T', 0),   // atan
    row(170, H::sin, 0, 'C', 1),   // asec
    row(171, H::sin, 0, 'S', 1),   // acsc
    row(172, H::sin, 0, 'T', 1),   // acot
    row(173, H::atan2, 0),
    row(174, H::sinh, 0, 'S', 0),  // asinh
    row(175, H::sinh, 0, 'C', 0),  // acosh
    row(176, H::sinh, 0, 'T', 0),  // atanh
    row(177, H::sinh, 0, 'C', 1),  // asech
    row(178, H::sinh, 0, 'S', 1),  // acsch
    row(179, H::sinh, 0, 'T', 1),  // acoth
    row(180, H::sin, 0, 'n', 0),   // sinc
    row(181, H::exp, 0, 's'),      // sqrt
    row(182, H::reallog, 0, 's'),  // realsqrt
    row(183, H::det, 0),
    row(184, H::sum, 1, 's'),
    row(185, H::sum, 1, 'p'),  // prod
    row(186, H::sum, 1, 'm'),  // mean
    row(187, H::sum, 1, 'd'),  // median
    row(188, H::sum, 1, 'v'),  // var
    row(189, H::sum, 1, 't'),  // std
    row(190, H::sum, 1, 'M'),  // moment
    row(191, H::sum, 1, 'e'),  // skewness
    row(192, H::sum, 1, 'k'),  // kurtosis
    row(193, H::cov, 1),
    row(194, H::cumsum, 1, 0),
    row(195, H::cumsum, 1, 1),  // cumprod
    row(196, H::diag, 1),
    row(197, H::tril, 1, 'l'),
    row(198, H::tril, 1, 'u'),  // triu
    row(199, H::repmat, 1),
    row(200, H::ndgrid, 2, 0),
    row(201, H::ndgrid, 2, 1),  // meshgrid
    row(202, H::trace, 0),
    row(203, H::diff, 1),
    row(204, H::kron, 0),
    row(205, H::ischar, 0),
    row(206, H::char_, 0, 1),  // setstr
    row(207, H::char_, 1),
    row(208, H::double_, 0),
    row(209, H::single, 0),
    row(210, H::convert_to_int_class, 0, 1, 0),  // int8
    row(211, H::convert_to_int_class, 0, 2, 0),  // int16
    row(212, H::convert_to_int_class, 0, 4, 0),  // int32
    row(213, H::convert_to_int_class, 0, 1, 1),  // uint8
    row(214, H::convert_to_int_class, 0, 2, 1),  // uint16
    row(215, H::convert_to_int_class, 0, 4, 1),  // uint32
    row(216, H::convert_to_int_class, 0, 8, 0),  // int64
    row(217, H::convert_to_int_class, 0, 8, 1),  // uint64
    row(218, H::isnumeric, 0),
    row(219, H::isfloat, 0),
    row(220, H::isinteger, 0),
    row(221, H::isscalar, 0),
    row(222, H::isvector, 0, 'v'),
    row(223, H::isvector, 0, 'c'),  // iscolumn
    row(224, H::isvector, 0, 'r'),  // isrow
    row(225, H::isvector, 0, 'm'),  // ismatrix
    row(226, H::swapbytes, 0),
    row(227, H::cast, 0, 0),
    row(228, H::cast, 0, 1),  // typecast
    row(229, H::isletter, 0, 'l'),
    row(230, H::isdefined, 1),
    row(231, H::isletter, 0, 'd'),  // isdigit
    row(232, H::isletter, 0, 's'),  // isspace
    row(233, H::upper, 0, 'u'),
    row(234, H::upper, 0, 'l'),  // lower
    row(235, H::strcmp, 1, 0),
    row(236, H::strcmp, 1, 1),  // strcmpi
    row(237, H::strfind, 0),
    row(238, H::strmatch, 1),
    row(239, H::strrep, 0),
    row(240, H::deblank, 0, 0),
    row(241, H::deblank, 0, 1),  // strtrim
    row(242, H::strtok, 2),
    row(243, H::plus, 0, '+'),
    row(244, H::plus, 0, '-'),  // minus
    row(245, H::mtimes, 0),
    row(246, H::mrdivide, 0),
    row(247, H::mldivide, 0),
    row(248, H::plus, 0, '*'),   // times
    row(249, H::plus, 0, '/'),   // rdivide
    row(250, H::plus, 0, '\\'),  // ldivide
    row(251, H::plus, 0, '%'),   // rem
    row(252, H::plus, 0, 'o'),   // mod
    row(253, H::conv, 1),
    row(254, H::conv2, 1),
    row(255, H::deconv, 1),
    row(256, H::filter, 2),
    row(257, H::addpol, 0),
    row(258, H::mpower, 0),
    row(259, H::plus, 0, '^'),  // power
    row(260, H::plus, 0, 'r'),  // realpow
    row(261, H::inv, 0),
    row(262, H::eq, 0, '='),
    row(263, H::eq, 0, '~'),  // ne
    row(264, H::same, 0, 0),
    row(265, H::same, 0, 1),  // unsame
    row(266, H::isequal, 1),
    row(267, H::eq, 0, '<'),  // lt
    row(268, H::eq, 0, '>'),  // gt
    row(269, H::eq, 0, 'L'),  // le
    row(270, H::eq, 0, 'G'),  // ge
    row(271, H::and_, 0, '&'),
    row(272, H::and_, 0, '|'),  // or
    row(273, H::and_, 0, '^'),  // xor
    row(274, H::not_, 0, 1),
    row(275, H::any, 1, 0),
    row(276, H::any, 1, 1),  // all
    row(277, H::min, 2, 0),
    row(278, H::min, 2, 1),  // max
    row(279, H::cross, 1),
    row(280, H::dot, 1),
    row(281, H::find, 2),
    row(282, H::nnz, 0),
    row(283, H::isempty, 0),
    row(284, H::islogical, 0),
    row(285, H::not_, 0, 0),  // logical
    row(286, H::isfinite, 0, 'f'),
    row(287, H::isfinite, 0, 'i'),  // isinf
    row(288, H::isfinite, 0, 'n'),  // isnan
    row(289, H::exist, 1),
    row(290, H::num2list, 1),
    row(291, H::num2cell, 1),
    row(292, H::list2num, 0),
    row(293, H::islist, 0, 0),
    row(294, H::islist, 0, 1),  // iscell
    row(295, H::replist, 0),
    row(296, H::struct_, 1),
    row(297, H::structarray, 1),
    row(298, H::struct2cell, 0),
    row(299, H::cell2struct, 1),
    row(300, H::isstruct, 0),
    row(301, H::isfield, 0),
    row(302, H::getfield, 0),
    row(303, H::setfield, 0),
    row(304, H::rmfield, 0),
    row(305, H::fieldnames, 0),
    row(306, H::orderfields, 2),
    row(307, H::class_, 1),
    row(308, H::isobject, 0),
    row(309, H::isa, 0),
    row(310, H::methods, 1),
    row(311, H::inferiorto, 1, 0),
    row(312, H::inferiorto, 1, 1),  // superiorto
    // Function values.
    calling_row(313, H::eval, 1),
    calling_row(314, H::feval, 2, 0),
    calling_row(315, H::feval, 2, 1),  // builtin
    row(316, H::inline_, 1),
    row(317, H::str2fun, 0),
    row(318, H::str2fun, 1),  // the library is the operand
    row(319, H::fun2str, 0),
};

constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// Row index by opcode, -1 for none; built at compile time, which also proves the order.
constexpr std::array<int16_t, kOpcodeCount> make_row_index() {
    std::array<int16_t, kOpcodeCount> index{};
    for (auto& i : index)
        i = -1;
    for (int k = 0; k < kRowCount; ++k)
        index[kRows[k].opcode] = static_cast<int16_t>(k);
    return index;
}
constexpr std::array<int16_t, kOpcodeCount> kRowIndex = make_row_index();

constexpr bool rows_in_order() {
    for (int k = 1; k < kRowCount; ++k)
        if (kRows[k].opcode <= kRows[k - 1].opcode) return false;
    return true;
}
static_assert(rows_in_order(), "one row per opcode, in opcode order");
static_assert(kRowCount == 8 + 5 + 16 + 26 + 200, "6-12, 31, 42-46, 47-62, 64-89, 120-319");

constexpr const char* kHandlerNames[] = {
    "",
    "Inf",
    "eps",
    "true",
    "push_range",
    "disp",
    "rat",
    "format",
    "sprintf",
    "fprintf",
    "sscanf",
    "fscanf",
    "fgetl",
    "fread",
    "fwrite",
    "fclose",
    "redirect",
    "fflush",
    "fseek",
    "ftell",
    "feof",
    "clc",
    "horzcat",
    "make_list_literal",
    "make_list",
    "append_values_to_list",
    "join",
    "zeros",
    "ndims",
    "size",
    "length",
    "reshape",
    "permute",
    "randi",
    "magic",
    "colon",
    "sub2ind",
    "ind2sub",
    "deal",
    "variables",
    "uplus",
    "uminus",
    "conj",
    "complex",
    "discard_imag",
    "imag",
    "abs",
    "angle",
    "sign",
    "ctranspose",
    "transpose",
    "fliplr",
    "flipud",
    "rot90",
    "sort",
    "unique",
    "union",
    "intersect",
    "setdiff",
    "setxor",
    "ismember",
    "fix",
    "exp",
    "reallog",
    "sin",
    "sinh",
    "atan2",
    "det",
    "sum",
    "cov",
    "cumsum",
    "diag",
    "tril",
    "repmat",
    "ndgrid",
    "trace",
    "diff",
    "kron",
    "ischar",
    "char",
    "double",
    "single",
    "convert_to_int_class",
    "isnumeric",
    "isfloat",
    "isinteger",
    "isscalar",
    "isvector",
    "swapbytes",
    "cast",
    "isletter",
    "isdefined",
    "upper",
    "strcmp",
    "strfind",
    "strmatch",
    "strrep",
    "deblank",
    "strtok",
    "plus",
    "mtimes",
    "mrdivide",
    "mldivide",
    "conv",
    "conv2",
    "deconv",
    "filter",
    "addpol",
    "mpower",
    "inv",
    "eq",
    "same",
    "isequal",
    "and",
    "not",
    "any",
    "min",
    "cross",
    "dot",
    "find",
    "nnz",
    "isempty",
    "islogical",
    "isfinite",
    "exist",
    "num2list",
    "num2cell",
    "list2num",
    "islist",
    "replist",
    "struct",
    "structarray",
    "struct2cell",
    "cell2struct",
    "isstruct",
    "isfield",
    "getfield",
    "setfield",
    "rmfield",
    "fieldnames",
    "orderfields",
    "class",
    "isobject",
    "isa",
    "methods",
    "inferiorto",
    "eval",
    "feval",
    "inline",
    "str2fun",
    "fun2str",
};
static_assert(sizeof kHandlerNames / sizeof kHandlerNames[0] ==
                  static_cast<size_t>(OpcodeHandler::fun2str) + 1,
              "one name per handler");

// Calls the row's handler with its variants and the operand words w. Handlers not built yet
// fall to the default: their rows answer err::notSupported.
int call_handler(EngineContext* ctx, const BuiltinOpcodeRow& r, const CodeWord* w) {
    const int v0 = r.variant[0];
    const int v1 = r.variant[1];
    switch (r.handler) {
        case H::push_range:
            return push_range(ctx, w[0], w[1], w[2], false);
        case H::disp:
            return disp(ctx, w[0]);
        case H::rat:
            return rat(ctx, w[0], w[1]);
        case H::format:
            return format(ctx, w[0]);
        case H::sprintf:
            return sprintf(ctx, w[0]);
        case H::fprintf:
            return fprintf(ctx, w[0], w[1]);
        case H::sscanf:
            return sscanf(ctx, w[0]);
        case H::fscanf:
            return fscanf(ctx, w[0], w[1]);
        case H::fgetl:
            return fgetl(ctx, w[0], v0);
        case H::fread:
            return fread(ctx, v0, w[0], w[1]);
        case H::fwrite:
            return fwrite(ctx, v0, w[0]);
        case H::fclose:
            return fclose(ctx);
        case H::redirect:
            return redirect(ctx, w[0], w[1]);
        case H::fflush:
            return fflush(ctx);
        case H::fseek:
            return fseek(ctx, w[0], w[1]);
        case H::ftell:
            return ftell(ctx);
        case H::feof:
            return feof(ctx);
        case H::clc:
            return clc(ctx, w[0]);
        case H::horzcat: {
            int32_t count = w[0];
            if (r.opcode == 64) {
                if (int e = expand_value_sequences(ctx, w[0], &count)) return e;
            }
            return horzcat(ctx, count, v0);
        }
        case H::make_list_literal: {
            int32_t count = w[0];
            if (int e = expand_value_sequences(ctx, w[0], &count)) return e;
            return make_list_literal(ctx, count);
        }
        case H::make_list:
            return make_list(ctx, 1, true, nullptr, 0);
        case H::colon:
            return colon(ctx, w[0]);
        case H::uminus:
            return uminus(ctx);
        case H::conj:
            return conj(ctx);
        case H::discard_imag: {
            // real(x) of a value that has no real part asks for a user method: 46, not 45.
            const int e = discard_imag(ctx);
            return e == err::wrongType ? err::wrongType46 : e;
        }
        case H::char_:
            return char_(ctx, r.operand_words > 0 ? w[0] : v0);
        case H::convert_to_int_class:
            return convert_to_int_class(ctx, 0, v0, v1 != 0, false);
        case H::isdefined:
            return isdefined(ctx, w[0]);
        case H::plus:
            return plus(ctx, static_cast<Elementwise>(v0));
        case H::eq:
            return eq(ctx, static_cast<char>(v0));
        case H::same:
            return same(ctx, v0);
        case H::isequal:
            return isequal(ctx, w[0]);
        case H::and_:
            return and_(ctx, static_cast<char>(v0));
        case H::not_:
            return not_(ctx, v0);
        case H::isfinite:
            return isfinite(ctx, static_cast<char>(v0));
        case H::feval:
            return feval(ctx, v0, current_library_index(ctx), w[0], w[1]);
        default:
            return err::notSupported;
    }
}

}  // namespace

const BuiltinOpcodeRow* builtin_opcode_row(int32_t opcode) {
    if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
    const int16_t k = kRowIndex[static_cast<size_t>(opcode)];
    return k < 0 ? nullptr : &kRows[k];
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
    if (!(r->flags & kCallAndContinue)) return call_handler(ctx, *r, operands);
    vm_set_code_pointer(ctx, *ip);
    const int status = call_handler(ctx, *r, operands);
    *ip = vm_get_code_pointer(ctx);
    return status;
}

}  // namespace mervato
