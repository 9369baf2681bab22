// Make and watch propagation over the instance's history set. Marks (invalidated references)
// live only inside one call here: every path clears them at its level before a make handler
// runs and before it returns, so a handler never meets one. Running the make handlers keeps its
// marks in a table of its own, outside the history, unless the application exceeds the table.
#include "mv/make_watch.h"

#include <algorithm>

#include "mv/handler_dispatch.h"
#include "mv/mv_records.h"
#include "mv/name_table.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

// Ids outside -2^30 .. 2^30 - 1 are integer constants, never variables.
bool is_constant(int32_t id) {
    return id >= kConstantIdBase || id < -kConstantIdBase;
}

// The dispatch fills the standard event variables itself; they never need computing.
bool is_event_variable(int32_t id) {
    return id >= kFirstEventVariableId && id <= kLastEventVariableId;
}

// The payload of a make record at word index i.
HandlerPayload make_payload(MVEngineContext* ctx, int32_t i) {
    return HandlerPayload(mv_record_words(ctx) + i + 2);
}

bool contains(const int32_t* ids, int32_t n, int32_t id) {
    for (int32_t k = 0; k < n; ++k) {
        if (ids[k] == id) return true;
    }
    return false;
}

// Calls visit(i) for every visible make record of the instance in record order, until it
// answers true; true when one did.
template <typename Visit>
bool any_make_record(MVEngineContext* ctx, int32_t instance, Visit&& visit) {
    int32_t i = -1;
    while (mv_next_record(ctx, instance, &i, kRecordMake) == 0) {
        if (visit(i)) return true;
    }
    return false;
}

// A make input that needs no computing: a constant, an event variable or a value at the level.
bool input_present(const VariableHistory* h, int32_t instance, int32_t level, int32_t id) {
    return is_constant(id) || is_event_variable(id) || history_has_value(h, instance, level, id);
}

// Marks id at the level when it is a variable of the instance without value and unmarked.
bool mark_missing(VariableHistory* h, int32_t instance, int32_t level, int32_t id) {
    if (is_constant(id) || is_event_variable(id)) return false;
    if (history_has_value(h, instance, level, id) || history_is_invalidated(h, instance, level, id)) {
        return false;
    }
    return history_mark_variable(h, instance, level, id, true) == 0;
}

// The first make record with an invalidated output whose inputs are all present; -1 when none.
int32_t first_ready(MVEngineContext* ctx, int32_t instance, int32_t level, int32_t* output) {
    VariableHistory* h = mv_history(ctx);
    int32_t found = -1;
    any_make_record(ctx, instance, [&](int32_t i) {
        const HandlerPayload m = make_payload(ctx, i);
        int32_t wanted = -1;
        for (int32_t k = 0; k < m.n_out() && wanted < 0; ++k) {
            if (history_is_invalidated(h, instance, level, m.output(k))) wanted = m.output(k);
        }
        if (wanted < 0) return false;
        for (int32_t k = 0; k < m.n_in(); ++k) {
            if (!input_present(h, instance, level, m.input(k))) return false;
        }
        found = i;
        *output = wanted;
        return true;
    });
    return found;
}

// The make records of one run_make_handlers call with their ids turned into variable indices
// of the history set, built on the stack once, so that each step finds what is needed and what
// is ready in time linear in the records instead of rescanning the records and the set for
// every mark. An application beyond these tables takes the record-scanning road.
constexpr int32_t kGraphRecords = 256;
constexpr int32_t kGraphIds = 1024;
constexpr int32_t kGraphVariables = 1024;

struct MakeGraph {
    int32_t records = 0;
    int32_t variables = 0;
    int32_t seeds = 0;                  // the wanted inputs: ids[first[records] ..]
    int32_t word[kGraphRecords];        // the record's word index
    int32_t first[kGraphRecords + 1];   // its outputs, then its inputs, in ids
    int32_t outputs[kGraphRecords];
    int32_t ids[kGraphIds];             // variable indices; -1 for an id outside the set
    int32_t producers[kGraphVariables + 1];  // by_output[producers[v] ..] make v
    int32_t by_output[kGraphIds];
    uint8_t marked[kGraphVariables];
    int32_t pending[kGraphVariables];
};

// Fills the graph from the visible make records and the wanted inputs of the handler at
// `offset` (every variable for -1); false when it does not fit.
bool build_graph(MVEngineContext* ctx, int32_t instance, int32_t header, int32_t offset,
                 int32_t n, MakeGraph* g) {
    const VariableHistory* h = mv_history(ctx);
    if (n > kGraphVariables) return false;
    g->variables = n;
    int32_t used = 0;
    // Constants and event variables never need computing: left out of the inputs.
    const auto add = [&](int32_t id, bool input) {
        if (input && (is_constant(id) || is_event_variable(id))) return true;
        if (used >= kGraphIds) return false;
        g->ids[used++] = history_variable_index(h, instance, id);
        return true;
    };
    g->records = 0;
    const bool fits = !any_make_record(ctx, instance, [&](int32_t i) {
        if (g->records >= kGraphRecords) return true;
        const HandlerPayload m = make_payload(ctx, i);
        g->word[g->records] = i;
        g->first[g->records] = used;
        g->outputs[g->records] = m.n_out();
        for (int32_t k = 0; k < m.n_out(); ++k) {
            if (!add(m.output(k), false)) return true;
        }
        for (int32_t k = 0; k < m.n_in(); ++k) {
            if (!add(m.input(k), true)) return true;
        }
        g->records += 1;
        return false;
    });
    if (!fits) return false;
    g->first[g->records] = used;
    if (offset >= 0) {
        const HandlerPayload p(mv_record_words(ctx) + header + offset);
        for (int32_t k = 0; k < p.n_in(); ++k) {
            if (!add(p.input(k), true)) return false;
        }
    } else {
        int32_t id = 0;
        for (int32_t i = 0; history_variable_at(h, instance, i, false, &id) == 0; ++i) {
            if (!add(id, true)) return false;
        }
    }
    g->seeds = used - g->first[g->records];
    // The make records of each variable, by counting.
    int32_t* start = g->producers;
    std::fill(start, start + n + 1, 0);
    for (int32_t r = 0; r < g->records; ++r) {
        for (int32_t k = 0; k < g->outputs[r]; ++k) {
            const int32_t v = g->ids[g->first[r] + k];
            if (v >= 0) start[v + 1] += 1;
        }
    }
    for (int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
    if (start[n] > kGraphIds) return false;
    int32_t* fill = g->pending;  // a cursor per variable while filling
    std::copy(start, start + n, fill);
    for (int32_t r = 0; r < g->records; ++r) {
        for (int32_t k = 0; k < g->outputs[r]; ++k) {
            const int32_t v = g->ids[g->first[r] + k];
            if (v >= 0) g->by_output[fill[v]++] = r;
        }
    }
    return true;
}

// One step over the graph: marks the wanted inputs without value and, backward, the inputs
// without value of every make record with a marked output; then gives the first record in
// record order with a marked output (the first such output in *wanted) whose inputs all have
// values. -1 when nothing is marked or nothing is ready.
int32_t ready_in_graph(MakeGraph* g, const int32_t* references, int32_t* wanted) {
    const auto present = [&](int32_t v) { return v >= 0 && references[v] >= kRefEmpty; };
    std::fill(g->marked, g->marked + g->variables, uint8_t{0});
    int32_t top = 0;
    const auto mark = [&](int32_t v) {
        if (v < 0 || present(v) || g->marked[v] != 0) return;
        g->marked[v] = 1;
        g->pending[top++] = v;
    };
    const int32_t* seeds = g->ids + g->first[g->records];
    for (int32_t k = 0; k < g->seeds; ++k) mark(seeds[k]);
    if (top == 0) return -1;
    while (top > 0) {
        const int32_t v = g->pending[--top];
        for (int32_t p = g->producers[v]; p < g->producers[v + 1]; ++p) {
            const int32_t r = g->by_output[p];
            for (int32_t k = g->first[r] + g->outputs[r]; k < g->first[r + 1]; ++k) {
                mark(g->ids[k]);
            }
        }
    }
    for (int32_t r = 0; r < g->records; ++r) {
        const int32_t* out = g->ids + g->first[r];
        int32_t chosen = -1;
        for (int32_t k = 0; k < g->outputs[r] && chosen < 0; ++k) {
            if (out[k] >= 0 && g->marked[out[k]] != 0) chosen = out[k];
        }
        if (chosen < 0) continue;
        bool inputs = true;
        for (int32_t k = g->first[r] + g->outputs[r]; k < g->first[r + 1] && inputs; ++k) {
            inputs = present(g->ids[k]);
        }
        if (!inputs) continue;
        *wanted = chosen;
        return r;
    }
    return -1;
}

// True when a wanted input of the handler at `offset` (every variable for -1) is a variable of
// the set without value at the level: what make_request_inputs would seed.
bool input_missing(MVEngineContext* ctx, int32_t instance, int32_t header, int32_t offset,
                   int32_t level) {
    const VariableHistory* h = mv_history(ctx);
    const auto missing = [&](int32_t id) {
        return !is_constant(id) && !is_event_variable(id) &&
               history_variable_index(h, instance, id) >= 0 &&
               !history_has_value(h, instance, level, id);
    };
    if (offset >= 0) {
        const HandlerPayload p(mv_record_words(ctx) + header + offset);
        for (int32_t k = 0; k < p.n_in(); ++k) {
            if (missing(p.input(k))) return true;
        }
        return false;
    }
    int32_t id = 0;
    for (int32_t i = 0; history_variable_at(h, instance, i, false, &id) == 0; ++i) {
        if (missing(id)) return true;
    }
    return false;
}

// Runs the make handler whose payload stands at offset from the file header, nested in the
// handler that asked for its output, reading the level's inputs.
int call_make_handler(MVEngineContext** holder, int32_t instance, int32_t offset, int32_t level,
                      bool retry_on_growth) {
    return mv_call_handler(holder, {.instance = instance,
                                    .offset = offset,
                                    .from_previous_level = level != 0,
                                    .retry_on_growth = retry_on_growth,
                                    .nested = true,
                                    .kind = kRecordMake,
                                    .fd = -1,
                                    .name = "make"});
}

// run_make_handlers over the graph; false when the graph does not fit, before anything ran.
bool run_over_graph(MVEngineContext** holder, int32_t instance, int32_t header, int32_t offset,
                    int32_t level, bool retry_on_growth, int* status) {
    *status = 0;
    int32_t n = 0;
    const int32_t* references = history_level_references(mv_history(*holder), instance, level, &n);
    if (references == nullptr) return true;  // nothing can be marked
    MakeGraph g;
    if (!build_graph(*holder, instance, header, offset, n, &g)) return false;
    for (;;) {
        int32_t wanted = -1;
        const int32_t r = ready_in_graph(&g, references, &wanted);
        if (r < 0) return true;
        *status = call_make_handler(holder, instance, g.word[r] + 2 - header, level,
                                    retry_on_growth);
        if (*status != 0) return true;
        // The history may have moved with the block.
        references = history_level_references(mv_history(*holder), instance, level, &n);
        if (references == nullptr) return true;
        // A make handler that leaves its output without value would be chosen again forever:
        // what it did not compute stays without value and the handler runs with [].
        if (references[wanted] < kRefEmpty) return true;
    }
}

}  // namespace

bool make_request_inputs(MVEngineContext* ctx, int32_t instance, int32_t offset, int32_t level) {
    int32_t header = 0;
    if (mv_first_record(ctx, instance, &header) != 0) return false;
    VariableHistory* h = mv_history(ctx);
    history_clear_marks(h, instance, level);
    bool seeded = false;
    if (offset >= 0) {
        const HandlerPayload p(mv_record_words(ctx) + header + offset);
        for (int32_t k = 0; k < p.n_in(); ++k) {
            seeded = mark_missing(h, instance, level, p.input(k)) || seeded;
        }
    } else {
        int32_t id = 0;
        for (int32_t i = 0; history_variable_at(h, instance, i, false, &id) == 0; ++i) {
            seeded = mark_missing(h, instance, level, id) || seeded;
        }
    }
    if (!seeded) return false;
    // Backward: the inputs of a make record with an invalidated output are needed too. Marking
    // only grows, so passes repeat until one marks nothing.
    for (bool marked = true; marked;) {
        marked = false;
        any_make_record(ctx, instance, [&](int32_t i) {
            const HandlerPayload m = make_payload(ctx, i);
            bool needed = false;
            for (int32_t k = 0; k < m.n_out() && !needed; ++k) {
                needed = history_is_invalidated(h, instance, level, m.output(k));
            }
            if (!needed) return false;
            for (int32_t k = 0; k < m.n_in(); ++k) {
                marked = mark_missing(h, instance, level, m.input(k)) || marked;
            }
            return false;
        });
    }
    return true;
}

int run_make_handlers(MVEngineContext** holder, int32_t instance, int32_t offset, int32_t level,
                      bool retry_on_growth) {
    int32_t header = 0;
    if (int e = mv_first_record(*holder, instance, &header)) return e;
    // Nothing to compute, the common case, is found without building anything.
    history_clear_marks(mv_history(*holder), instance, level);
    if (!input_missing(*holder, instance, header, offset, level)) return 0;
    int result = 0;
    if (run_over_graph(holder, instance, header, offset, level, retry_on_growth, &result)) {
        return result;
    }
    while (make_request_inputs(*holder, instance, offset, level)) {
        MVEngineContext* ctx = *holder;
        int32_t output = -1;
        const int32_t ready = first_ready(ctx, instance, level, &output);
        history_clear_marks(mv_history(ctx), instance, level);
        if (ready < 0) return 0;
        const int status =
            call_make_handler(holder, instance, ready + 2 - header, level, retry_on_growth);
        if (status != 0) return status;
        // A make handler that leaves its output without value would be chosen again forever:
        // what it did not compute stays without value and the handler runs with [].
        if (!history_has_value(mv_history(*holder), instance, level, output)) return 0;
    }
    return 0;
}

int invalidate_make_outputs(MVEngineContext* ctx, int32_t instance, int32_t x, bool variable) {
    int32_t header = 0;
    if (int e = mv_first_record(ctx, instance, &header)) return e;
    const int32_t* changed = &x;
    int32_t n_changed = 1;
    if (!variable) {
        const HandlerPayload p(mv_record_words(ctx) + header + x);
        changed = p.outputs();
        n_changed = p.n_out();
    }
    if (n_changed <= 0) return 0;
    VariableHistory* h = mv_history(ctx);
    // Marks the outputs of make record i that the handler did not store itself; true when one
    // was newly marked.
    auto discard_outputs = [&](const HandlerPayload& m) {
        bool marked = false;
        for (int32_t k = 0; k < m.n_out(); ++k) {
            const int32_t id = m.output(k);
            if (contains(changed, n_changed, id) || history_is_invalidated(h, instance, 0, id)) {
                continue;
            }
            marked = history_mark_variable(h, instance, 0, id, true) == 0 || marked;
        }
        return marked;
    };
    bool marked = false;
    any_make_record(ctx, instance, [&](int32_t i) {
        const HandlerPayload m = make_payload(ctx, i);
        for (int32_t k = 0; k < m.n_in(); ++k) {
            if (contains(changed, n_changed, m.input(k))) {
                marked = discard_outputs(m) || marked;
                break;
            }
        }
        return false;
    });
    while (marked) {
        marked = false;
        any_make_record(ctx, instance, [&](int32_t i) {
            const HandlerPayload m = make_payload(ctx, i);
            for (int32_t k = 0; k < m.n_in(); ++k) {
                if (!is_constant(m.input(k)) &&
                    history_is_invalidated(h, instance, 0, m.input(k))) {
                    marked = discard_outputs(m) || marked;
                    break;
                }
            }
            return false;
        });
    }
    history_clear_marks(h, instance, 0);
    return 0;
}

int mv_run_watch(MVEngineContext** holder, int32_t instance) {
    int32_t header = 0;
    if (int e = mv_first_record(*holder, instance, &header)) return e;
    int32_t i = -1;
    while (mv_next_record(*holder, instance, &i, kRecordWatch) == 0) {
        MVEngineContext* ctx = *holder;
        const int32_t* w = mv_record_words(ctx) + i + 2;
        const int32_t n = w[0];
        bool due = n == 0;
        for (int32_t k = 0; k < n && !due; ++k) {
            due = history_has_value(mv_history(ctx), instance, 0, w[1 + k]);
        }
        if (!due) continue;
        const int32_t payload = i + 3 + n - header;
        const int status = mv_call_handler(
            holder,
            {.instance = instance, .offset = payload, .kind = kRecordWatch, .name = "watch"});
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace mervato
