// The two grammars of the generator. Checked programs keep every value an integer well inside
// the exact range of a double (|v| < 2^40), so the generator's own arithmetic gives the output
// the engine must print with "%d".
#include "tests/fuzz/program_generator.h"

#include <cstdlib>
#include <vector>

namespace mervato::fuzz {

// The state moves forward by a fixed odd step, wrapping at 64 bits, and the mixed result is not
// fed back into it. A draw therefore depends on the seed and on how many draws came before it, so
// adding, removing or reordering a draw anywhere changes the program that later draws build from
// the same seed.
uint64_t Random::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// 2^40 is 1099511627776, far below the 2^53 up to which a double holds every integer. An operation
// whose result would reach it is left out of the program, so values can be combined further
// without rounding.
constexpr int64_t kExactLimit = int64_t{1} << 40;

// ---------------------------------------------------------------------------------------------
// Checked programs.

// The class a value has in the program. A comparison gives a logical; arithmetic between two
// logical or uint8 operands works in uint8 with wrap-around; a double operand makes it double.
enum class Kind { Double, Logical, Uint8 };

// An expression of the program together with the value and class the engine must give it. The text
// is a name, a literal, a call, a subscript or something in parentheses, so it can be placed
// inside a larger expression without changing how either is grouped.
struct Value {
    std::string text;
    int64_t v;
    Kind kind = Kind::Double;
};

bool integer_like(const Value& a) {
    return a.kind != Kind::Double;
}

// Unary minus, mod, rem and switch take a double: a logical or uint8 operand is made double first.
Value as_double(const Value& a) {
    // A value that is a double already keeps its text. For the others, adding the double 0 changes
    // the class and leaves the value as it was.
    if (!integer_like(a)) return a;
    return {"(" + a.text + " + 0)", a.v};
}

// The result of a binary arithmetic operation, in uint8 when neither operand is a double.
Value arithmetic(std::string text, int64_t v, const Value& a, const Value& b) {
    // C++ gives a remainder the sign of the dividend, so 256 is added before the second remainder.
    // For 3 - 5 the value -2 becomes 254, and for 200 .* 2 the value 400 becomes 144.
    if (integer_like(a) && integer_like(b))
        return {std::move(text), (v % 256 + 256) % 256, Kind::Uint8};
    return {std::move(text), v};
}

// Builds the program text and its expected output side by side: a statement first draws its
// expressions, then appends its code, records the variable it made and prints it. Drawing an
// expression can itself append a vector definition to text_, so a statement must have all its
// expressions before it appends the first piece of its own code. An object serves for one build,
// since nothing resets the text.
class Checked {
  public:
    Checked(Random& r, bool large) : r_(r), large_(large) {}

    Program build() {
        // The draw happens only when large_ is set, so the same seed can give different programs
        // with and without it. To repeat a program, both the seed and the flag must match.
        if (large_ && r_.one_in(8)) return long_vector();
        const int statements = static_cast<int>(r_.between(1, 12));
        for (int k = 0; k < statements; ++k)
            statement();
        return {text_, true, output_, false};
    }

  private:
    // An integer expression, depth-bounded, with its value.
    Value expr(int depth) {
        // At depth 0 the recursion stops without a draw. Above that, one call in three ends in a
        // leaf early, which varies the size of the expressions.
        if (depth <= 0 || r_.one_in(3)) return leaf();
        switch (r_.below(7)) {
            case 0:
            case 1: {
                // Separate statements fix the order of the two draws, and with it the order in
                // which vector definitions made by the operands land in text_.
                const Value a = expr(depth - 1);
                const Value b = expr(depth - 1);
                const bool plus = r_.one_in(2);
                const int64_t v = plus ? a.v + b.v : a.v - b.v;
                // Both operands are below 2^40 in size, so the sum cannot overflow 64 bits before
                // this test. When it is too large the operation is dropped and the left operand
                // stands alone, which is in range already.
                if (std::llabs(v) >= kExactLimit) return a;
                return arithmetic("(" + a.text + (plus ? " + " : " - ") + b.text + ")", v, a, b);
            }
            case 2: {
                const Value a = expr(depth - 1);
                const Value b = expr(depth - 1);
                // The limit is divided instead of multiplying first, because the product of two
                // values near 2^40 would overflow 64 bits. The test is slightly strict: with a.v =
                // 1000 the quotient is 1099511627, and a b.v of exactly that is refused although
                // the product would fit. A zero a.v skips the division.
                if (a.v != 0 && std::llabs(b.v) >= kExactLimit / std::llabs(a.v)) return b;
                return arithmetic("(" + a.text + " .* " + b.text + ")", a.v * b.v, a, b);
            }
            case 3: {
                const Value a = expr(depth - 1);
                const Value b = expr(depth - 1);
                static const char* const ops[] = {"==", "~=", "<", "<=", ">", ">="};
                const int op = static_cast<int>(r_.below(6));
                // The entries stand in the same order as ops, since one index picks both the
                // operator written and the result expected.
                const bool t[] = {a.v == b.v, a.v != b.v, a.v<b.v, a.v <= b.v, a.v> b.v,
                                  a.v >= b.v};
                return {"(" + a.text + " " + ops[op] + " " + b.text + ")", t[op] ? 1 : 0,
                        Kind::Logical};
            }
            case 4: {
                // A minus of a minus is written as a subtraction: "-(-x)" on a value known only
                // at run time stops with "Not supported" today (reported, not this target's
                // subject).
                const Value a = as_double(expr(depth - 1));
                // Searching backwards from position 0 tests the start of the text alone. It
                // catches a literal such as (-3) as well as a negation such as (-v1), and writes
                // (0 - (-3)) with the value 3.
                if (a.text.rfind("(-", 0) == 0) return {"(0 - " + a.text + ")", -a.v};
                return {"(-" + a.text + ")", -a.v};
            }
            case 5: {
                const Value a = as_double(expr(depth - 1));
                // The divisor starts at 1, so neither the program nor the computation here divides
                // by zero.
                const int64_t m = r_.between(1, 9);
                // The two functions differ for a negative operand. With -7 and 3, mod gives (-1 +
                // 3) % 3 = 2, while rem keeps the sign of the dividend, as % does in C++, and
                // gives -1.
                if (r_.one_in(2))
                    return {"mod(" + a.text + ", " + std::to_string(m) + ")", (a.v % m + m) % m};
                return {"rem(" + a.text + ", " + std::to_string(m) + ")", a.v % m};
            }
            default: {
                // A vector literal indexed by position or by end.
                const int n = static_cast<int>(r_.between(1, 6));
                std::vector<Value> items;
                std::string text = "[";
                for (int k = 0; k < n; ++k) {
                    // The first element stays a double until the conversion of a vector led by
                    // a logical is mended; as_double here is then the one line to drop.
                    // A uint8 element would make the vector uint8: it is made double.
                    Value item = expr(depth - 1);
                    items.push_back(k == 0 || item.kind == Kind::Uint8 ? as_double(item) : item);
                    // Spaces within an item lie inside its own parentheses, so at the level of the
                    // brackets the spaces stand only between items.
                    text += (k > 0 ? (r_.one_in(2) ? ", " : " ") : "") + items.back().text;
                }
                text += "]";
                const bool at_end = r_.one_in(2);
                // Positions in the program count from 1, while items counts from 0, hence the at -
                // 1 below.
                const int at = at_end ? n : static_cast<int>(r_.between(1, n));
                const std::string variable = fresh();
                // The definition goes into text_ at once, ahead of the statement that will use the
                // subscript. Vectors nested in the items were appended while those items were
                // drawn, so their names exist by now.
                text_ += variable + " = " + text + ";\n";
                // A vector whose first element is logical is logical: every element becomes its
                // value rounded and saturated to 0..255, and then 1 when nonzero.
                const bool logical = items[0].kind == Kind::Logical;
                const int64_t v = items[static_cast<size_t>(at - 1)].v;
                return {variable + "(" + (at_end ? std::string("end") : std::to_string(at)) + ")",
                        logical ? (v >= 1 ? 1 : 0) : v, logical ? Kind::Logical : Kind::Double};
            }
        }
    }

    Value leaf() {
        // The test for an empty list comes first because below(0) would take a remainder by zero.
        // Any entry may be picked, as each one is defined earlier in the text.
        if (!variables_.empty() && r_.one_in(3)) return variables_[r_.below(variables_.size())];
        const int64_t v = r_.between(-20, 20);
        // A negative literal stands in parentheses so that "a - -3" never reads as "a --3".
        std::string text = std::to_string(v);
        if (v < 0) text.insert(0, 1, '(').push_back(')');
        return {text, v};
    }

    // The counter only goes up, so no name is given out twice, and a new vector or loop variable
    // cannot overwrite a value recorded in variables_.
    std::string fresh() {
        std::string name = std::to_string(next_name_++);
        name.insert(0, 1, 'v');
        return name;
    }

    // Code and expected line are added together, which keeps the two in step. The 32-bit
    // conversion turns 3000000000 into 3000000000 - 4294967296 = -1294967296, and that is the line
    // expected.
    void print(const Value& value) {
        text_ += "fprintf('%d\\n', " + value.text + ");\n";
        // %d converts a double to a 32-bit integer: larger values wrap.
        output_ += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value.v))) + "\n";
    }

    // A vector literal of a length near the 16-bit limits of code words, read at its end. The
    // compiler may refuse a literal over its limit: then nothing runs, not even the first line.
    Program long_vector() {
        static const int64_t lengths[] = {32767, 32768, 65535, 65536, 65537};
        const int64_t n = lengths[r_.below(5)];
        // This first line shows whether a refusal came before the program ran: the fuzz run
        // accepts status 1 for such a program only when standard output is empty.
        print({"0", 0});
        std::string text = "[";
        for (int64_t k = 1; k <= n; ++k)
            text += std::to_string(k % 10) + (k < n ? " " : "]");
        text_ += "x = " + text + ";\n";
        // Element k holds k % 10, so the last two elements form a number that depends on the
        // length. For 32768 they are 7 and 8 and the line is 78; for 65536 it is 56. An end that
        // is off by one gives a different number.
        print({"x(end - 1) .* 10 + x(end)", (n - 1) % 10 * 10 + n % 10});
        return {text_, true, output_, true};
    }

    void statement() {
        switch (r_.below(7)) {
            case 0:
            case 1: {
                const Value value = expr(3);
                const std::string name = fresh();
                text_ += name + " = " + value.text + ";\n";
                // The variable is recorded with its class, so that later arithmetic on it follows
                // the same uint8 rules as the engine's.
                variables_.push_back({name, value.v, value.kind});
                print(variables_.back());
                break;
            }
            case 2: {
                // s = s0; for k = a:step:b, s = s + k .* c; end
                const int64_t a = r_.between(-5, 5);
                // The bound can lie up to 2 below the start, which gives a loop that does not run
                // at all.
                const int64_t b = a + r_.between(-2, 12);
                const int64_t step = r_.one_in(3) ? r_.between(1, 3) : 1;
                // Vectors needed by the factor are defined ahead of the loop. Its text is
                // evaluated again on each pass, but the loop changes nothing it reads, so one
                // value serves for all passes.
                const Value c = expr(1);
                const Value s0 = expr(1);
                const std::string s = fresh();
                const std::string k = fresh();
                int64_t v = s0.v;
                Kind kind = s0.kind;
                // The loop is replayed here: with s0 = 10, c = 3 and 1:2:5 the value is 10 + 3 + 9
                // + 15 = 37. The loop counter is a double, so one pass makes the sum a double;
                // without a pass it keeps the class of s0.
                for (int64_t i = a; i <= b; i += step) {
                    v += i * c.v;
                    kind = Kind::Double;
                }
                // Testing after the loop is enough. At most 13 passes add at most 17 times a value
                // below 2^40, so the sums on the way stay under 2^49 and exact. On a sum that is
                // too large the statement is given up before any of its own code is appended.
                if (std::llabs(v) >= kExactLimit) break;
                text_ += s + " = " + s0.text + ";\nfor " + k + " = " + std::to_string(a) + ":" +
                         std::to_string(step) + ":" + std::to_string(b) + "\n  " + s + " = " + s +
                         " + " + k + " .* " + c.text + ";\nend\n";
                variables_.push_back({s, v, kind});
                print(variables_.back());
                break;
            }
            case 3: {
                // Vectors used by the condition and by both branches are defined before the if, so
                // they exist whichever branch runs.
                const Value condition = expr(2);
                const Value yes = expr(2);
                const Value no = expr(2);
                const std::string name = fresh();
                text_ += "if " + condition.text + "\n  " + name + " = " + yes.text + ";\nelse\n  " +
                         name + " = " + no.text + ";\nend\n";
                // The value and class recorded are those of the branch that runs, since the two
                // branches may differ in both.
                variables_.push_back(condition.v != 0 ? Value{name, yes.v, yes.kind}
                                                      : Value{name, no.v, no.kind});
                print(variables_.back());
                break;
            }
            case 4: {
                const int64_t limit = r_.between(-3, 25);
                const std::string n = fresh();
                text_ += n + " = 0;\nwhile " + n + " < " + std::to_string(limit) + "\n  " + n +
                         " = " + n + " + 1;\nend\n";
                // The loop counts up from 0 and stops at the limit; with a limit of 0 or less it
                // does not run and the variable stays 0.
                variables_.push_back({n, limit > 0 ? limit : 0});
                print(variables_.back());
                break;
            }
            case 5: {
                const Value subject = as_double(expr(1));
                const int64_t first = r_.between(-3, 3);
                const int64_t second = r_.between(-3, 3);
                const std::string name = fresh();
                text_ += "switch " + subject.text + "\n  case " + std::to_string(first) + "\n    " +
                         name + " = 1;\n  case {" + std::to_string(second) + ", " +
                         std::to_string(second + 1) + "}\n    " + name +
                         " = 2;\n  otherwise\n    " + name + " = 3;\nend\n";
                // The cases are tried in the order of the program, because the first match wins.
                // With first = 2 and second = 1, a subject of 2 gives 1 although the list {1, 2}
                // holds it too.
                const int64_t v = subject.v == first                               ? 1
                                  : subject.v == second || subject.v == second + 1 ? 2
                                                                                   : 3;
                variables_.push_back({name, v});
                print(variables_.back());
                break;
            }
            default: {
                // A cell read with braces.
                const int n = static_cast<int>(r_.between(1, 4));
                std::vector<Value> items;
                std::string text = "{";
                for (int k = 0; k < n; ++k) {
                    items.push_back(expr(2));
                    text += (k > 0 ? ", " : "") + items.back().text;
                }
                const int at = static_cast<int>(r_.between(1, n));
                const std::string name = fresh();
                text_ += name + " = " + text + "};\n";
                // The cell is read once here and not added to variables_, whose entries are used
                // as numbers inside expressions.
                print(
                    {name + "{" + std::to_string(at) + "}", items[static_cast<size_t>(at - 1)].v});
                break;
            }
        }
    }

    Random& r_;
    bool large_;
    std::string text_;
    std::string output_;
    // Each entry pairs a name already assigned in text_ with the value it holds at that point. No
    // later statement assigns the name again, so entries stay true to the end.
    std::vector<Value> variables_;
    int next_name_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Wild programs.

class Wild {
  public:
    Wild(Random& r, bool large) : r_(r), large_(large) {}

    Program build() {
        const int statements = static_cast<int>(r_.between(1, 25));
        for (int k = 0; k < statements; ++k)
            text_ += statement(3) + "\n";
        // The damage comes last, on the finished text, so it can hit any part of it. Roughly one
        // program in four is changed this way.
        if (r_.one_in(4)) damage();
        return {text_, false, ""};
    }

  private:
    // The short list makes names meet often, so a program reads variables it set earlier,
    // sometimes with another class, as well as names it has not set.
    std::string name() {
        static const char* const names[] = {"a", "b", "x", "y", "s", "c", "k", "ans", "t"};
        return names[r_.below(sizeof names / sizeof *names)];
    }

    // A given item is repeated as it stands; an empty item asks for a new random expression for
    // each element. Zero elements give an empty text, and so forms such as a() or [].
    std::string count_list(const std::string& item, char separator) {
        // Mostly short; with large set sometimes around the 16-bit limits of code words.
        static const int64_t large_counts[] = {255, 256, 4096, 32767, 32768, 65535, 65536, 65537};
        int64_t n = r_.between(0, 4);
        // A long list holds leaves only, so lists never nest into millions of elements.
        const bool long_list = large_ && r_.one_in(40);
        if (long_list) n = large_counts[r_.below(8)];
        std::string text;
        for (int64_t k = 0; k < n; ++k) {
            if (k > 0) text += separator;
            // These elements start again at depth 1, so lists can nest without a fixed bound.
            // Nesting dies out because a depth 1 expression leads to only about 4.5/12 * 2 = 0.75
            // further elements on average; longer short lists or more list forms in expr could
            // push that to 1 or above.
            text += !item.empty() ? item : long_list ? expr(0) : expr(1);
        }
        return text;
    }

    std::string number() {
        switch (r_.below(8)) {
            case 0:
                return "0";
            case 1:
                return std::to_string(r_.between(-1000, 1000)) + "." +
                       std::to_string(r_.below(100));
            case 2:
                // The exponents pass both ends of the range of a double, which stops near 1e308,
                // so overflow to infinity and underflow are covered too.
                return "1e" + std::to_string(r_.between(-320, 320));
            case 3:
                return "0x" + std::to_string(r_.below(100000)) + (r_.one_in(2) ? "int8" : "uint16");
            case 4:
                // Values up to 399 go past the largest int8, 127, and the largest uint8, 255.
                return std::to_string(r_.below(400)) + (r_.one_in(2) ? "int8" : "uint8");
            case 5:
                return r_.one_in(2) ? "Inf" : "NaN";
            case 6:
                return std::to_string(r_.below(10)) + "i";
            default:
                return std::to_string(r_.between(-9, 99));
        }
    }

    std::string text_literal() {
        static const char* const texts[] = {"'abc'", "''",     "'it''s'", "'%d %s\\n'",
                                            "'a:b'", "\"dq\"", "'\\t'"};
        return texts[r_.below(sizeof texts / sizeof *texts)];
    }

    std::string call() {
        static const char* const functions[] = {
            "abs",   "mod",   "rem",     "isequal",  "char",   "sprintf", "feof",    "fgetl",
            "fgets", "colon", "int8",    "uint8",    "int32",  "double",  "sum",     "size",
            "numel", "zeros", "ones",    "cell",     "struct", "class",   "isempty", "nosuch",
            "eval",  "feval", "lasterr", "subsasgn", "fscanf", "sscanf",  "error"};
        const std::string f = functions[r_.below(sizeof functions / sizeof *functions)];
        return f + "(" + count_list("", ',') + ")";
    }

    std::string expr(int depth) {
        if (depth <= 0) {
            switch (r_.below(4)) {
                case 0:
                    return number();
                case 1:
                    return text_literal();
                default:
                    return name();
            }
        }
        static const char* const binary[] = {"+",  "-",  "*", ".*", "/", "./", "\\", "^",  ".^",
                                             "==", "~=", "<", ">=", "&", "|",  "&&", "||", ":"};
        switch (r_.below(12)) {
            case 0:
            case 1:
                // No parentheses are added around the operands, so grouping is left to the
                // engine's rules of precedence.
                return expr(depth - 1) + " " + binary[r_.below(sizeof binary / sizeof *binary)] +
                       " " + expr(depth - 1);
            case 2:
                return std::string(r_.one_in(2) ? "-" : "~") + expr(depth - 1);
            case 3:
                return "(" + expr(depth - 1) + ")";
            case 4:
                return "[" + count_list("", r_.one_in(3) ? ';' : ' ') + "]";
            case 5:
                return "{" + count_list("", ',') + "}";
            case 6:
                // Half the time all subscripts are 1, which suits most variables; otherwise they
                // are arbitrary expressions.
                return name() + "(" + count_list(r_.one_in(2) ? "1" : "", ',') + ")";
            case 7:
                return name() + "{" + count_list("", ',') + "}";
            case 8:
                return name() + "." + name();
            case 9:
                return call();
            case 10:
                return expr(depth - 1) + "'";
            default:
                return name() + "(end" + (r_.one_in(2) ? "+1" : "") + ")";
        }
    }

    std::string range() {
        // The upper end may be below the lower one, which gives an empty range; the longest,
        // -3:10, has 14 values.
        return std::to_string(r_.between(-3, 3)) + ":" + std::to_string(r_.between(-3, 10));
    }

    std::string target() {
        switch (r_.below(6)) {
            case 0:
                return name() + "(" + count_list("", ',') + ")";
            case 1:
                return name() + "{" + count_list("", ',') + "}";
            case 2:
                return name() + "." + name();
            case 3:
                return name() + "(" + std::to_string(r_.between(1, 3)) + ")." + name();
            default:
                return name();
        }
    }

    std::string block(int depth) {
        std::string body;
        const int n = static_cast<int>(r_.between(0, 3));
        for (int k = 0; k < n; ++k)
            body += "  " + statement(depth - 1) + "\n";
        return body;
    }

    std::string statement(int depth) {
        // At depth 0 only the first seven cases can be drawn, which ends the nesting of blocks. A
        // form that calls block must therefore stay at case 7 or later, and the count of 14 must
        // follow the number of cases.
        const uint64_t kinds = depth > 0 ? 14 : 7;
        switch (r_.below(kinds)) {
            case 0:
            case 1:
            case 2:
                return target() + " = " + expr(2) + (r_.one_in(2) ? ";" : "");
            case 3:
                return expr(2);
            case 4:
                return "fprintf(" + text_literal() + ", " + expr(1) + ");";
            case 5:
                return "disp(" + expr(2) + ")";
            case 6:
                return r_.one_in(2) ? "break" : "error('" + name() + ":" + name() + "')";
            case 7:
                return "if " + expr(2) + "\n" + block(depth) + "elseif " + expr(1) + "\n" +
                       block(depth) + "else\n" + block(depth) + "end";
            case 8:
                // A bounded range: the fuzz run looks for faults, not for long loops.
                return "for " + name() + " = " + (r_.one_in(3) ? expr(0) : range()) + "\n" +
                       block(depth) + "end";
            case 9:
                // The closing break ends the loop on its first pass, whatever the condition is.
                return "while " + expr(1) + "\n" + block(depth) + "  break\nend";
            case 10:
                return "try\n" + block(depth) + "catch\n" + block(depth) + "end";
            case 11:
                return "switch " + expr(1) + "\n  case " + expr(1) + "\n" + block(depth) +
                       "  otherwise\n" + block(depth) + "end";
            case 12:
                return "% comment " + expr(1);
            default:
                return "/* " + expr(1) + " */ " + expr(1);
        }
    }

    // Damaged text: a cut, a doubled span or a stray token.
    void damage() {
        static const char* const tokens[] = {"(", ")",        "[",  "]",  "{",   "}",   "end",
                                             "'", "\"",       "/*", "*/", "...", ";",   ",",
                                             "=", "function", "@",  "\n", "%{",  "\xff"};
        const size_t at = text_.empty() ? 0 : r_.below(text_.size());
        switch (r_.below(3)) {
            case 0:
                text_.resize(at);
                break;
            case 1:
                // The span is copied and put in front of itself: position 2 and length 3 turn
                // abcdef into abcdecdef. Near the end of the text substr takes what is left, and a
                // length of 0 changes nothing.
                text_.insert(at, text_.substr(at, r_.below(40)));
                break;
            default:
                text_.insert(at, tokens[r_.below(sizeof tokens / sizeof *tokens)]);
                break;
        }
    }

    Random& r_;
    bool large_;
    std::string text_;
};

}  // namespace

Program generate_program(uint64_t seed, bool large) {
    // One generator serves the choice of grammar and then the whole build. The builders hold a
    // reference to it, so it has to outlive them.
    Random r(seed);
    if (r.one_in(2)) return Checked(r, large).build();
    return Wild(r, large).build();
}

}  // namespace mervato::fuzz
