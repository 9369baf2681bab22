// The table that decodes every built-in opcode: which handler the opcode calls, with which
// variant values fixed by the opcode and how many operand words follow it. The interpreter reads
// the operand words, passes them on and continues or fails with the handler's status.
#pragma once

#include <cstdint>

namespace mervato {

/// The handlers of the built-in opcodes, named after the handler. Each comment gives the call,
/// v standing for the row's variant values and w1, w2, w3 for the operand words; "context" is
/// the library of the innermost frame.
enum class OpcodeHandler : uint8_t {
    none,
    // Opcodes 6 to 89.
    Inf,                    // Inf(ctx, v, w1)
    eps,                    // eps(ctx, w1)
    true_,                  // true(ctx, v, w1)
    push_range,             // push_range(ctx, w1, w2, w3, 0), the words as doubles
    disp,                   // disp(ctx, w1)
    rat,                    // rat(ctx, w1, w2)
    format,                 // format(ctx, w1)
    sprintf,                // sprintf(ctx, w1)
    fprintf,                // fprintf(ctx, w1, w2)
    sscanf,                 // sscanf(ctx, w1)
    fscanf,                 // fscanf(ctx, w1, w2)
    fgetl,                  // fgetl(ctx, w1, v)
    fread,                  // fread(ctx, v, w1, w2)
    fwrite,                 // fwrite(ctx, v, w1)
    fclose,                 // fclose(ctx)
    redirect,               // redirect(ctx, w1, w2)
    fflush,                 // fflush(ctx)
    fseek,                  // fseek(ctx, w1, w2)
    ftell,                  // ftell(ctx)
    feof,                   // feof(ctx)
    clc,                    // clc(ctx, w1)
    horzcat,                // horzcat(ctx, w1, v); 64 first expands value sequences
    make_list_literal,      // make_list_literal(ctx, w1) after expanding value sequences
    make_list,              // make_list(ctx, 1, 1, no name): append to the list below
    append_values_to_list,  // append_values_to_list(ctx, w1)
    join,                   // join(ctx, w1)
    zeros,                  // zeros(ctx, v, w1)
    ndims,                  // ndims(ctx)
    size,                   // size(ctx, w1, w2)
    length,                 // length(ctx, v)
    reshape,                // reshape(ctx, w1), or reshape(ctx, v) without an operand
    permute,                // permute(ctx, v)
    randi,                  // randi(ctx, w1)
    magic,                  // magic(ctx)
    colon,                  // colon(ctx, w1)
    sub2ind,                // sub2ind(ctx, w1)
    ind2sub,                // ind2sub(ctx, w1)
    // Opcodes 120 to 319.
    deal,                  // deal(ctx, w1, w2)
    variables,             // variables(ctx)
    uplus,                 // uplus(ctx)
    uminus,                // uminus(ctx)
    conj,                  // conj(ctx)
    complex,               // complex(ctx)
    discard_imag,          // discard_imag(ctx), its 45 reported as 46
    imag,                  // imag(ctx)
    abs,                   // abs(ctx)
    angle,                 // angle(ctx)
    sign,                  // sign(ctx)
    ctranspose,            // ctranspose(ctx)
    transpose,             // transpose(ctx)
    fliplr,                // fliplr(ctx)
    flipud,                // flipud(ctx, v)
    rot90,                 // rot90(ctx, w1)
    sort,                  // sort(ctx, w1, w2)
    unique,                // unique(ctx, w1)
    union_,                // union(ctx, w1)
    intersect,             // intersect(ctx, w1)
    setdiff,               // setdiff(ctx, w1)
    setxor,                // setxor(ctx, w1)
    ismember,              // ismember(ctx)
    fix,                   // fix(ctx, v)
    exp,                   // exp(ctx, v)
    reallog,               // reallog(ctx, v)
    sin,                   // sin(ctx, v, v)
    sinh,                  // sinh(ctx, v, v)
    atan2,                 // atan2(ctx)
    det,                   // det(ctx)
    sum,                   // sum(ctx, v, w1)
    cov,                   // cov(ctx, w1)
    cumsum,                // cumsum(ctx, v, w1)
    diag,                  // diag(ctx, w1)
    tril,                  // tril(ctx, v, w1)
    repmat,                // repmat(ctx, w1)
    ndgrid,                // ndgrid(ctx, w1, w2, v)
    trace,                 // trace(ctx)
    diff,                  // diff(ctx, w1)
    kron,                  // kron(ctx)
    ischar,                // ischar(ctx)
    char_,                 // char(ctx, w1), or char(ctx, v) without an operand
    double_,               // double(ctx)
    single,                // single(ctx)
    convert_to_int_class,  // convert_to_int_class(ctx, 0, v, v, 0): bytes, unsigned
    isnumeric,             // isnumeric(ctx)
    isfloat,               // isfloat(ctx)
    isinteger,             // isinteger(ctx)
    isscalar,              // isscalar(ctx)
    isvector,              // isvector(ctx, v)
    swapbytes,             // swapbytes(ctx)
    cast,                  // cast(ctx, v)
    isletter,              // isletter(ctx, v)
    isdefined,             // isdefined(ctx, w1)
    upper,                 // upper(ctx, v)
    strcmp,                // strcmp(ctx, v, w1)
    strfind,               // strfind(ctx)
    strmatch,              // strmatch(ctx, w1)
    strrep,                // strrep(ctx)
    deblank,               // deblank(ctx, v)
    strtok,                // strtok(ctx, w1, w2)
    plus,                  // plus(ctx, v)
    mtimes,                // mtimes(ctx)
    mrdivide,              // mrdivide(ctx)
    mldivide,              // mldivide(ctx)
    conv,                  // conv(ctx, w1)
    conv2,                 // conv2(ctx, w1)
    deconv,                // deconv(ctx, w1)
    filter,                // filter(ctx, w1, w2)
    addpol,                // addpol(ctx)
    mpower,                // mpower(ctx)
    inv,                   // inv(ctx)
    eq,                    // eq(ctx, v)
    same,                  // same(ctx, v)
    isequal,               // isequal(ctx, w1)
    and_,                  // and(ctx, v)
    not_,                  // not(ctx, v)
    any,                   // any(ctx, v, w1)
    min,                   // min(ctx, v, w1, w2)
    cross,                 // cross(ctx, w1)
    dot,                   // dot(ctx, w1)
    find,                  // find(ctx, w1, w2)
    nnz,                   // nnz(ctx)
    isempty,               // isempty(ctx)
    islogical,             // islogical(ctx)
    isfinite,              // isfinite(ctx, v)
    exist,                 // exist(ctx, context, w1)
    num2list,              // num2list(ctx, w1)
    num2cell,              // num2cell(ctx, w1)
    list2num,              // list2num(ctx)
    islist,                // islist(ctx, v)
    replist,               // replist(ctx)
    struct_,               // struct(ctx, w1)
    structarray,           // structarray(ctx, w1)
    struct2cell,           // struct2cell(ctx)
    cell2struct,           // cell2struct(ctx, w1)
    isstruct,              // isstruct(ctx)
    isfield,               // isfield(ctx)
    getfield,              // getfield(ctx)
    setfield,              // setfield(ctx)
    rmfield,               // rmfield(ctx)
    fieldnames,            // fieldnames(ctx)
    orderfields,           // orderfields(ctx, w1, w2)
    class_,                // class(ctx, w1)
    isobject,              // isobject(ctx)
    isa,                   // isa(ctx)
    methods,               // methods(ctx, w1)
    inferiorto,            // inferiorto(ctx, v, w1)
    eval,                  // eval(ctx, context, w1), call-and-continue
    feval,                 // feval(ctx, v, context, w1, w2), call-and-continue
    inline_,               // inline(ctx, context, w1)
    str2fun,               // str2fun(ctx, context), or str2fun(ctx, w1) with an operand
    fun2str,               // fun2str(ctx)
};

/// The row flag of the instructions that may start a VRK call: the position past the operands
/// is stored before the handler runs and the instruction pointer reloaded after it.
inline constexpr uint8_t kCallAndContinue = 0x1;

/// One built-in opcode: its handler, the operand words that follow the opcode and the variant
/// values that the opcode fixes (unused ones 0).
struct BuiltinOpcodeRow {
    uint16_t opcode;
    OpcodeHandler handler;
    uint8_t operand_words;
    uint8_t flags;
    int16_t variant[2];
};

/// The row of a built-in opcode (6 to 12, 31, 42 to 62, 64 to 89, 120 to 319), or null for any
/// other opcode.
const BuiltinOpcodeRow* builtin_opcode_row(int32_t opcode);

/// The handler's name as the tables write it ("true", "and", "discard_imag"); "" for none.
const char* opcode_handler_name(OpcodeHandler handler);

}  // namespace mervato
