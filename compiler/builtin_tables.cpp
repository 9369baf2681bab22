// The core built-in table (268 rows in enumeration order, mostly alphabetical, then the end
// row), the operator table and the reserved keywords. Names are unique and case-sensitive;
// synonyms share an opcode. The row count, the end rows and the name rules are checked here at
// compile time; agreement with the instruction table by check_opcode_tables.
#include <array>
#include <string_view>

#include "compiler/builtin_tables.h"
#include "compiler/opcode_definitions.h"

namespace mervato {

namespace {

// These four wrappers keep a row of kCoreRows on one line. An exact spec is the count itself, so
// ex(2) is 2 with bit 15 clear, and decode_arg_spec gives it equal limits and variable false. That
// makes ex(1) differ from a range of 1 to 1, whose count would become an operand of the call
// instruction.
constexpr uint32_t ex(uint32_t n) {
    return arg_exact(n);
}
// Minimum and maximum are packed without a check, so both must fit seven bits: rg(1, 2) is 0x8000
// | 2 << 7 | 1 = 0x8101. A maximum of 127 would fill bits 7-13 and be decoded as no maximum, and a
// minimum over 127 would spill into the maximum's bits.
constexpr uint32_t rg(uint32_t min, uint32_t max) {
    return arg_range(min, max);
}
// With all seven maximum bits set, up(1) is 0xBF81, which decode_arg_spec reads as 1 to
// kArgCountUnlimited.
constexpr uint32_t up(uint32_t min) {
    return arg_at_least(min);
}
// Adds bit 14 to the open-ended spec, so named(0) is 0xFF80. It belongs in the input column, since
// decode_arg_spec reports named arguments only when it is told that the spec is an input spec.
constexpr uint32_t named(uint32_t min) {
    return arg_named(min);
}
// rat's output spec carries bit 14, which means nothing in an output spec: 0 or more results.
constexpr uint32_t kRatResults = arg_at_least(0) | kArgSpecNamed;

// A core row as written: its name and argument specs; a synonym also names the built-in whose
// opcode it shares. The opcode comes from the opcode definitions.
struct CoreRow {
    // At most 11 characters. The full text is kept here, so a name too long for the table's field
    // can still be detected after make_core_table has cut its copy.
    const char* name;
    uint32_t inputs;
    uint32_t outputs;
    // Null when the row's own name is looked up. Otherwise it must be a name that the opcode
    // definitions hold, as "inf" is for "Inf". The lookup goes one step only, so it cannot name
    // another synonym, and the synonym's row must come after the row it refers to, because a
    // definition carries the name of the first row with its opcode.
    const char* synonym_of = nullptr;
};

// {name, input spec, output spec[, built-in whose opcode it shares]}
constexpr CoreRow kCoreRows[kCoreBuiltinCount] = {
    {"abs", ex(1), ex(1)},
    {"acos", ex(1), ex(1)},
    {"acosh", ex(1), ex(1)},
    {"acot", ex(1), ex(1)},
    {"acoth", ex(1), ex(1)},
    {"acsc", ex(1), ex(1)},
    {"acsch", ex(1), ex(1)},
    {"addpol", ex(2), ex(1)},
    {"all", rg(1, 2), ex(1)},
    {"and", ex(2), ex(1)},
    {"angle", ex(1), ex(1)},
    {"any", rg(1, 2), ex(1)},
    {"asec", ex(1), ex(1)},
    {"asech", ex(1), ex(1)},
    {"asin", ex(1), ex(1)},
    {"asinh", ex(1), ex(1)},
    {"assert", up(1), ex(0)},
    {"atan", ex(1), ex(1)},
    {"atan2", ex(2), ex(1)},
    {"atanh", ex(1), ex(1)},
    {"builtin", up(0), up(0)},
    {"bwrite", rg(1, 2), ex(1)},
    {"cast", ex(2), ex(1)},
    {"cat", up(1), ex(1)},
    {"char", up(0), ex(1)},
    {"ceil", ex(1), ex(1)},
    {"cell", rg(1, 16), ex(1)},
    {"cell2struct", rg(2, 3), ex(1)},
    {"class", up(1), ex(1)},
    {"clc", rg(0, 1), ex(0)},
    {"clear", up(0), ex(0)},
    {"colon", rg(2, 3), ex(1)},
    {"complex", ex(2), ex(1)},
    {"conj", ex(1), ex(1)},
    {"conv", rg(2, 3), ex(1)},
    {"conv2", rg(2, 3), ex(1)},
    {"cos", ex(1), ex(1)},
    {"cosh", ex(1), ex(1)},
    {"cot", ex(1), ex(1)},
    {"coth", ex(1), ex(1)},
    {"cov", rg(1, 2), ex(1)},
    {"cross", rg(2, 3), ex(1)},
    {"csc", ex(1), ex(1)},
    {"csch", ex(1), ex(1)},
    {"ctranspose", ex(1), ex(1)},
    {"cumprod", rg(1, 2), ex(1)},
    {"cumsum", rg(1, 2), ex(1)},
    {"deblank", ex(1), ex(1)},
    {"deconv", ex(2), rg(1, 2)},
    {"det", ex(1), ex(1)},
    {"diag", rg(1, 2), ex(1)},
    {"diff", rg(1, 3), ex(1)},
    {"disp", named(0), ex(0)},
    {"dot", rg(2, 3), ex(1)},
    {"double", ex(1), ex(1)},
    {"eps", rg(0, 1), ex(1)},
    {"eq", ex(2), ex(1)},
    {"error", up(1), ex(0)},
    {"eval", ex(1), up(0)},
    {"exist", rg(1, 2), ex(1)},
    {"exp", ex(1), ex(1)},
    {"expm1", ex(1), ex(1)},
    {"eye", rg(1, 3), ex(1)},
    {"false", rg(0, 16), ex(1)},
    {"fclose", ex(1), ex(0)},
    {"feof", ex(1), ex(1)},
    {"feval", up(0), up(0)},
    {"fflush", ex(1), ex(0)},
    {"fgetl", rg(1, 2), ex(1)},
    {"fgets", rg(1, 2), ex(1)},
    {"fieldnames", ex(1), ex(1)},
    {"filter", rg(3, 5), rg(1, 2)},
    {"find", rg(1, 3), rg(1, 3)},
    {"isfinite", ex(1), ex(1)},
    {"fix", ex(1), ex(1)},
    {"flipdim", ex(2), ex(1)},
    {"fliplr", ex(1), ex(1)},
    {"flipud", ex(1), ex(1)},
    {"floor", ex(1), ex(1)},
    {"format", rg(0, 2), ex(0)},
    {"fprintf", up(0), rg(0, 1)},
    {"fread", rg(1, 3), rg(0, 2)},
    {"fscanf", rg(1, 2), rg(1, 2)},
    {"fseek", rg(2, 3), rg(0, 1)},
    {"ftell", ex(1), ex(1)},
    {"fun2str", ex(1), ex(1)},
    {"fwrite", rg(2, 3), ex(1)},
    {"ge", ex(2), ex(1)},
    {"getfield", ex(2), ex(1)},
    {"goldenratio", ex(0), ex(1)},
    {"gt", ex(2), ex(1)},
    {"horzcat", up(0), ex(1)},
    {"i", ex(0), ex(1)},
    {"imag", ex(1), ex(1)},
    {"ind2sub", ex(2), rg(1, 16)},
    {"inf", rg(0, 17), ex(1)},
    {"Inf", rg(0, 17), ex(1), "inf"},
    {"inferiorto", up(0), ex(0)},
    {"info", ex(0), ex(1)},
    {"inline", up(1), ex(1)},
    {"inv", ex(1), ex(1)},
    {"int16", ex(1), ex(1)},
    {"int32", ex(1), ex(1)},
    {"int64", ex(1), ex(1)},
    {"int8", ex(1), ex(1)},
    {"intersect", ex(2), rg(1, 3)},
    {"ipermute", ex(2), ex(1)},
    {"isa", ex(2), ex(1)},
    {"iscell", ex(1), ex(1)},
    {"ischar", ex(1), ex(1)},
    {"iscolumn", ex(1), ex(1)},
    {"isdefined", ex(1), ex(1)},
    {"isdigit", ex(1), ex(1)},
    {"isempty", ex(1), ex(1)},
    {"isequal", up(1), ex(1)},
    {"isfield", ex(2), ex(1)},
    {"isinf", ex(1), ex(1)},
    {"isletter", ex(1), ex(1)},
    {"islist", ex(1), ex(1)},
    {"islogical", ex(1), ex(1)},
    {"ismember", ex(2), ex(1)},
    {"isnan", ex(1), ex(1)},
    {"isnumeric", ex(1), ex(1)},
    {"isfloat", ex(1), ex(1)},
    {"isinteger", ex(1), ex(1)},
    {"ismatrix", ex(1), ex(1)},
    {"isobject", ex(1), ex(1)},
    {"isrow", ex(1), ex(1)},
    {"isscalar", ex(1), ex(1)},
    {"isspace", ex(1), ex(1)},
    {"isstruct", ex(1), ex(1)},
    {"isvector", ex(1), ex(1)},
    {"j", ex(0), ex(1), "i"},
    {"join", up(0), ex(1)},
    {"kron", ex(2), ex(1)},
    {"kurtosis", rg(1, 2), ex(1)},
    {"lasterr", ex(0), rg(1, 2)},
    {"lasterror", ex(0), ex(1)},
    {"ldivide", ex(2), ex(1)},
    {"le", ex(2), ex(1)},
    {"length", ex(1), ex(1)},
    {"list2num", ex(1), ex(1)},
    {"log", ex(1), ex(1)},
    {"log10", ex(1), ex(1)},
    {"log1p", ex(1), ex(1)},
    {"log2", ex(1), ex(1)},
    {"logical", ex(1), ex(1)},
    {"lower", ex(1), ex(1)},
    {"lt", ex(2), ex(1)},
    {"magic", ex(1), ex(1)},
    {"max", rg(1, 3), rg(1, 2)},
    {"mean", rg(1, 2), ex(1)},
    {"median", rg(1, 2), ex(1)},
    {"meshgrid", rg(1, 2), rg(1, 2)},
    {"methods", ex(1), rg(0, 1)},
    {"min", rg(1, 3), rg(1, 2)},
    {"minus", ex(2), ex(1)},
    {"mldivide", ex(2), ex(1)},
    {"mod", ex(2), ex(1)},
    {"moment", rg(2, 3), ex(1)},
    {"mpower", ex(2), ex(1)},
    {"mrdivide", ex(2), ex(1)},
    {"mtimes", ex(2), ex(1)},
    {"nan", rg(0, 17), ex(1)},
    {"NaN", rg(0, 17), ex(1), "nan"},
    {"nargin", rg(0, 1), ex(1)},
    {"nargout", rg(0, 1), ex(1)},
    {"ndgrid", rg(1, 16), rg(1, 16)},
    {"deal", up(0), up(0)},
    {"variables", ex(0), ex(1)},
    {"ndims", ex(1), ex(1)},
    {"ne", ex(2), ex(1)},
    {"nnz", ex(1), ex(1)},
    {"not", ex(1), ex(1)},
    {"num2cell", rg(1, 2), ex(1)},
    {"num2list", rg(1, 2), ex(1)},
    {"numel", ex(1), ex(1)},
    {"ones", rg(1, 16), ex(1)},
    {"or", ex(2), ex(1)},
    {"orderfields", rg(1, 2), rg(1, 2)},
    {"permute", ex(2), ex(1)},
    {"plus", ex(2), ex(1)},
    {"pi", ex(0), ex(1)},
    {"power", ex(2), ex(1)},
    {"prod", rg(1, 2), ex(1)},
    {"rand", rg(0, 16), ex(1)},
    {"randi", rg(1, 16), ex(1)},
    {"randn", rg(0, 16), ex(1)},
    {"rat", rg(1, 2), kRatResults},
    {"rdivide", ex(2), ex(1)},
    {"real", ex(1), ex(1)},
    {"reallog", ex(1), ex(1)},
    {"realmax", rg(0, 17), ex(1)},
    {"realmin", rg(0, 17), ex(1)},
    {"realpow", ex(2), ex(1)},
    {"realsqrt", ex(1), ex(1)},
    {"redirect", rg(0, 3), rg(0, 1)},
    {"rem", ex(2), ex(1)},
    {"rmfield", ex(2), ex(1)},
    {"replist", ex(2), ex(1)},
    {"repmat", rg(2, 3), ex(1)},
    {"reshape", rg(1, 17), ex(1)},
    {"rethrow", ex(1), ex(0)},
    {"rot90", rg(1, 2), ex(1)},
    {"round", ex(1), ex(1)},
    {"same", ex(2), ex(1)},
    {"sec", ex(1), ex(1)},
    {"sech", ex(1), ex(1)},
    {"setdiff", ex(2), rg(1, 3)},
    {"setfield", ex(3), ex(1)},
    {"setstr", ex(1), ex(1)},
    {"setxor", ex(2), rg(1, 3)},
    {"sign", ex(1), ex(1)},
    {"sin", ex(1), ex(1)},
    {"sinc", ex(1), ex(1)},
    {"single", ex(1), ex(1)},
    {"sinh", ex(1), ex(1)},
    {"size", rg(1, 2), rg(1, 16)},
    {"skewness", rg(1, 2), ex(1)},
    {"sort", rg(1, 3), rg(0, 2)},
    {"sprintf", up(0), ex(1)},
    {"sqrt", ex(1), ex(1)},
    {"squeeze", ex(1), ex(1)},
    {"sread", rg(1, 3), rg(0, 2)},
    {"sscanf", ex(2), rg(1, 3)},
    {"std", rg(1, 3), ex(1)},
    {"str2fun", ex(1), ex(1)},
    {"strcmp", rg(2, 3), ex(1)},
    {"strcmpi", rg(2, 3), ex(1)},
    {"strfind", ex(2), ex(1)},
    {"strmatch", rg(2, 3), ex(1)},
    {"strrep", ex(3), ex(1)},
    {"strtok", rg(1, 2), rg(1, 2)},
    {"strtrim", ex(1), ex(1)},
    {"struct", named(0), ex(1)},
    {"struct2cell", ex(1), ex(1)},
    {"structarray", named(0), ex(1)},
    {"sub2ind", up(0), ex(1)},
    {"subsasgn", ex(3), ex(1)},
    {"subsref", ex(2), ex(1)},
    {"sum", rg(1, 2), ex(1)},
    {"superiorto", up(0), ex(0)},
    {"swapbytes", ex(1), ex(1)},
    {"swrite", rg(1, 2), ex(1)},
    {"tan", ex(1), ex(1)},
    {"tanh", ex(1), ex(1)},
    {"times", ex(2), ex(1)},
    {"trace", ex(1), ex(1)},
    {"transpose", ex(1), ex(1)},
    {"tril", rg(1, 2), ex(1)},
    {"triu", rg(1, 2), ex(1)},
    {"typecast", ex(2), ex(1)},
    {"true", rg(0, 16), ex(1)},
    {"uint16", ex(1), ex(1)},
    {"uint32", ex(1), ex(1)},
    {"uint64", ex(1), ex(1)},
    {"uint8", ex(1), ex(1)},
    {"uminus", ex(1), ex(1)},
    {"union", ex(2), rg(1, 3)},
    {"unique", ex(1), rg(1, 3)},
    {"unsame", ex(2), ex(1)},
    {"uplus", ex(1), ex(1)},
    {"upper", ex(1), ex(1)},
    {"var", rg(1, 3), ex(1)},
    {"vertcat", up(0), ex(1)},
    {"warning", up(1), ex(0)},
    {"xor", ex(2), ex(1)},
    {"zeros", rg(1, 16), ex(1)},
};

// Builds the table during compilation, row i from kCoreRows[i], so a row's position is also its
// enumeration index in builtin_name_by_index. Inserting or moving a row therefore renumbers the
// callable names after it. The table starts zeroed, which pads each name with NULs.
constexpr std::array<CoreBuiltinEntry, kCoreBuiltinCount + 1> make_core_table() {
    std::array<CoreBuiltinEntry, kCoreBuiltinCount + 1> table{};
    for (int i = 0; i < kCoreBuiltinCount; ++i) {
        // If kCoreRows is written with fewer rows than kCoreBuiltinCount, the remaining ones have
        // a null name. Reading through it is not allowed in a constant expression, so the build
        // stops here.
        const CoreRow& row = kCoreRows[i];
        // Row "Inf" looks up "inf" and gets the same opcode as that row, while "abs" looks up
        // itself.
        const int32_t opcode = opcode_named(row.synonym_of ? row.synonym_of : row.name);
        CoreBuiltinEntry& entry = table[i];
        // A name without a definition gets 0xFFFF, which is_core_end_row takes for an end row
        // because it is negative as a 16-bit value. core_names_are_valid then rejects the table,
        // so a misspelt name or synonym stops the build instead of hiding the rows after it from
        // readers.
        entry.opcode = opcode < 0 ? kCoreEndOpcode : static_cast<uint32_t>(opcode);
        entry.inputs = row.inputs;
        // Specs are copied unchanged. For rat this keeps 0xFF80, and decode_arg_spec called for an
        // output spec ignores bit 14 and gives 0 to unlimited.
        entry.outputs = row.outputs;
        // Copies at most 11 characters, so the last byte keeps its zero from the initialisation. A
        // longer name is cut silently here, and core_rows_agree_with_definitions finds it by
        // measuring the source row.
        for (int k = 0; k < kCoreNameBytes - 1 && row.name[k] != '\0'; ++k)
            entry.name[k] = row.name[k];
    }
    // The extra element at index 268 stops readers that scan with is_core_end_row instead of
    // counting rows.
    table[kCoreBuiltinCount] = {kCoreEndOpcode, 0, 0, ""};
    return table;
}
// Being constexpr, the table needs no initialisation at run time and lives as long as the program,
// so pointers to its names can be handed out without copying.
constexpr std::array<CoreBuiltinEntry, kCoreBuiltinCount + 1> kCoreTable = make_core_table();

// Compares by bytes within the 12-byte field and can run in a constant expression, which
// std::strcmp cannot. Case counts: "nan" and "NaN" differ at the first byte.
constexpr bool same_name(const char* a, const char* b) {
    for (int i = 0; i < kCoreNameBytes; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    // Reached only when all 12 bytes match without a NUL. Rows that core_names_are_valid compares
    // have already passed its test of the last byte, so they return inside the loop.
    return true;
}

// Compares each row with the rows before it, so each pair is looked at once: 268 * 267 / 2 = 35778
// comparisons, all made by the compiler. The work grows with the square of the row count, which
// matters if the compiler limits the steps of a constant evaluation.
constexpr bool core_names_are_valid() {
    for (int i = 0; i < kCoreBuiltinCount; ++i) {
        const CoreBuiltinEntry& row = kCoreTable[i];
        // An end row in the middle would cut the table short for scanning readers, and a name
        // without a NUL in its last byte would run on past its field. This comes before the
        // duplicate search, which relies on terminated names.
        if (is_core_end_row(row) || row.name[kCoreNameBytes - 1] != '\0') return false;
        for (int j = 0; j < i; ++j) {
            if (same_name(kCoreTable[j].name, row.name)) return false;
        }
    }
    return is_core_end_row(kCoreTable[kCoreBuiltinCount]);
}
static_assert(core_names_are_valid());

// Every core name fits its field and is found among the definitions; the definition of an
// opcode names the first core row that calls it, and only opcodes that a core row calls have a
// name (opcode_name reads the definitions).
constexpr bool core_rows_agree_with_definitions() {
    // Measures the text as written, since the table's copy is already cut to fit. "cell2struct"
    // has 11 characters and just passes, its NUL taking the twelfth byte.
    for (const CoreRow& row : kCoreRows)
        if (std::string_view(row.name).size() >= kCoreNameBytes) return false;
    // For each definition, finds the first core row with its opcode. For the opcode that "inf" and
    // "Inf" share, that is "inf", because it stands earlier in the table, so the definition must
    // be named "inf". Swapping the two rows would fail the build.
    for (const OpcodeDefinition& d : kOpcodeDefinitions) {
        // Stays empty when no core row uses the opcode, which requires the definition's name to be
        // empty too. core_name_of depends on this: it takes an empty name to mean that the opcode
        // has none.
        const char* first = "";
        for (int i = 0; i < kCoreBuiltinCount && first[0] == '\0'; ++i)
            if (kCoreTable[i].opcode == static_cast<uint32_t>(d.opcode)) first = kCoreTable[i].name;
        // Compares characters, not addresses, as the two names lie in different tables.
        if (std::string_view(first) != d.name) return false;
    }
    return true;
}
static_assert(core_rows_agree_with_definitions());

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

// The span has 269 elements, the end row included. A caller must stop at kCoreBuiltinCount or at
// is_core_end_row; a plain loop over the span would also visit the end row.
std::span<const CoreBuiltinEntry> core_builtin_table() {
    return kCoreTable;
}

// The span includes the end row, which readers recognise by its empty text, as operator_text_of
// does. A text alone does not identify a row: "-" is both binary minus at index 17 and prefix
// uminus at index 27, so a reader must also consider the kind.
std::span<const OperatorEntry> operator_table() {
    return kOperatorTable;
}

// Keeps no state between calls; the caller's pointer is the position in the list. Because
// addresses are compared, a caller's own copy of "break" is not recognised and gives null, which
// looks the same as the end of the list.
const char* next_reserved_keyword(const char* previous) {
    if (previous == nullptr) return kReservedKeywords[0];
    for (int i = 0; i < kReservedKeywordCount; ++i) {
        // Reading one past the match stays within the array, which has 32 elements for 31
        // keywords. For "_pragma" at index 30 it yields the closing null, which ends the walk.
        if (kReservedKeywords[i] == previous) return kReservedKeywords[i + 1];
    }
    return nullptr;
}

// Callers can enumerate from index 0 until null comes back. The context is unused because the
// table is the same for every context. Index 27 gives "-" with name "uminus", kind 1 and
// precedence 22; index 4 gives "||" with a null name, kind 4 and precedence 13.
const char* operator_by_index(const EngineContext*, int32_t index, const char** out_name,
                              int32_t* out_kind, int32_t* out_precedence) {
    // The end row at index 31 is refused together with indexes out of range. The out parameters
    // are left unwritten then, so a caller must test the result before reading them.
    if (index < 0 || index >= kOperatorCount) return nullptr;
    const OperatorEntry& row = kOperatorTable[index];
    // The listing numbers kinds 1 prefix, 2 binary, 3 postfix, 4 short-circuit.
    int32_t kind = 0;
    // The enumerator values cannot be passed on as they are: binary is 0 and short_circuit is 5 in
    // OperatorKind, but 2 and 4 in the listing. The mapping is spelled out so that the listing's
    // numbers do not depend on the enum's values.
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
            // The bounds test already keeps the closing row out. This case completes the switch
            // and prevents a row marked as the end from being reported with kind 0.
            return nullptr;
    }
    // Short-circuit rows hold the placeholder "***", which names no function, so the caller gets
    // null instead of a name it might try to call.
    if (out_name) *out_name = row.kind == OperatorKind::short_circuit ? nullptr : row.name;
    if (out_kind) *out_kind = kind;
    if (out_precedence) *out_precedence = row.precedence;
    // Points into the static table, so it stays valid and must not be freed. The longest texts,
    // such as "===", have three characters and leave room for the NUL in the 4-byte field.
    return row.text;
}

}  // namespace mervato
