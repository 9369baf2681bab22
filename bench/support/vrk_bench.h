// A language engine for the benchmarks that run VRK: a block of its own, extension tables
// installed, functions defined from source text, then called by name or workspace text
// evaluated and run to its end. The calls unwind every frame they leave, so each timed call
// starts from the same stacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "engine/engine.h"

namespace mervato::bench {

/// A function to define: its name and its source text.
struct VrkFunction {
    const char* name;
    const char* source;
};

class VrkEngine {
  public:
    /// An engine created and reset over a block of block_bytes (the context included), the
    /// tables of extension rows installed in order and the functions defined; ctx() is null
    /// when any of it fails. The rows must outlive the engine.
    explicit VrkEngine(size_t block_bytes, std::initializer_list<const ExtensionEntry*> tables = {},
                       std::initializer_list<VrkFunction> functions = {});

    EngineContext* ctx() const { return ctx_; }

    /// Installs a table of extension rows after those installed before; the rows must outlive
    /// the engine. 0 or the engine's error.
    int install(const ExtensionEntry* rows);

    /// Defines the function name from its source text. 0 or the engine's error.
    int define(const char* name, const char* source);

    /// Calls the function with one real argument for one result, re-entering the run while it
    /// answers err::suspended (counted in *yields when given). With result given, the result
    /// must be a real scalar and goes there. Every frame is unwound afterwards. 0 or the error.
    int call(const char* name, double arg, double* result = nullptr, int yield_on_loop = 0,
             int64_t* yields = nullptr);

    /// Evaluates workspace text in the base frame and runs it to its end; aborts the program
    /// with a message naming the error and the text when either fails.
    void run(const char* text);

  private:
    std::unique_ptr<uint64_t[]> storage_;
    EngineContext* ctx_ = nullptr;
};

}  // namespace mervato::bench
