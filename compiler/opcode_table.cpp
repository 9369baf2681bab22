// The instruction table: one OpcodeInfo row per opcode 0 to 346, in opcode order, grouped as
// opcodes that share a form. Row i holds opcode i and a kind-none row has no operands; both are
// checked at compile time here and again by check_opcode_tables at context creation.
#include <array>

#include "compiler/code_format.h"

namespace mervato {

namespace {

using K = OperandKind;
constexpr int32_t kVar = kVariableCount;
constexpr int32_t kNoEffect = kNoStackEffect;
constexpr int32_t fx(int32_t popped, int32_t pushed) {
    return stack_effect(popped, pushed);
}

// {opcode, operand kind, operand count, stack effect (popped, pushed), flags}: flags 1 pure,
// 3 pure and marked. Each comment gives the opcode's role or the core built-ins that call it.
constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable{{
    {0, K::none, 0, fx(0, 0), 1},  // nop (alignment filler)
    {1, K::none, 0, fx(0, 1), 3},  // constant 0
    {2, K::none, 0, fx(0, 1), 3},  // constant 1
    // 3-5: i, j; pi; goldenratio
    {3, K::none, 0, fx(0, 1), 3},  // i, j
    {4, K::none, 0, fx(0, 1), 3},  // pi
    {5, K::none, 0, fx(0, 1), 3},  // goldenratio
    // 6-9: inf, Inf; nan, NaN; realmin; realmax
    {6, K::words, 1, fx(kVar, 1), 1},   // inf, Inf
    {7, K::words, 1, fx(kVar, 1), 1},   // nan, NaN
    {8, K::words, 1, fx(kVar, 1), 1},   // realmin
    {9, K::words, 1, fx(kVar, 1), 1},   // realmax
    {10, K::words, 1, fx(kVar, 1), 3},  // eps
    // 11-12: true; false
    {11, K::words, 1, fx(kVar, 1), 1},         // true
    {12, K::words, 1, fx(kVar, 1), 1},         // false
    {13, K::words, 1, kNoEffect, 3},           // int16 real literal
    {14, K::words, 1, kNoEffect, 3},           // int16 imaginary literal
    {15, K::double_literal, 1, kNoEffect, 3},  // double real literal
    {16, K::double_literal, 1, kNoEffect, 3},  // double imaginary literal
    {17, K::double_literal, 1, kNoEffect, 3},  // single real literal
    {18, K::double_literal, 1, kNoEffect, 3},  // single imaginary literal
    {19, K::words, 1, kNoEffect, 3},           // int8 literal
    {20, K::words, 1, kNoEffect, 3},           // int16-class literal
    {21, K::words, 1, kNoEffect, 3},           // int32 literal, short form
    {22, K::words, 1, kNoEffect, 3},           // uint8 literal
    {23, K::words, 1, kNoEffect, 3},           // uint16 literal
    {24, K::words, 1, kNoEffect, 3},           // uint32 literal, short form
    {25, K::int32_literal, 1, kNoEffect, 3},   // int32 literal
    {26, K::int32_literal, 1, kNoEffect, 3},   // uint32 literal
    {27, K::words, 1, kNoEffect, 3},           // int64 literal, short form
    {28, K::words, 1, kNoEffect, 3},           // uint64 literal, short form
    {29, K::int64_literal, 1, kNoEffect, 3},   // int64 literal
    {30, K::int64_literal, 1, kNoEffect, 3},   // uint64 literal
    {31, K::words, 3, kNoEffect, 1},           // range start:step:end (not emitted by the compiler)
    {32, K::text8, 1, kNoEffect, 1},           // 8-bit string literal
    {33, K::text16, 1, kNoEffect, 1},          // 16-bit string literal
    {34, K::binary, 1, kNoEffect, 1},          // binary data literal
    {35, K::none, 0, kNoEffect, 1},            // push the no-value marker
    {36, K::words, 1, kNoEffect, 1},           // named-argument key
    {37, K::text8, 1, kNoEffect, 0},           // write 8-bit text to standard output
    {38, K::text16, 1, kNoEffect, 0},          // write 16-bit text to standard output
    {39, K::none, 0, fx(1, 0), 1},             // drop the top value
    {40, K::words, 2, fx(kVar, kVar), 1},      // copy values (depth, count)
    {41, K::words, 2, kNoEffect, 1},           // roll values (count, n)
    {42, K::words, 1, fx(kVar, 0), 0},         // disp
    {43, K::words, 2, fx(kVar, kVar), 3},      // rat
    {44, K::words, 1, fx(kVar, 0), 0},         // format
    {45, K::words, 1, fx(kVar, 1), 0},         // sprintf
    {46, K::words, 2, fx(kVar, kVar), 0},      // fprintf
    {47, K::words, 1, fx(2, kVar), 1},         // sscanf
    {48, K::words, 2, fx(kVar, kVar), 0},      // fscanf
    // 49-50: fgetl; fgets
    {49, K::words, 1, fx(kVar, 1), 0},     // fgetl
    {50, K::words, 1, fx(kVar, 1), 0},     // fgets
    {51, K::words, 2, fx(kVar, kVar), 0},  // fread
    {52, K::words, 2, fx(kVar, kVar), 1},  // sread
    {53, K::words, 1, fx(kVar, 1), 0},     // fwrite
    // 54-55: swrite; bwrite
    {54, K::words, 1, fx(kVar, 1), 1},     // swrite
    {55, K::words, 1, fx(kVar, 1), 1},     // bwrite
    {56, K::none, 0, fx(1, 0), 0},         // fclose
    {57, K::words, 2, fx(kVar, kVar), 0},  // redirect
    {58, K::none, 0, fx(1, 0), 0},         // fflush
    {59, K::words, 2, fx(kVar, kVar), 0},  // fseek
    // 60-61: ftell; feof
    {60, K::none, 0, fx(1, 1), 0},      // ftell
    {61, K::none, 0, fx(1, 1), 0},      // feof
    {62, K::words, 1, fx(kVar, 0), 0},  // clc
    {63, K::none, 0, fx(0, 0), 1},      // empty matrix
    // 64-66: horzcat; vertcat; cat
    {64, K::words, 1, fx(kVar, 1), 1},  // horzcat
    {65, K::words, 1, fx(kVar, 1), 1},  // vertcat
    {66, K::words, 1, fx(kVar, 1), 1},  // cat
    {67, K::words, 1, fx(kVar, 1), 1},  // list of the top a1 values
    {68, K::none, 0, fx(2, 1), 1},      // append the top value to the list below
    {69, K::words, 1, fx(kVar, 1), 1},  // append the top n-1 values to the list below
    // 70-71: join; cell
    {70, K::words, 1, fx(kVar, 1), 1},     // join
    {71, K::words, 1, fx(kVar, 1), 1},     // cell
    {72, K::none, 0, fx(1, 1), 1},         // ndims
    {73, K::words, 2, fx(kVar, kVar), 1},  // size
    // 74-75: length; numel
    {74, K::none, 0, fx(1, 1), 3},      // length
    {75, K::none, 0, fx(1, 1), 3},      // numel
    {76, K::words, 1, fx(kVar, 1), 3},  // reshape
    {77, K::none, 0, fx(1, 1), 3},      // squeeze
    // 78-79: permute; ipermute
    {78, K::none, 0, fx(2, 1), 1},  // permute
    {79, K::none, 0, fx(2, 1), 1},  // ipermute
    // 80-82: zeros; ones; eye
    {80, K::words, 1, fx(kVar, 1), 1},  // zeros
    {81, K::words, 1, fx(kVar, 1), 1},  // ones
    {82, K::words, 1, fx(kVar, 1), 1},  // eye
    // 83-85: rand; randn; randi
    {83, K::words, 1, fx(kVar, 1), 0},  // rand
    {84, K::words, 1, fx(kVar, 1), 0},  // randn
    {85, K::words, 1, fx(kVar, 1), 0},  // randi
    {86, K::none, 0, fx(1, 1), 1},      // magic
    {87, K::words, 1, fx(kVar, 1), 1},  // colon
    {88, K::words, 1, fx(kVar, 1), 3},  // sub2ind
    {89, K::words, 1, fx(2, kVar), 1},  // ind2sub
    {90, K::words, 2, kNoEffect, 0},    // declare global or persistent variable
    {91, K::words, 1, kNoEffect, 0},    // clear
    {92, K::words, 1, kNoEffect, 1},    // load local
    {93, K::none, 0, fx(2, 1), 1},      // subsref
    {94, K::words, 1, kNoEffect, 0},    // store local
    {95, K::none, 0, fx(3, 1), 1},      // subsasgn
    {96, K::words, 1, kNoEffect, 0},    // display local with its name
    {97, K::words, 1, kNoEffect, 0},    // store local and display it
    {98, K::words, 1, kNoEffect, 0},    // display the top value under the name of a local
    {99, K::words, 1, kNoEffect, 0},    // add 1 to a local in place
    {100, K::words, 1, kNoEffect, 0},   // subtract 1 from a local in place
    {101, K::words, 1, kNoEffect, 0},   // clear a local
    {102, K::words, 1, kNoEffect, 1},   // field access by name
    {103, K::none, 0, fx(2, 1), 1},     // field access by computed name
    {104, K::words, 3, kNoEffect, 1},   // index a value with ()
    {105, K::words, 2, kNoEffect, 1},   // index with {}
    {106, K::words, 3, kNoEffect, 1},   // index with () then field by name
    {107, K::words, 2, kNoEffect, 1},   // index with () then field by computed name
    {108, K::words, 3, kNoEffect, 1},   // beginning in an index
    {109, K::words, 3, kNoEffect, 1},   // end in an index
    {110, K::words, 3, kNoEffect, 1},   // matrixrow in an index
    {111, K::words, 3, kNoEffect, 1},   // matrixcol in an index
    {112, K::words, 1, kNoEffect, 1},   // start a read reference chain on a local
    {113, K::words, 1, kNoEffect, 1},   // start an assignment chain on a local
    {114, K::none, 0, kNoEffect, 1},    // end a read chain (fetch the value)
    {115, K::words, 3, kNoEffect, 1},   // index with () inside a read chain
    {116, K::none, 0, kNoEffect, 0},    // end an assignment chain (store)
    {117, K::words, 2, kNoEffect, 0},   // index with () inside an assignment chain
    // 118-119: nargin; nargout
    {118, K::words, 1, fx(kVar, 1), 1},     // nargin
    {119, K::words, 1, fx(kVar, 1), 1},     // nargout
    {120, K::words, 2, fx(kVar, kVar), 3},  // deal
    {121, K::none, 0, fx(0, 1), 1},         // variables
    // 122-124: uplus; uminus; conj
    {122, K::none, 0, fx(1, 1), 3},  // uplus
    {123, K::none, 0, fx(1, 1), 3},  // uminus
    {124, K::none, 0, fx(1, 1), 3},  // conj
    {125, K::none, 0, fx(2, 1), 3},  // complex
    // 126-134: real; imag; abs; angle; sign; ctranspose; transpose; fliplr; flipud
    {126, K::none, 0, fx(1, 1), 3},         // real
    {127, K::none, 0, fx(1, 1), 3},         // imag
    {128, K::none, 0, fx(1, 1), 3},         // abs
    {129, K::none, 0, fx(1, 1), 3},         // angle
    {130, K::none, 0, fx(1, 1), 3},         // sign
    {131, K::none, 0, fx(1, 1), 3},         // ctranspose
    {132, K::none, 0, fx(1, 1), 3},         // transpose
    {133, K::none, 0, fx(1, 1), 3},         // fliplr
    {134, K::none, 0, fx(1, 1), 3},         // flipud
    {135, K::none, 0, fx(2, 1), 3},         // flipdim
    {136, K::words, 1, fx(kVar, 1), 3},     // rot90
    {137, K::words, 2, fx(kVar, kVar), 1},  // sort
    {138, K::words, 1, fx(1, kVar), 3},     // unique
    // 139-142: union; intersect; setdiff; setxor
    {139, K::words, 1, fx(2, kVar), 3},  // union
    {140, K::words, 1, fx(2, kVar), 3},  // intersect
    {141, K::words, 1, fx(2, kVar), 3},  // setdiff
    {142, K::words, 1, fx(2, kVar), 3},  // setxor
    {143, K::none, 0, fx(2, 1), 3},      // ismember
    // 144-172: fix; floor; ceil; round; exp; expm1; log; log10; log1p; log2; reallog; sin; cos;
    // tan; sec; csc; cot; sinh; cosh; tanh; sech; csch; coth; asin; acos; atan; asec; acsc; acot
    {144, K::none, 0, fx(1, 1), 3},  // fix
    {145, K::none, 0, fx(1, 1), 3},  // floor
    {146, K::none, 0, fx(1, 1), 3},  // ceil
    {147, K::none, 0, fx(1, 1), 3},  // round
    {148, K::none, 0, fx(1, 1), 3},  // exp
    {149, K::none, 0, fx(1, 1), 3},  // expm1
    {150, K::none, 0, fx(1, 1), 3},  // log
    {151, K::none, 0, fx(1, 1), 3},  // log10
    {152, K::none, 0, fx(1, 1), 3},  // log1p
    {153, K::none, 0, fx(1, 1), 3},  // log2
    {154, K::none, 0, fx(1, 1), 3},  // reallog
    {155, K::none, 0, fx(1, 1), 3},  // sin
    {156, K::none, 0, fx(1, 1), 3},  // cos
    {157, K::none, 0, fx(1, 1), 3},  // tan
    {158, K::none, 0, fx(1, 1), 3},  // sec
    {159, K::none, 0, fx(1, 1), 3},  // csc
    {160, K::none, 0, fx(1, 1), 3},  // cot
    {161, K::none, 0, fx(1, 1), 3},  // sinh
    {162, K::none, 0, fx(1, 1), 3},  // cosh
    {163, K::none, 0, fx(1, 1), 3},  // tanh
    {164, K::none, 0, fx(1, 1), 3},  // sech
    {165, K::none, 0, fx(1, 1), 3},  // csch
    {166, K::none, 0, fx(1, 1), 3},  // coth
    {167, K::none, 0, fx(1, 1), 3},  // asin
    {168, K::none, 0, fx(1, 1), 3},  // acos
    {169, K::none, 0, fx(1, 1), 3},  // atan
    {170, K::none, 0, fx(1, 1), 3},  // asec
    {171, K::none, 0, fx(1, 1), 3},  // acsc
    {172, K::none, 0, fx(1, 1), 3},  // acot
    {173, K::none, 0, fx(2, 1), 3},  // atan2
    // 174-183: asinh; acosh; atanh; asech; acsch; acoth; sinc; sqrt; realsqrt; det
    {174, K::none, 0, fx(1, 1), 3},  // asinh
    {175, K::none, 0, fx(1, 1), 3},  // acosh
    {176, K::none, 0, fx(1, 1), 3},  // atanh
    {177, K::none, 0, fx(1, 1), 3},  // asech
    {178, K::none, 0, fx(1, 1), 3},  // acsch
    {179, K::none, 0, fx(1, 1), 3},  // acoth
    {180, K::none, 0, fx(1, 1), 3},  // sinc
    {181, K::none, 0, fx(1, 1), 3},  // sqrt
    {182, K::none, 0, fx(1, 1), 3},  // realsqrt
    {183, K::none, 0, fx(1, 1), 3},  // det
    // 184-196: sum; prod; mean; median; var; std; moment; skewness; kurtosis; cov; cumsum; cumprod;
    // diag
    {184, K::words, 1, fx(kVar, 1), 3},  // sum
    {185, K::words, 1, fx(kVar, 1), 3},  // prod
    {186, K::words, 1, fx(kVar, 1), 3},  // mean
    {187, K::words, 1, fx(kVar, 1), 3},  // median
    {188, K::words, 1, fx(kVar, 1), 3},  // var
    {189, K::words, 1, fx(kVar, 1), 3},  // std
    {190, K::words, 1, fx(kVar, 1), 3},  // moment
    {191, K::words, 1, fx(kVar, 1), 3},  // skewness
    {192, K::words, 1, fx(kVar, 1), 3},  // kurtosis
    {193, K::words, 1, fx(kVar, 1), 3},  // cov
    {194, K::words, 1, fx(kVar, 1), 3},  // cumsum
    {195, K::words, 1, fx(kVar, 1), 3},  // cumprod
    {196, K::words, 1, fx(kVar, 1), 3},  // diag
    // 197-199: tril; triu; repmat
    {197, K::words, 1, fx(kVar, 1), 1},  // tril
    {198, K::words, 1, fx(kVar, 1), 1},  // triu
    {199, K::words, 1, fx(kVar, 1), 1},  // repmat
    // 200-201: ndgrid; meshgrid
    {200, K::words, 2, fx(kVar, kVar), 1},  // ndgrid
    {201, K::words, 2, fx(kVar, kVar), 1},  // meshgrid
    {202, K::none, 0, fx(1, 1), 1},         // trace
    {203, K::words, 1, fx(kVar, 1), 1},     // diff
    {204, K::none, 0, fx(2, 1), 1},         // kron
    // 205-206: ischar; setstr
    {205, K::none, 0, fx(1, 1), 3},      // ischar
    {206, K::none, 0, fx(1, 1), 3},      // setstr
    {207, K::words, 1, fx(kVar, 1), 1},  // char
    // 208-226: double; single; int8; int16; int32; uint8; uint16; uint32; int64; uint64; isnumeric;
    // isfloat; isinteger; isscalar; isvector; iscolumn; isrow; ismatrix; swapbytes
    {208, K::none, 0, fx(1, 1), 3},  // double
    {209, K::none, 0, fx(1, 1), 3},  // single
    {210, K::none, 0, fx(1, 1), 3},  // int8
    {211, K::none, 0, fx(1, 1), 3},  // int16
    {212, K::none, 0, fx(1, 1), 3},  // int32
    {213, K::none, 0, fx(1, 1), 3},  // uint8
    {214, K::none, 0, fx(1, 1), 3},  // uint16
    {215, K::none, 0, fx(1, 1), 3},  // uint32
    {216, K::none, 0, fx(1, 1), 3},  // int64
    {217, K::none, 0, fx(1, 1), 3},  // uint64
    {218, K::none, 0, fx(1, 1), 3},  // isnumeric
    {219, K::none, 0, fx(1, 1), 3},  // isfloat
    {220, K::none, 0, fx(1, 1), 3},  // isinteger
    {221, K::none, 0, fx(1, 1), 3},  // isscalar
    {222, K::none, 0, fx(1, 1), 3},  // isvector
    {223, K::none, 0, fx(1, 1), 3},  // iscolumn
    {224, K::none, 0, fx(1, 1), 3},  // isrow
    {225, K::none, 0, fx(1, 1), 3},  // ismatrix
    {226, K::none, 0, fx(1, 1), 3},  // swapbytes
    // 227-228: cast; typecast
    {227, K::none, 0, fx(2, 1), 1},   // cast
    {228, K::none, 0, fx(2, 1), 1},   // typecast
    {229, K::none, 0, fx(1, 1), 3},   // isletter
    {230, K::words, 1, fx(1, 1), 1},  // isdefined
    // 231-232: isdigit; isspace
    {231, K::none, 0, fx(1, 1), 3},  // isdigit
    {232, K::none, 0, fx(1, 1), 3},  // isspace
    // 233-234: upper; lower
    {233, K::none, 0, fx(1, 1), 1},  // upper
    {234, K::none, 0, fx(1, 1), 1},  // lower
    // 235-236: strcmp; strcmpi
    {235, K::words, 1, fx(kVar, 1), 1},  // strcmp
    {236, K::words, 1, fx(kVar, 1), 1},  // strcmpi
    {237, K::none, 0, fx(2, 1), 1},      // strfind
    {238, K::words, 1, fx(kVar, 1), 1},  // strmatch
    {239, K::none, 0, fx(3, 1), 1},      // strrep
    // 240-241: deblank; strtrim
    {240, K::none, 0, fx(1, 1), 1},         // deblank
    {241, K::none, 0, fx(1, 1), 1},         // strtrim
    {242, K::words, 2, fx(kVar, kVar), 1},  // strtok
    // 243-252: plus; minus; mtimes; mrdivide; mldivide; times; rdivide; ldivide; rem; mod
    {243, K::none, 0, fx(2, 1), 3},         // plus
    {244, K::none, 0, fx(2, 1), 3},         // minus
    {245, K::none, 0, fx(2, 1), 3},         // mtimes
    {246, K::none, 0, fx(2, 1), 3},         // mrdivide
    {247, K::none, 0, fx(2, 1), 3},         // mldivide
    {248, K::none, 0, fx(2, 1), 3},         // times
    {249, K::none, 0, fx(2, 1), 3},         // rdivide
    {250, K::none, 0, fx(2, 1), 3},         // ldivide
    {251, K::none, 0, fx(2, 1), 3},         // rem
    {252, K::none, 0, fx(2, 1), 3},         // mod
    {253, K::words, 1, fx(kVar, 1), 3},     // conv
    {254, K::words, 1, fx(kVar, 1), 1},     // conv2
    {255, K::words, 1, fx(2, kVar), 1},     // deconv
    {256, K::words, 2, fx(kVar, kVar), 1},  // filter
    // 257-260: addpol; mpower; power; realpow
    {257, K::none, 0, fx(2, 1), 3},  // addpol
    {258, K::none, 0, fx(2, 1), 3},  // mpower
    {259, K::none, 0, fx(2, 1), 3},  // power
    {260, K::none, 0, fx(2, 1), 3},  // realpow
    {261, K::none, 0, fx(1, 1), 3},  // inv
    // 262-265: eq; ne; same; unsame
    {262, K::none, 0, fx(2, 1), 3},      // eq
    {263, K::none, 0, fx(2, 1), 3},      // ne
    {264, K::none, 0, fx(2, 1), 3},      // same
    {265, K::none, 0, fx(2, 1), 3},      // unsame
    {266, K::words, 1, fx(kVar, 1), 3},  // isequal
    // 267-273: lt; gt; le; ge; and; or; xor
    {267, K::none, 0, fx(2, 1), 3},  // lt
    {268, K::none, 0, fx(2, 1), 3},  // gt
    {269, K::none, 0, fx(2, 1), 3},  // le
    {270, K::none, 0, fx(2, 1), 3},  // ge
    {271, K::none, 0, fx(2, 1), 3},  // and
    {272, K::none, 0, fx(2, 1), 3},  // or
    {273, K::none, 0, fx(2, 1), 3},  // xor
    {274, K::none, 0, fx(1, 1), 3},  // not
    // 275-276: any; all
    {275, K::words, 1, fx(kVar, 1), 3},  // any
    {276, K::words, 1, fx(kVar, 1), 3},  // all
    // 277-278: min; max
    {277, K::words, 2, fx(kVar, kVar), 3},  // min
    {278, K::words, 2, fx(kVar, kVar), 3},  // max
    {279, K::words, 1, fx(kVar, 1), 1},     // cross
    {280, K::words, 1, fx(kVar, 1), 3},     // dot
    {281, K::words, 2, fx(kVar, kVar), 1},  // find
    // 282-283: nnz; isempty
    {282, K::none, 0, fx(1, 1), 1},  // nnz
    {283, K::none, 0, fx(1, 1), 1},  // isempty
    // 284-288: islogical; logical; isfinite; isinf; isnan
    {284, K::none, 0, fx(1, 1), 3},  // islogical
    {285, K::none, 0, fx(1, 1), 3},  // logical
    {286, K::none, 0, fx(1, 1), 3},  // isfinite
    {287, K::none, 0, fx(1, 1), 3},  // isinf
    {288, K::none, 0, fx(1, 1), 3},  // isnan
    // 289-291: exist; num2list; num2cell
    {289, K::words, 1, fx(kVar, 1), 1},  // exist
    {290, K::words, 1, fx(kVar, 1), 1},  // num2list
    {291, K::words, 1, fx(kVar, 1), 1},  // num2cell
    // 292-294: list2num; islist; iscell
    {292, K::none, 0, fx(1, 1), 1},  // list2num
    {293, K::none, 0, fx(1, 1), 1},  // islist
    {294, K::none, 0, fx(1, 1), 1},  // iscell
    {295, K::none, 0, fx(2, 1), 1},  // replist
    // 296-297: struct; structarray
    {296, K::words, 1, fx(kVar, 1), 1},  // struct
    {297, K::words, 1, fx(kVar, 1), 1},  // structarray
    {298, K::none, 0, fx(1, 1), 1},      // struct2cell
    {299, K::words, 1, fx(kVar, 1), 1},  // cell2struct
    {300, K::none, 0, fx(1, 1), 1},      // isstruct
    // 301-302: isfield; getfield
    {301, K::none, 0, fx(2, 1), 1},         // isfield
    {302, K::none, 0, fx(2, 1), 1},         // getfield
    {303, K::none, 0, fx(3, 1), 1},         // setfield
    {304, K::none, 0, fx(2, 1), 1},         // rmfield
    {305, K::none, 0, fx(1, 1), 1},         // fieldnames
    {306, K::words, 2, fx(kVar, kVar), 1},  // orderfields
    {307, K::words, 1, fx(kVar, 1), 1},     // class
    {308, K::none, 0, fx(1, 1), 1},         // isobject
    {309, K::none, 0, fx(2, 1), 1},         // isa
    {310, K::words, 1, fx(1, kVar), 1},     // methods
    // 311-312: inferiorto; superiorto
    {311, K::words, 1, fx(kVar, 0), 0},  // inferiorto
    {312, K::words, 1, fx(kVar, 0), 0},  // superiorto
    {313, K::words, 1, fx(1, kVar), 0},  // eval
    // 314-315: feval; builtin
    {314, K::words, 2, fx(kVar, kVar), 0},  // feval
    {315, K::words, 2, fx(kVar, kVar), 0},  // builtin
    {316, K::words, 1, fx(kVar, 1), 1},     // inline
    {317, K::none, 0, fx(1, 1), 0},         // str2fun
    {318, K::words, 1, fx(1, 1), 0},        // function reference from a name (library operand)
    {319, K::none, 0, fx(1, 1), 1},         // fun2str
    {320, K::words, 1, kNoEffect, 0},       // jump
    {321, K::words, 1, kNoEffect, 0},       // jump if true
    {322, K::words, 1, kNoEffect, 0},       // jump if false
    {323, K::words, 1, kNoEffect, 0},       // no jump (offset kept)
    {324, K::words, 1, kNoEffect, 0},       // case test: jump if no match
    {325, K::words, 1, kNoEffect, 0},       // for step over the columns of a value
    {326, K::words, 1, kNoEffect, 0},       // for step over a range
    {327, K::words, 1, kNoEffect, 1},       // start a range for loop (replaces colon)
    {328, K::none, 0, kNoEffect, 0},        // finish an empty range loop
    {329, K::words, 1, kNoEffect, 0},       // short-circuit or
    {330, K::words, 1, kNoEffect, 0},       // short-circuit and
    {331, K::words, 3, kNoEffect, 0},       // call user function by row index
    {332, K::words, 3, kNoEffect, 0},       // extension dispatch (not emitted by the compiler)
    {333, K::words, 2, kNoEffect, 0},       // call by name with list expansion
    {334, K::none, 0, kNoEffect, 0},        // return from a function
    {335, K::none, 0, kNoEffect, 0},        // return from a code block
    // 336-337: error; warning
    {336, K::words, 1, kNoEffect, 0},  // error
    {337, K::words, 1, kNoEffect, 0},  // warning
    {338, K::none, 0, kNoEffect, 0},   // rethrow
    {339, K::words, 1, kNoEffect, 1},  // lasterr
    {340, K::none, 0, kNoEffect, 1},   // lasterror
    {341, K::none, 0, kNoEffect, 1},   // push the caught error
    {342, K::words, 2, kNoEffect, 0},  // set the catch handler
    {343, K::words, 2, kNoEffect, 1},  // line marker
    {344, K::none, 0, fx(0, 1), 1},    // info
    {345, K::words, 1, kNoEffect, 1},  // assert
    {346, K::none, 0, kNoEffect, 0},   // end of a thread's code
}};

constexpr bool rows_are_consistent() {
    for (size_t i = 0; i < kOpcodeTable.size(); ++i) {
        const OpcodeInfo& row = kOpcodeTable[i];
        if (row.opcode != i) return false;
        if ((row.kind == K::none) != (row.count == 0)) return false;
    }
    return true;
}
static_assert(rows_are_consistent());

}  // namespace

std::span<const OpcodeInfo> opcode_table() {
    return kOpcodeTable;
}

}  // namespace mervato
