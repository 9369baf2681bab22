// The interpreter's test bench: a reset engine with the language error texts and a capturing
// "+write" row for descriptors 1 and 2, extension rows played by probes, hand-assembled code
// placed in the CodeArea (as functions or as bare code run in a frame entered from native
// code), a fake clock, a counting break callback, a language thread over a function, and
// short descriptions of stacked values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembler.h"
#include "engine/support/engine_fixture.h"
#include "vm/vm.h"

namespace mervato::testing {

// ---------------------------------------------------------------------------------------------
// Extension rows played by probes.

/// One extension row's behaviour and what it saw. Its row's user data is the probe itself
/// unless the row is made to receive the host object.
struct Probe {
    using Body = std::function<int(EngineContext* ctx, int nargin, int nargout)>;
    Body body;
    int calls = 0;
    std::vector<std::pair<int, int>> counts;  // nargin and nargout of each call
    std::vector<int32_t> type_tags;           // the running TypeTag at each call
    std::vector<void*> users;                 // the user data of each call

    static int handler(EngineContext* ctx, int nargin, int nargout, void* user);
};

/// A table of rows: probes, section headers and hooks, in the order added. It must stay alive
/// and unchanged while it is installed.
class ProbeTable {
  public:
    /// A built-in row played by a new probe (an empty body answers 0).
    Probe& add(const std::string& name, Probe::Body body = {}, int32_t type_index = 0,
               bool host_object = false);
    /// A row without handler: a section header ("!name", "@name") or a data row.
    void add_header(const std::string& name);
    /// A row as it is.
    void add_row(const ExtensionEntry& row) { rows_.push_back(row); }
    /// The rows with their terminator, ready to install; fixed from the first call on.
    const ExtensionEntry* entries();
    int size() const { return static_cast<int>(rows_.size()); }

  private:
    std::vector<std::unique_ptr<Probe>> probes_;
    std::vector<ExtensionEntry> rows_;
    std::vector<ExtensionEntry> installed_;
};

// ---------------------------------------------------------------------------------------------
// Callbacks.

/// A clock that advances by `step` seconds between calls.
struct FakeClock {
    double step = 0.03;
    int calls = 0;
    static double tick(void* state, int cpu, int reset);
    /// Installs the clock with 8-byte timer states, which it does not read.
    void install(EngineContext* ctx);

  private:
    static FakeClock* active_;
};

/// The host's break poll: counts its calls and answers `stop`.
struct BreakCounter {
    int calls = 0;
    bool stop = false;
    static int poll(intptr_t data);
    void install(EngineContext* ctx);
};

/// One language thread made by create_thread over the function of that name (no arguments,
/// priority 21), and what the tests ask of it.
class ThreadDouble {
  public:
    ThreadDouble(EngineContext* ctx, const std::string& function);
    ThreadRecord& record();
    int32_t index() const { return index_; }
    int32_t id() const { return id_; }
    bool linked() const;

  private:
    EngineContext* ctx_;
    int32_t index_ = 0;
    int32_t id_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The fixture.

class VmTest : public ::testing::Test {
  protected:
    void SetUp() override;

    /// Installs an appended table (prepended with prepend).
    void install(ProbeTable& table, bool prepend = false);
    /// The opcode that calls row `row` of an installed table: 347 + its position.
    int opcode(ProbeTable& table, int row);

    /// Writes the image at the code end, 4-word aligned, and returns its first word.
    const CodeWord* place(const Assembler& a);
    /// Registers a function in library 0 and gives it the image as its code; returns its row.
    int32_t define(const std::string& name, const Assembler& a);
    /// Points the code position at a word of the CodeArea.
    void point_at(const CodeWord* ip);
    /// Enters a frame without code from native code (library 0) and points the position at the
    /// first instruction of the placed code.
    const CodeWord* enter(const Assembler& a);
    /// enter, then vm_run.
    int run(const Assembler& a, int yield_on_loop = 0);

    /// Values stacked above the innermost frame's own area.
    int values() const;
    /// A short description of the value at the depth: "3", "0+2i", "[]", "int8(-1)",
    /// "single(0.1)", "'abc'", "uint8 40000x1", "NoValue", "key", "{...}".
    std::string describe(int depth);
    /// Descriptions of the top n values, the deepest first.
    std::vector<std::string> top(int n);

    EngineBlock block{1 << 20};
    EngineContext* ctx = nullptr;
    std::string out[3];  // what descriptors 1 and 2 received

  private:
    static int capture_write(EngineContext* ctx, int fd, const char* bytes, int length, void* user);
    std::vector<ExtensionEntry> base_rows_;
};

}  // namespace mervato::testing
