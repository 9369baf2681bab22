// Make and watch propagation over the instance's history set. Marks (invalidated references)
// live only inside one call here: every path clears them at its level before a make handler
// runs and before it returns, so a handler never meets one.
#include "mv/make_watch.h"

#include "mv/handler_dispatch.h"
#include "mv/mv_records.h"
#include "mv/variable_history.h"

namespace mervato {
namespace {

constexpr int32_t kConstantLimit = 1 << 30;

// Ids outside -2^30 .. 2^30 - 1 are integer constants, never variables.
bool is_constant(int32_t id) {
    return id >= kConstantLimit || id < -kConstantLimit;
}

// The dispatch fills the standard event variables itself; they never need computing.
bool is_event_variable(int32_t id) {
    return id >= 1 && id <= 43;
}

// A handler payload: [function, n_in, n_out, outputs, inputs, code].
struct Payload {
    const int32_t* outputs;
    int32_t n_out;
    const int32_t* inputs;
    int32_t n_in;
};

Payload payload_at(const int32_t* p) {
    return Payload{p + 3, p[2], p + 3 + p[2], p[1]};
}

// The payload of a make record at word index i.
Payload make_payload(MVEngineContext* ctx, int32_t i) {
    return payload_at(mv_record_words(ctx) + i + 2);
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
        const Payload m = make_payload(ctx, i);
        int32_t wanted = -1;
        for (int32_t k = 0; k < m.n_out && wanted < 0; ++k) {
            if (history_is_invalidated(h, instance, level, m.outputs[k])) wanted = m.outputs[k];
        }
        if (wanted < 0) return false;
        for (int32_t k = 0; k < m.n_in; ++k) {
            if (!input_present(h, instance, level, m.inputs[k])) return false;
        }
        found = i;
        *output = wanted;
        return true;
    });
    return found;
}

}  // namespace

bool make_request_inputs(MVEngineContext* ctx, int32_t instance, int32_t offset, int32_t level) {
    int32_t header = 0;
    if (mv_first_record(ctx, instance, &header) != 0) return false;
    VariableHistory* h = mv_history(ctx);
    history_clear_marks(h, instance, level);
    bool seeded = false;
    if (offset >= 0) {
        const Payload p = payload_at(mv_record_words(ctx) + header + offset);
        for (int32_t k = 0; k < p.n_in; ++k) {
            seeded = mark_missing(h, instance, level, p.inputs[k]) || seeded;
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
            const Payload m = make_payload(ctx, i);
            bool needed = false;
            for (int32_t k = 0; k < m.n_out && !needed; ++k) {
                needed = history_is_invalidated(h, instance, level, m.outputs[k]);
            }
            if (!needed) return false;
            for (int32_t k = 0; k < m.n_in; ++k) {
                marked = mark_missing(h, instance, level, m.inputs[k]) || marked;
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
    while (make_request_inputs(*holder, instance, offset, level)) {
        MVEngineContext* ctx = *holder;
        int32_t output = -1;
        const int32_t ready = first_ready(ctx, instance, level, &output);
        history_clear_marks(mv_history(ctx), instance, level);
        if (ready < 0) return 0;
        const int status = mv_call_handler(holder, instance, ready + 2 - header, level != 0,
                                           retry_on_growth, true, -1, kRecordMake, false, 0, -1,
                                           -1, nullptr, 0, nullptr, "make");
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
        const Payload p = payload_at(mv_record_words(ctx) + header + x);
        changed = p.outputs;
        n_changed = p.n_out;
    }
    if (n_changed <= 0) return 0;
    VariableHistory* h = mv_history(ctx);
    // Marks the outputs of make record i that the handler did not store itself; true when one
    // was newly marked.
    auto discard_outputs = [&](const Payload& m) {
        bool marked = false;
        for (int32_t k = 0; k < m.n_out; ++k) {
            const int32_t id = m.outputs[k];
            if (contains(changed, n_changed, id) || history_is_invalidated(h, instance, 0, id)) {
                continue;
            }
            marked = history_mark_variable(h, instance, 0, id, true) == 0 || marked;
        }
        return marked;
    };
    bool marked = false;
    any_make_record(ctx, instance, [&](int32_t i) {
        const Payload m = make_payload(ctx, i);
        for (int32_t k = 0; k < m.n_in; ++k) {
            if (contains(changed, n_changed, m.inputs[k])) {
                marked = discard_outputs(m) || marked;
                break;
            }
        }
        return false;
    });
    while (marked) {
        marked = false;
        any_make_record(ctx, instance, [&](int32_t i) {
            const Payload m = make_payload(ctx, i);
            for (int32_t k = 0; k < m.n_in; ++k) {
                if (!is_constant(m.inputs[k]) &&
                    history_is_invalidated(h, instance, 0, m.inputs[k])) {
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
        const int status = mv_call_handler(holder, instance, payload, false, true, false, -1,
                                           kRecordWatch, false, 0, 1, -1, nullptr, 0, nullptr,
                                           "watch");
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace mervato
