// The interpreter's test bench (see vm_fixture.h).
#include "vm_fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/strings.h"
#include "engine/threads.h"

namespace mervato::testing {

namespace {

ExtensionEntry named_row(const std::string& name) {
    ExtensionEntry e{};
    // Copies at most all but the last byte of the zeroed field, so a long name is cut and still
    // ends in a zero.
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
    return e;
}

const char* class_name(ArrayClass c) {
    switch (c) {
        case ArrayClass::int8:
            return "int8";
        case ArrayClass::int16:
            return "int16";
        case ArrayClass::int32:
            return "int32";
        case ArrayClass::int64:
            return "int64";
        case ArrayClass::uint8:
            return "uint8";
        case ArrayClass::uint16:
            return "uint16";
        case ArrayClass::uint32:
            return "uint32";
        case ArrayClass::uint64:
            return "uint64";
        case ArrayClass::single_real:
        case ArrayClass::single_complex:
            return "single";
        default:
            return "double";
    }
}

std::string number(double x) {
    // 17 significant digits tell any two doubles apart: 3 prints as "3", but 0.1 as
    // "0.10000000000000001".
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Probes.

int Probe::handler(EngineContext* ctx, int nargin, int nargout, void* user) {
    // The handler is one static function for all probes; user says which probe was called. The
    // call is recorded before the body runs, so a body that fails is counted too. Without a body
    // the answer is 0.
    auto* p = static_cast<Probe*>(user);
    ++p->calls;
    p->counts.emplace_back(nargin, nargout);
    p->type_tags.push_back(ctx->running_type_tag);
    p->users.push_back(user);
    return p->body ? p->body(ctx, nargin, nargout) : 0;
}

Probe& ProbeTable::add(const std::string& name, Probe::Body body, int32_t type_index,
                       bool host_object) {
    // Each probe is allocated on its own, so the reference returned here and the pointer in its
    // row stay valid while probes_ grows.
    probes_.push_back(std::make_unique<Probe>());
    Probe& p = *probes_.back();
    p.body = std::move(body);
    ExtensionEntry e = named_row(name);
    e.handler = as_handler(&Probe::handler);
    // With host_object the row carries no user data, yet the handler still treats the pointer it
    // receives as a Probe.
    e.user_data = host_object ? nullptr : &p;
    e.type_index = type_index;
    e.max_in = e.max_out = kUnlimitedCount + 1;
    rows_.push_back(e);
    return p;
}

// A header row has a name and no handler, but it takes a position like any other and counts in the
// row numbers given to VmTest::opcode.
void ProbeTable::add_header(const std::string& name) {
    rows_.push_back(named_row(name));
}

const ExtensionEntry* ProbeTable::entries() {
    // The first call copies the rows and adds the terminator; later calls return the same array.
    // Rows added after that never reach it, so fill the table before installing it. The fixed
    // address is also how VmTest::opcode recognises the table.
    if (installed_.empty()) {
        installed_ = rows_;
        installed_.push_back({});
    }
    return installed_.data();
}

// ---------------------------------------------------------------------------------------------
// Callbacks.

FakeClock* FakeClock::active_ = nullptr;

// Reads the clock from active_ and not from its arguments, so one clock is in use at a time: the
// one installed last. It must outlive the runs that call it.
double FakeClock::tick(void*, int, int) {
    ++active_->calls;
    return active_->step;
}

void FakeClock::install(EngineContext* ctx) {
    active_ = this;
    set_clock_callback(ctx, &FakeClock::tick, this, 8);
}

// The data word is the counter's own address, put there by install. A nonzero answer asks for the
// stop.
int BreakCounter::poll(intptr_t data) {
    auto* b = reinterpret_cast<BreakCounter*>(data);
    ++b->calls;
    return b->stop ? 1 : 0;
}

void BreakCounter::install(EngineContext* ctx) {
    ctx->interrupt = reinterpret_cast<GenericCallback>(&BreakCounter::poll);
    ctx->interrupt_data = reinterpret_cast<intptr_t>(this);
}

// ---------------------------------------------------------------------------------------------
// The thread double.

ThreadDouble::ThreadDouble(EngineContext* ctx, const std::string& function) : ctx_(ctx) {
    // The name is pushed first because create_thread takes the function from the stack. The checks
    // are EXPECT, as ASSERT returns from its function and cannot be used in a constructor.
    EXPECT_EQ(push_string(ctx, static_cast<int>(function.size()), function.c_str()), 0);
    EXPECT_EQ(create_thread(ctx, 8192, 0, 0, false, 21, &id_), 0);
    EXPECT_TRUE(find_thread_by_id(ctx, id_, &index_));
    // A thread that has waited a while: the first switch to the best thread chooses it.
    record().credit = 1;
}

// Goes through the heap on each call and keeps no pointer, so use the reference at once and do not
// store it.
ThreadRecord& ThreadDouble::record() {
    return *reinterpret_cast<ThreadRecord*>(heap_data(ctx_, index_));
}

// Searches by id and leaves index_ alone, so it tells whether the engine still finds the thread.
bool ThreadDouble::linked() const {
    int32_t index = 0;
    return find_thread_by_id(ctx_, id_, &index);
}

// ---------------------------------------------------------------------------------------------
// The fixture.

int VmTest::capture_write(EngineContext*, int fd, const char* bytes, int length, void* user) {
    // Any other descriptor is answered with an error and nothing is recorded.
    if (fd != 1 && fd != 2) return err::badFileID;
    static_cast<VmTest*>(user)->out[fd].append(bytes, static_cast<size_t>(length));
    return 0;
}

void VmTest::SetUp() {
    ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    ExtensionEntry messages = named_row(kErrorTableHook);
    messages.user_data = const_cast<ErrorMessageEntry*>(kLanguageErrorTable);
    ExtensionEntry write = named_row(kWriteHook);
    write.handler = as_handler(&VmTest::capture_write);
    write.user_data = this;
    write.min_in = 1;  // LF line ends
    // The context keeps a pointer to the rows, so they live in a member and not in a local. The
    // empty last row ends the table.
    base_rows_ = {messages, write, {}};
    ASSERT_EQ(install_extension_table(ctx, base_rows_.data(), false), 0);
}

void VmTest::install(ProbeTable& table, bool prepend) {
    ASSERT_EQ(install_extension_table(ctx, table.entries(), prepend), 0);
}

// An extension opcode is the row's position across all tables, in table order. With one table of
// count 2 ahead, row 1 is kFirstExtensionOpcode + 3. Prepending a table later shifts these
// numbers, so ask once all tables are installed.
int VmTest::opcode(ProbeTable& table, int row) {
    int32_t position = 0;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        if (ref.entries == table.entries()) return kFirstExtensionOpcode + position + row;
        position += ref.count;
    }
    ADD_FAILURE() << "table not installed";
    return 0;
}

const CodeWord* VmTest::place(const Assembler& a) {
    // Rounds up to a multiple of four words, which the padding in Assembler::real relies on. With
    // code_used 5 and an image of 6 words, the image goes to word 8 and code_used becomes 16.
    const int32_t at = (ctx->code_used + 3) & ~3;
    auto* code = reinterpret_cast<CodeWord*>(ctx->code_base) + at;
    std::memcpy(code, a.words().data(), 2 * a.words().size());
    ctx->code_used = at + static_cast<int32_t>((a.words().size() + 3) & ~size_t{3});
    return code;
}

int32_t VmTest::define(const std::string& name, const Assembler& a) {
    int32_t row = -1;
    EXPECT_EQ(register_function(ctx, name.c_str(), static_cast<int>(name.size()), nullptr, 0, 0,
                                false, false, 0, &row),
              0);
    const CodeWord* code = place(a);
    // block counts words from the start of the CodeArea and points at the image's header, not at
    // its first instruction.
    function_rows(ctx)[row].block =
        static_cast<int32_t>(code - reinterpret_cast<const CodeWord*>(ctx->code_base));
    return row;
}

void VmTest::point_at(const CodeWord* ip) {
    ctx->code_kind = static_cast<int32_t>(CodeKind::code_area);
    // code_offset counts bytes, unlike the word offset that define stores.
    ctx->code_offset = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(ip) -
                                            reinterpret_cast<const uint8_t*>(ctx->code_base));
}

const CodeWord* VmTest::enter(const Assembler& a) {
    const CodeWord* code = place(a);
    EXPECT_EQ(enter_function(ctx, nullptr, nullptr, 0, 0, 0, 0, false, false, 0), 0);
    // Execution starts behind the header, if there is one, while the returned pointer is the start
    // of the image. Add code_start() to it to reach the first instruction.
    point_at(code + a.code_start());
    return code;
}

int VmTest::run(const Assembler& a, int yield_on_loop) {
    enter(a);
    return vm_run(ctx, yield_on_loop);
}

int VmTest::values() const {
    // Counts only what lies above the innermost frame's own part of the stack, so values of outer
    // frames are left out.
    return (ctx->descriptor_top - frame_own_end(ctx, ctx->innermost_frame)) / kDescriptorWords;
}

// The special kinds, lists and plain doubles are settled first; what is left is read through
// view_array, and a value without an array header reads "<other>".
std::string VmTest::describe(int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    if (d.kind == kind_bit(ValueKind::no_value)) return "NoValue";
    if (d.kind == kind_bit(ValueKind::named_key)) return "key";
    if (is_list_value(d)) return "{...}";
    if (is_plain_double(d)) {
        const auto* x = reinterpret_cast<const double*>(data);
        if (d.size == 0) return "[]";
        // size counts doubles, so a complex scalar has two: 1+2i prints as "1+2i" and 1-2i as
        // "1+-2i". Longer complex arrays take the bracket form below, which lists all their
        // doubles.
        if (is_complex(d) && d.size == 2) return number(x[0]) + "+" + number(x[1]) + "i";
        if (d.size == 1) return number(x[0]);
        std::string s = "[";
        for (int32_t k = 0; k < d.size; ++k) {
            if (k > 0) s += ' ';
            s += number(x[k]);
        }
        return s + "]";
    }
    const ArrayView v = view_array(ctx, depth);
    if (v.header == nullptr) return "<other>";
    const ArrayClass c = v.header->array_class;
    // Only row vectors and empty texts are quoted; a char array of several rows falls through to
    // the class and size form.
    if (d.extra == tag_word(BinaryTag::char_array) && v.ndims == 2 &&
        (v.dims()[0] == 1 || v.numel == 0)) {
        std::string s = "'";
        for (int32_t k = 0; k < v.numel; ++k) {
            const uint16_t ch = static_cast<const uint16_t*>(v.elements)[k];
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", ch);
            s += ch >= 0x20 && ch < 0x7F ? std::string(1, static_cast<char>(ch)) : buffer;
        }
        return s + "'";
    }
    std::ostringstream o;
    o << (d.extra == tag_word(BinaryTag::logical_array) ? "logical" : class_name(c));
    if (v.numel != 1) {
        // Only the first two dimensions are shown, so a 2x3 and a 2x3x4 int8 array both read "int8
        // 2x3".
        o << " " << v.dims()[0] << "x" << v.dims()[1];
        return o.str();
    }
    const auto* e = static_cast<const uint8_t*>(v.elements);
    o << "(";
    switch (c) {
        case ArrayClass::int8:
            // Widened to int, because a stream prints an int8_t as a character; uint8 below is
            // widened for the same reason.
            o << int{*reinterpret_cast<const int8_t*>(e)};
            break;
        case ArrayClass::uint8:
            o << unsigned{*e};
            break;
        case ArrayClass::int16:
            o << *reinterpret_cast<const int16_t*>(e);
            break;
        case ArrayClass::uint16:
            o << *reinterpret_cast<const uint16_t*>(e);
            break;
        case ArrayClass::int32:
            o << *reinterpret_cast<const int32_t*>(e);
            break;
        case ArrayClass::uint32:
            o << *reinterpret_cast<const uint32_t*>(e);
            break;
        case ArrayClass::int64:
            o << *reinterpret_cast<const int64_t*>(e);
            break;
        case ArrayClass::uint64:
            o << *reinterpret_cast<const uint64_t*>(e);
            break;
        case ArrayClass::single_real:
            // The float is widened to double before printing, so single 0.1 reads
            // "single(0.10000000149011612)".
            o << number(*reinterpret_cast<const float*>(e));
            break;
        case ArrayClass::single_complex:
            o << number(reinterpret_cast<const float*>(e)[0]) << "+"
              << number(reinterpret_cast<const float*>(e)[1]) << "i";
            break;
        default:
            o << "?";
    }
    o << ")";
    return o.str();
}

std::vector<std::string> VmTest::top(int n) {
    // Goes from the deepest value to the top one, so the result reads in push order: after pushing
    // 1 and then 2, top(2) is {"1", "2"}. The stack must hold at least n values.
    std::vector<std::string> s;
    for (int k = n - 1; k >= 0; --k)
        s.push_back(describe(k));
    return s;
}

}  // namespace mervato::testing
