// The core built-in table (268 rows in enumeration order, mostly alphabetical, then the end
// row), the operator table and the reserved keywords. Names are unique and case-sensitive;
// synonyms share an opcode. The row count, the end rows and the name rules are checked here at
// compile time; agreement with the instruction table by check_opcode_tables.
#include <array>

#include "compiler/builtin_tables.h"

namespace mervato {

namespace {

constexpr uint32_t ex(uint32_t n) {
    return arg_exact(n);
}
constexpr uint32_t rg(uint32_t min, uint32_t max) {
    return arg_range(min, max);
}
constexpr uint32_t up(uint32_t min) {
    return arg_at_least(min);
}
constexpr uint32_t named(uint32_t min) {
    return arg_named(min);
}
// rat's output spec carries bit 14, which means nothing in an output spec: 0 or more results.
constexpr uint32_t kRatResults = arg_at_least(0) | kArgSpecNamed;

// {opcode, input spec, output spec, name}
constexpr std::array<CoreBuiltinEntry, kCoreBuiltinCount + 1> kCoreTable{{
    {128, ex(1), ex(1), "abs"},
    {168, ex(1), ex(1), "acos"},
    {175, ex(1), ex(1), "acosh"},
    {172, ex(1), ex(1), "acot"},
    {179, ex(1), ex(1), "acoth"},
    {171, ex(1), ex(1), "acsc"},
    {178, ex(1), ex(1), "acsch"},
    {257, ex(2), ex(1), "addpol"},
    {276, rg(1, 2), ex(1), "all"},
    {271, ex(2), ex(1), "and"},
    {129, ex(1), ex(1), "angle"},
    {275, rg(1, 2), ex(1), "any"},
    {170, ex(1), ex(1), "asec"},
    {177, ex(1), ex(1), "asech"},
    {167, ex(1), ex(1), "asin"},
    {174, ex(1), ex(1), "asinh"},
    {345, up(1), ex(0), "assert"},
    {169, ex(1), ex(1), "atan"},
    {173, ex(2), ex(1), "atan2"},
    {176, ex(1), ex(1), "atanh"},
    {315, up(0), up(0), "builtin"},
    {55, rg(1, 2), ex(1), "bwrite"},
    {227, ex(2), ex(1), "cast"},
    {66, up(1), ex(1), "cat"},
    {207, up(0), ex(1), "char"},
    {146, ex(1), ex(1), "ceil"},
    {71, rg(1, 16), ex(1), "cell"},
    {299, rg(2, 3), ex(1), "cell2struct"},
    {307, up(1), ex(1), "class"},
    {62, rg(0, 1), ex(0), "clc"},
    {91, up(0), ex(0), "clear"},
    {87, rg(2, 3), ex(1), "colon"},
    {125, ex(2), ex(1), "complex"},
    {124, ex(1), ex(1), "conj"},
    {253, rg(2, 3), ex(1), "conv"},
    {254, rg(2, 3), ex(1), "conv2"},
    {156, ex(1), ex(1), "cos"},
    {162, ex(1), ex(1), "cosh"},
    {160, ex(1), ex(1), "cot"},
    {166, ex(1), ex(1), "coth"},
    {193, rg(1, 2), ex(1), "cov"},
    {279, rg(2, 3), ex(1), "cross"},
    {159, ex(1), ex(1), "csc"},
    {165, ex(1), ex(1), "csch"},
    {131, ex(1), ex(1), "ctranspose"},
    {195, rg(1, 2), ex(1), "cumprod"},
    {194, rg(1, 2), ex(1), "cumsum"},
    {240, ex(1), ex(1), "deblank"},
    {255, ex(2), rg(1, 2), "deconv"},
    {183, ex(1), ex(1), "det"},
    {196, rg(1, 2), ex(1), "diag"},
    {203, rg(1, 3), ex(1), "diff"},
    {42, named(0), ex(0), "disp"},
    {280, rg(2, 3), ex(1), "dot"},
    {208, ex(1), ex(1), "double"},
    {10, rg(0, 1), ex(1), "eps"},
    {262, ex(2), ex(1), "eq"},
    {336, up(1), ex(0), "error"},
    {313, ex(1), up(0), "eval"},
    {289, rg(1, 2), ex(1), "exist"},
    {148, ex(1), ex(1), "exp"},
    {149, ex(1), ex(1), "expm1"},
    {82, rg(1, 3), ex(1), "eye"},
    {12, rg(0, 16), ex(1), "false"},
    {56, ex(1), ex(0), "fclose"},
    {61, ex(1), ex(1), "feof"},
    {314, up(0), up(0), "feval"},
    {58, ex(1), ex(0), "fflush"},
    {49, rg(1, 2), ex(1), "fgetl"},
    {50, rg(1, 2), ex(1), "fgets"},
    {305, ex(1), ex(1), "fieldnames"},
    {256, rg(3, 5), rg(1, 2), "filter"},
    {281, rg(1, 3), rg(1, 3), "find"},
    {286, ex(1), ex(1), "isfinite"},
    {144, ex(1), ex(1), "fix"},
    {135, ex(2), ex(1), "flipdim"},
    {133, ex(1), ex(1), "fliplr"},
    {134, ex(1), ex(1), "flipud"},
    {145, ex(1), ex(1), "floor"},
    {44, rg(0, 2), ex(0), "format"},
    {46, up(0), rg(0, 1), "fprintf"},
    {51, rg(1, 3), rg(0, 2), "fread"},
    {48, rg(1, 2), rg(1, 2), "fscanf"},
    {59, rg(2, 3), rg(0, 1), "fseek"},
    {60, ex(1), ex(1), "ftell"},
    {319, ex(1), ex(1), "fun2str"},
    {53, rg(2, 3), ex(1), "fwrite"},
    {270, ex(2), ex(1), "ge"},
    {302, ex(2), ex(1), "getfield"},
    {5, ex(0), ex(1), "goldenratio"},
    {268, ex(2), ex(1), "gt"},
    {64, up(0), ex(1), "horzcat"},
    {3, ex(0), ex(1), "i"},
    {127, ex(1), ex(1), "imag"},
    {89, ex(2), rg(1, 16), "ind2sub"},
    {6, rg(0, 17), ex(1), "inf"},
    {6, rg(0, 17), ex(1), "Inf"},
    {311, up(0), ex(0), "inferiorto"},
    {344, ex(0), ex(1), "info"},
    {316, up(1), ex(1), "inline"},
    {261, ex(1), ex(1), "inv"},
    {211, ex(1), ex(1), "int16"},
    {212, ex(1), ex(1), "int32"},
    {216, ex(1), ex(1), "int64"},
    {210, ex(1), ex(1), "int8"},
    {140, ex(2), rg(1, 3), "intersect"},
    {79, ex(2), ex(1), "ipermute"},
    {309, ex(2), ex(1), "isa"},
    {294, ex(1), ex(1), "iscell"},
    {205, ex(1), ex(1), "ischar"},
    {223, ex(1), ex(1), "iscolumn"},
    {230, ex(1), ex(1), "isdefined"},
    {231, ex(1), ex(1), "isdigit"},
    {283, ex(1), ex(1), "isempty"},
    {266, up(1), ex(1), "isequal"},
    {301, ex(2), ex(1), "isfield"},
    {287, ex(1), ex(1), "isinf"},
    {229, ex(1), ex(1), "isletter"},
    {293, ex(1), ex(1), "islist"},
    {284, ex(1), ex(1), "islogical"},
    {143, ex(2), ex(1), "ismember"},
    {288, ex(1), ex(1), "isnan"},
    {218, ex(1), ex(1), "isnumeric"},
    {219, ex(1), ex(1), "isfloat"},
    {220, ex(1), ex(1), "isinteger"},
    {225, ex(1), ex(1), "ismatrix"},
    {308, ex(1), ex(1), "isobject"},
    {224, ex(1), ex(1), "isrow"},
    {221, ex(1), ex(1), "isscalar"},
    {232, ex(1), ex(1), "isspace"},
    {300, ex(1), ex(1), "isstruct"},
    {222, ex(1), ex(1), "isvector"},
    {3, ex(0), ex(1), "j"},
    {70, up(0), ex(1), "join"},
    {204, ex(2), ex(1), "kron"},
    {192, rg(1, 2), ex(1), "kurtosis"},
    {339, ex(0), rg(1, 2), "lasterr"},
    {340, ex(0), ex(1), "lasterror"},
    {250, ex(2), ex(1), "ldivide"},
    {269, ex(2), ex(1), "le"},
    {74, ex(1), ex(1), "length"},
    {292, ex(1), ex(1), "list2num"},
    {150, ex(1), ex(1), "log"},
    {151, ex(1), ex(1), "log10"},
    {152, ex(1), ex(1), "log1p"},
    {153, ex(1), ex(1), "log2"},
    {285, ex(1), ex(1), "logical"},
    {234, ex(1), ex(1), "lower"},
    {267, ex(2), ex(1), "lt"},
    {86, ex(1), ex(1), "magic"},
    {278, rg(1, 3), rg(1, 2), "max"},
    {186, rg(1, 2), ex(1), "mean"},
    {187, rg(1, 2), ex(1), "median"},
    {201, rg(1, 2), rg(1, 2), "meshgrid"},
    {310, ex(1), rg(0, 1), "methods"},
    {277, rg(1, 3), rg(1, 2), "min"},
    {244, ex(2), ex(1), "minus"},
    {247, ex(2), ex(1), "mldivide"},
    {252, ex(2), ex(1), "mod"},
    {190, rg(2, 3), ex(1), "moment"},
    {258, ex(2), ex(1), "mpower"},
    {246, ex(2), ex(1), "mrdivide"},
    {245, ex(2), ex(1), "mtimes"},
    {7, rg(0, 17), ex(1), "nan"},
    {7, rg(0, 17), ex(1), "NaN"},
    {118, rg(0, 1), ex(1), "nargin"},
    {119, rg(0, 1), ex(1), "nargout"},
    {200, rg(1, 16), rg(1, 16), "ndgrid"},
    {120, up(0), up(0), "deal"},
    {121, ex(0), ex(1), "variables"},
    {72, ex(1), ex(1), "ndims"},
    {263, ex(2), ex(1), "ne"},
    {282, ex(1), ex(1), "nnz"},
    {274, ex(1), ex(1), "not"},
    {291, rg(1, 2), ex(1), "num2cell"},
    {290, rg(1, 2), ex(1), "num2list"},
    {75, ex(1), ex(1), "numel"},
    {81, rg(1, 16), ex(1), "ones"},
    {272, ex(2), ex(1), "or"},
    {306, rg(1, 2), rg(1, 2), "orderfields"},
    {78, ex(2), ex(1), "permute"},
    {243, ex(2), ex(1), "plus"},
    {4, ex(0), ex(1), "pi"},
    {259, ex(2), ex(1), "power"},
    {185, rg(1, 2), ex(1), "prod"},
    {83, rg(0, 16), ex(1), "rand"},
    {85, rg(1, 16), ex(1), "randi"},
    {84, rg(0, 16), ex(1), "randn"},
    {43, rg(1, 2), kRatResults, "rat"},
    {249, ex(2), ex(1), "rdivide"},
    {126, ex(1), ex(1), "real"},
    {154, ex(1), ex(1), "reallog"},
    {9, rg(0, 17), ex(1), "realmax"},
    {8, rg(0, 17), ex(1), "realmin"},
    {260, ex(2), ex(1), "realpow"},
    {182, ex(1), ex(1), "realsqrt"},
    {57, rg(0, 3), rg(0, 1), "redirect"},
    {251, ex(2), ex(1), "rem"},
    {304, ex(2), ex(1), "rmfield"},
    {295, ex(2), ex(1), "replist"},
    {199, rg(2, 3), ex(1), "repmat"},
    {76, rg(1, 17), ex(1), "reshape"},
    {338, ex(1), ex(0), "rethrow"},
    {136, rg(1, 2), ex(1), "rot90"},
    {147, ex(1), ex(1), "round"},
    {264, ex(2), ex(1), "same"},
    {158, ex(1), ex(1), "sec"},
    {164, ex(1), ex(1), "sech"},
    {141, ex(2), rg(1, 3), "setdiff"},
    {303, ex(3), ex(1), "setfield"},
    {206, ex(1), ex(1), "setstr"},
    {142, ex(2), rg(1, 3), "setxor"},
    {130, ex(1), ex(1), "sign"},
    {155, ex(1), ex(1), "sin"},
    {180, ex(1), ex(1), "sinc"},
    {209, ex(1), ex(1), "single"},
    {161, ex(1), ex(1), "sinh"},
    {73, rg(1, 2), rg(1, 16), "size"},
    {191, rg(1, 2), ex(1), "skewness"},
    {137, rg(1, 3), rg(0, 2), "sort"},
    {45, up(0), ex(1), "sprintf"},
    {181, ex(1), ex(1), "sqrt"},
    {77, ex(1), ex(1), "squeeze"},
    {52, rg(1, 3), rg(0, 2), "sread"},
    {47, ex(2), rg(1, 3), "sscanf"},
    {189, rg(1, 3), ex(1), "std"},
    {317, ex(1), ex(1), "str2fun"},
    {235, rg(2, 3), ex(1), "strcmp"},
    {236, rg(2, 3), ex(1), "strcmpi"},
    {237, ex(2), ex(1), "strfind"},
    {238, rg(2, 3), ex(1), "strmatch"},
    {239, ex(3), ex(1), "strrep"},
    {242, rg(1, 2), rg(1, 2), "strtok"},
    {241, ex(1), ex(1), "strtrim"},
    {296, named(0), ex(1), "struct"},
    {298, ex(1), ex(1), "struct2cell"},
    {297, named(0), ex(1), "structarray"},
    {88, up(0), ex(1), "sub2ind"},
    {95, ex(3), ex(1), "subsasgn"},
    {93, ex(2), ex(1), "subsref"},
    {184, rg(1, 2), ex(1), "sum"},
    {312, up(0), ex(0), "superiorto"},
    {226, ex(1), ex(1), "swapbytes"},
    {54, rg(1, 2), ex(1), "swrite"},
    {157, ex(1), ex(1), "tan"},
    {163, ex(1), ex(1), "tanh"},
    {248, ex(2), ex(1), "times"},
    {202, ex(1), ex(1), "trace"},
    {132, ex(1), ex(1), "transpose"},
    {197, rg(1, 2), ex(1), "tril"},
    {198, rg(1, 2), ex(1), "triu"},
    {228, ex(2), ex(1), "typecast"},
    {11, rg(0, 16), ex(1), "true"},
    {214, ex(1), ex(1), "uint16"},
    {215, ex(1), ex(1), "uint32"},
    {217, ex(1), ex(1), "uint64"},
    {213, ex(1), ex(1), "uint8"},
    {123, ex(1), ex(1), "uminus"},
    {139, ex(2), rg(1, 3), "union"},
    {138, ex(1), rg(1, 3), "unique"},
    {265, ex(2), ex(1), "unsame"},
    {122, ex(1), ex(1), "uplus"},
    {233, ex(1), ex(1), "upper"},
    {188, rg(1, 3), ex(1), "var"},
    {65, up(0), ex(1), "vertcat"},
    {337, up(1), ex(0), "warning"},
    {273, ex(2), ex(1), "xor"},
    {80, rg(1, 16), ex(1), "zeros"},
    {kCoreEndOpcode, 0, 0, ""},
}};

constexpr bool same_name(const char* a, const char* b) {
    for (int i = 0; i < kCoreNameBytes; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

constexpr bool core_names_are_valid() {
    for (int i = 0; i < kCoreBuiltinCount; ++i) {
        const CoreBuiltinEntry& row = kCoreTable[i];
        if (is_core_end_row(row) || row.name[kCoreNameBytes - 1] != '\0') return false;
        for (int j = 0; j < i; ++j) {
            if (same_name(kCoreTable[j].name, row.name)) return false;
        }
    }
    return is_core_end_row(kCoreTable[kCoreBuiltinCount]);
}
static_assert(core_names_are_valid());

// {kind, precedence, text, name}
constexpr std::array<OperatorEntry, kOperatorCount + 1> kOperatorTable{{
    {OperatorKind::binary, 8, ";", "vertcat"},       // 0
    {OperatorKind::binary, 10, ",", "horzcat"},      // 1
    {OperatorKind::binary, 12, ":", "colon"},        // 2
    {OperatorKind::short_circuit, 12, "?", "***"},   // 3
    {OperatorKind::short_circuit, 13, "||", "***"},  // 4
    {OperatorKind::short_circuit, 14, "&&", "***"},  // 5
    {OperatorKind::binary, 15, "|", "or"},           // 6
    {OperatorKind::binary, 17, "&", "and"},          // 7
    {OperatorKind::binary, 19, "<=", "le"},          // 8
    {OperatorKind::binary, 19, "<", "lt"},           // 9
    {OperatorKind::binary, 19, ">=", "ge"},          // 10
    {OperatorKind::binary, 19, ">", "gt"},           // 11
    {OperatorKind::binary, 19, "===", "same"},       // 12
    {OperatorKind::binary, 19, "==", "eq"},          // 13
    {OperatorKind::binary, 19, "~==", "unsame"},     // 14
    {OperatorKind::binary, 19, "~=", "ne"},          // 15
    {OperatorKind::binary, 20, "+", "plus"},         // 16
    {OperatorKind::binary, 20, "-", "minus"},        // 17
    {OperatorKind::binary, 21, "*", "mtimes"},       // 18
    {OperatorKind::binary, 21, "/", "mrdivide"},     // 19
    {OperatorKind::binary, 21, "\\", "mldivide"},    // 20
    {OperatorKind::binary, 21, ".*", "times"},       // 21
    {OperatorKind::binary, 21, "./", "rdivide"},     // 22
    {OperatorKind::binary, 21, ".\\", "ldivide"},    // 23
    {OperatorKind::binary, 23, "^", "mpower"},       // 24
    {OperatorKind::binary, 23, ".^", "power"},       // 25
    {OperatorKind::prefix, 18, "~", "not"},          // 26
    {OperatorKind::prefix, 22, "-", "uminus"},       // 27
    {OperatorKind::prefix, 22, "+", "uplus"},        // 28
    {OperatorKind::postfix, 24, "'", "ctranspose"},  // 29
    {OperatorKind::postfix, 24, ".'", "transpose"},  // 30
    {OperatorKind::end, 0, "", ""},                  // 31
}};

// Null-terminated; enumeration only (the statement splitter knows its keywords by their texts).
constexpr std::array<const char*, kReservedKeywordCount + 1> kReservedKeywords{
    "break",       "case",   "catch",      "classdef",
    "continue",    "else",   "elseif",     "end",
    "endfunction", "for",    "function",   "global",
    "goto",        "if",     "include",    "includeifexists",
    "otherwise",   "parfor", "persistent", "private",
    "public",      "repeat", "return",     "spmd",
    "switch",      "try",    "until",      "use",
    "useifexists", "while",  "_pragma",    nullptr,
};

}  // namespace

std::span<const CoreBuiltinEntry> core_builtin_table() {
    return kCoreTable;
}

std::span<const OperatorEntry> operator_table() {
    return kOperatorTable;
}

const char* next_reserved_keyword(const char* previous) {
    if (previous == nullptr) return kReservedKeywords[0];
    for (int i = 0; i < kReservedKeywordCount; ++i) {
        if (kReservedKeywords[i] == previous) return kReservedKeywords[i + 1];
    }
    return nullptr;
}

const char* operator_by_index(const EngineContext*, int32_t index, const char** out_name,
                              int32_t* out_kind, int32_t* out_precedence) {
    if (index < 0 || index >= kOperatorCount) return nullptr;
    const OperatorEntry& row = kOperatorTable[index];
    // The listing numbers kinds 1 prefix, 2 binary, 3 postfix, 4 short-circuit.
    int32_t kind = 0;
    switch (row.kind) {
        case OperatorKind::prefix:
            kind = 1;
            break;
        case OperatorKind::binary:
            kind = 2;
            break;
        case OperatorKind::postfix:
            kind = 3;
            break;
        case OperatorKind::short_circuit:
            kind = 4;
            break;
        case OperatorKind::end:
            return nullptr;
    }
    if (out_name) *out_name = row.kind == OperatorKind::short_circuit ? nullptr : row.name;
    if (out_kind) *out_kind = kind;
    if (out_precedence) *out_precedence = row.precedence;
    return row.text;
}

}  // namespace mervato
