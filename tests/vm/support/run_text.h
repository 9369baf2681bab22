// Language-level runs: VRK workspace text compiled against the base frame's name table, placed
// in the CodeArea and run by vm_run in a frame without locals above the base frame (as text
// evaluated at the command level runs); functions defined from source text; the base frame's
// variables read back by name.
#pragma once

#include <string>
#include <string_view>

#include "vm_fixture.h"

namespace mervato::testing {

class TextRunTest : public VmTest {
  protected:
    /// Compiles the workspace text at the optimisation level (new names become locals of the
    /// base frame), clears what descriptors 1 and 2 received and runs it. A compile error is
    /// returned as it is, before anything runs.
    int run_text(std::string_view text, int32_t level = 1, int yield_on_loop = 0);
    /// The compilation of run_text alone, its code appended to a; new names become locals.
    int compile_text(std::string_view text, Assembler* a, int32_t level = 1);
    /// Defines a function of library 0 from its source text ("function ... end").
    void define_text(const std::string& name, std::string_view source);
    /// The index of the base frame's local of that name; -1 when it has none.
    int32_t local_index(const char* name);
    /// describe() of the base frame's variable; "<none>" when it has no such local or it is
    /// undefined.
    std::string variable(const char* name);
    /// The pending error message, or "<none>".
    std::string message() const;
    /// The identifier of an error number raised by identifier, or "?".
    std::string identifier(int code);
};

}  // namespace mervato::testing
