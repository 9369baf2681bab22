// The built-in opcodes: one row per opcode, built from the opcode definitions, giving the
// handler, the operand words after the opcode and the variant values the opcode fixes; then the
// calls of the handlers that exist. A row whose handler has not been built answers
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
#define MV_HANDLER(identifier, name, calls) name,
#include "compiler/opcodes.def"
};
constexpr uint8_t kHandlerFlags[] = {
#define MV_HANDLER(identifier, name, calls) (calls) ? kCallAndContinue : uint8_t{0},
#include "compiler/opcodes.def"
};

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
            if (static_cast<Opcode>(r.opcode) == Opcode::horzcat) {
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
        case H::abs:
            return abs(ctx);
        case H::angle:
            return angle(ctx);
        case H::sign:
            return sign(ctx);
        case H::fix:
            return fix(ctx, static_cast<char>(v0));
        case H::exp:
            return exp(ctx, static_cast<char>(v0));
        case H::reallog:
            return reallog(ctx, static_cast<char>(v0));
        case H::sin:
            return sin(ctx, static_cast<char>(v0), v1);
        case H::sinh:
            return sinh(ctx, static_cast<char>(v0), v1);
        case H::atan2:
            return atan2(ctx);
        case H::char_:
            return char_(ctx, r.operand_words > 0 ? w[0] : v0);
        case H::convert_to_int_class:
            return convert_to_int_class(ctx, 0, v0, v1 != 0, false);
        case H::isdefined:
            return isdefined(ctx, w[0]);
        case H::plus:
            return plus(ctx, static_cast<Elementwise>(v0));
        case H::mtimes:
            return mtimes(ctx);
        case H::mrdivide:
            return mrdivide(ctx);
        case H::mldivide:
            return mldivide(ctx);
        case H::mpower:
            return mpower(ctx);
        case H::inv:
            return inv(ctx);
        case H::det:
            return det(ctx);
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
        case H::deal:
            return deal(ctx, w[0], w[1]);
        case H::eval:
            return eval(ctx, current_library_index(ctx), w[0]);
        case H::feval:
            return feval(ctx, v0, current_library_index(ctx), w[0], w[1]);
        case H::str2fun:
            return str2fun(ctx, r.operand_words > 0 ? w[0] : current_library_index(ctx));
        case H::fun2str:
            return fun2str(ctx);
        case H::Inf:
            return Inf(ctx, static_cast<char>(v0), w[0]);
        case H::eps:
            return eps(ctx, w[0]);
        case H::true_:
            return true_(ctx, static_cast<char>(v0), w[0]);
        case H::append_values_to_list:
            return append_values_to_list(ctx, w[0]);
        case H::join:
            return join(ctx, w[0]);
        case H::zeros:
            return zeros(ctx, static_cast<char>(v0), w[0]);
        case H::ndims:
            return ndims(ctx);
        case H::size:
            return size(ctx, w[0], w[1]);
        case H::length:
            return length(ctx, v0);
        case H::reshape:
            return reshape(ctx, r.operand_words > 0 ? w[0] : v0);
        case H::permute:
            return permute(ctx, v0);
        case H::randi:
            return randi(ctx, w[0]);
        case H::sub2ind:
            return sub2ind(ctx, w[0]);
        case H::ind2sub:
            return ind2sub(ctx, w[0]);
        case H::complex:
            return complex(ctx);
        case H::imag:
            return imag(ctx);
        case H::fliplr:
            return fliplr(ctx);
        case H::flipud:
            return flipud(ctx, v0);
        case H::rot90:
            return rot90(ctx, w[0]);
        case H::diag:
            return diag(ctx, w[0]);
        case H::tril:
            return tril(ctx, static_cast<char>(v0), w[0]);
        case H::repmat:
            return repmat(ctx, w[0]);
        case H::ndgrid:
            return ndgrid(ctx, w[0], w[1], v0);
        case H::diff:
            return diff(ctx, w[0]);
        case H::kron:
            return kron(ctx);
        case H::any:
            return any(ctx, v0, w[0]);
        case H::sum:
            return sum(ctx, static_cast<char>(v0), w[0]);
        case H::cumsum:
            return cumsum(ctx, v0, w[0]);
        case H::min:
            return min(ctx, v0, w[0], w[1]);
        case H::sort:
            return sort(ctx, w[0], w[1]);
        case H::find:
            return find(ctx, w[0], w[1]);
        case H::nnz:
            return nnz(ctx);
        case H::isempty:
            return isempty(ctx);
        case H::transpose:
            return transpose(ctx);
        case H::ctranspose:
            return ctranspose(ctx);
        case H::trace:
            return trace(ctx);
        case H::cov:
            return cov(ctx, w[0]);
        case H::magic:
            return magic(ctx);
        case H::cross:
            return cross(ctx, w[0]);
        case H::dot:
            return dot(ctx, w[0]);
        case H::ischar:
            return ischar(ctx);
        case H::islogical:
            return islogical(ctx);
        case H::isnumeric:
            return isnumeric(ctx);
        case H::isfloat:
            return isfloat(ctx);
        case H::isinteger:
            return isinteger(ctx);
        case H::isscalar:
            return isscalar(ctx);
        case H::isvector:
            return isvector(ctx, static_cast<char>(v0));
        case H::double_:
            return double_(ctx);
        case H::single:
            return single(ctx);
        case H::uplus:
            return uplus(ctx);
        case H::swapbytes:
            return swapbytes(ctx);
        case H::cast:
            return cast(ctx, v0);
        case H::class_:
            return class_(ctx, w[0]);
        case H::isobject:
            return isobject(ctx);
        case H::isa:
            return isa(ctx);
        case H::isletter:
            return isletter(ctx, static_cast<char>(v0));
        case H::upper:
            return upper(ctx, static_cast<char>(v0));
        case H::strcmp:
            return strcmp(ctx, v0, w[0]);
        case H::strfind:
            return strfind(ctx);
        case H::strmatch:
            return strmatch(ctx, w[0]);
        case H::strrep:
            return strrep(ctx);
        case H::strtok:
            return strtok(ctx, w[0], w[1]);
        case H::deblank:
            return deblank(ctx, v0);
        case H::num2list:
            return num2list(ctx, w[0]);
        case H::num2cell:
            return num2cell(ctx, w[0]);
        case H::list2num:
            return list2num(ctx);
        case H::islist:
            return islist(ctx, v0);
        case H::replist:
            return replist(ctx);
        case H::struct_:
            return struct_(ctx, w[0]);
        case H::structarray:
            return structarray(ctx, w[0]);
        case H::struct2cell:
            return struct2cell(ctx);
        case H::cell2struct:
            return cell2struct(ctx, w[0]);
        case H::isstruct:
            return isstruct(ctx);
        case H::isfield:
            return isfield(ctx);
        case H::getfield:
            return getfield(ctx);
        case H::setfield:
            return setfield(ctx);
        case H::rmfield:
            return rmfield(ctx);
        case H::fieldnames:
            return fieldnames(ctx);
        case H::orderfields:
            return orderfields(ctx, w[0], w[1]);
        case H::unique:
            return unique(ctx, w[0]);
        case H::union_:
            return union_(ctx, w[0]);
        case H::intersect:
            return intersect(ctx, w[0]);
        case H::setdiff:
            return setdiff(ctx, w[0]);
        case H::setxor:
            return setxor(ctx, w[0]);
        case H::ismember:
            return ismember(ctx);
        case H::conv:
            return conv(ctx, w[0]);
        case H::conv2:
            return conv2(ctx, w[0]);
        case H::deconv:
            return deconv(ctx, w[0]);
        case H::filter:
            return filter(ctx, w[0], w[1]);
        case H::addpol:
            return addpol(ctx);
        case H::variables:
            return variables(ctx);
        case H::inline_:
            return inline_(ctx, current_library_index(ctx), w[0]);
        case H::exist:
            return exist(ctx, current_library_index(ctx), w[0]);
        case H::methods:
            return methods(ctx, w[0]);
        case H::inferiorto:
            return inferiorto(ctx, v0, w[0]);
        default:
            return err::notSupported;
    }
}

}  // namespace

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
    if (!(r->flags & kCallAndContinue)) {
        const int status = call_handler(ctx, *r, operands);
        MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the frame after a handler");
        return status;
    }
    vm_set_code_pointer(ctx, *ip);
    const int status = call_handler(ctx, *r, operands);
    MV_CHECK(stack_tops_sound(ctx), "the stack tops agree with the frame after a handler");
    *ip = vm_get_code_pointer(ctx);
    return status;
}

}  // namespace mervato
