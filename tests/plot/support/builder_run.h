// A fixture that runs the annotation and scale builders from VRK text: each built-in of the
// probe table calls its builder on one list held between guard values and one 2-D subplot on
// the frame (0, 500, 0, 500), and answers the builder's result. plot draws curves beside them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plot/plot_internal.h"
#include "plot_lists.h"
#include "vm/support/run_text.h"

namespace mervato::testing {

/// Text as a payload stores it: eight bytes a double, the last one zero padded.
inline std::vector<double> packed(const std::string& text) {
    std::vector<double> out(static_cast<size_t>(packed_text_doubles(int32_t(text.size()))), 0.0);
    if (!out.empty()) pack_text(text.data(), int32_t(text.size()), out.data());
    return out;
}

class BuilderRun : public TextRunTest {
  protected:
    static constexpr double kGuard = -777;

    void SetUp() override {
        TextRunTest::SetUp();
        init_plot_style(&base);
        fresh_subplot();
        const char* names[] = {"text",       "math",  "scale", "altscale", "daspect", "scalefactor",
                               "plotoption", "label", "title", "ticks",    "legend"};
        const ExtensionHandler handlers[] = {
            as_handler(&handler<0>), as_handler(&handler<1>), as_handler(&handler<2>),
            as_handler(&handler<3>), as_handler(&handler<4>), as_handler(&handler<5>),
            as_handler(&handler<6>), as_handler(&handler<7>), as_handler(&handler<8>),
            as_handler(&handler<9>), as_handler(&handler<10>)};
        for (int k = 0; k < 11; ++k)
            table.add_row(extension_row(names[k], handlers[k], 0, 'A', 0, 2, this));
        table.add_row(extension_row("fontset", as_handler(fontset_builtin), 0, 'A', 1, 1));
        table.add_row(extension_row("plot", as_handler(&handler<11>), 0, 'A', 0, 0, this));
        install(table);
        open(400);
    }

    /// An empty list of the capacity between guard values, or one starting with `start`.
    void open(int32_t capacity, std::vector<double> start = {}) {
        capacity_ = capacity;
        store.assign(static_cast<size_t>(capacity) + 2, kGuard);
        std::copy(start.begin(), start.end(), store.begin() + 1);
        length = static_cast<int32_t>(start.size());
    }
    std::vector<double> list() const {
        return std::vector<double>(store.begin() + 1, store.begin() + 1 + length);
    }
    /// The list after the subplot marker.
    std::vector<double> elements() const {
        std::vector<double> l = list();
        if (l.size() >= 5 && l[0] == double(kElementSubplotMarker))
            l.erase(l.begin(), l.begin() + 5);
        return l;
    }
    bool guards_kept() const {
        if (store.front() != kGuard || store.back() != kGuard) return false;
        for (size_t k = static_cast<size_t>(length) + 1; k + 1 < store.size(); ++k)
            if (store[k] != kGuard) return false;
        return true;
    }
    /// A fresh 2-D subplot on the frame (0, 500, 0, 500).
    void fresh_subplot() { frame_subplot(&subplot); }
    /// Runs the text: 0, or the error it ended with.
    int call(const std::string& text) {
        raised.clear();
        return run_text(text);
    }

    template <int Which>
    static int handler(EngineContext* c, int nargin, int nargout, void* user) {
        auto* self = static_cast<BuilderRun*>(user);
        const int code = dispatch<Which>(self, c, nargin, nargout);
        if (code != 0) self->raised = self->message();
        return code;
    }
    template <int Which>
    static int dispatch(BuilderRun* self, EngineContext* c, int nargin, int nargout) {
        double* l = self->store.data() + 1;
        Subplot* s = &self->subplot;
        const int32_t cap = self->capacity_;
        int32_t* len = &self->length;
        ++self->calls;
        switch (Which) {
            case 0:
            case 1:
                return build_text_math(c, Which, nargin, s, l, cap, len);
            case 2:
                return build_scale(c, nargin, nargout, s, l, cap, len);
            case 3:
                return build_altscale(c, s, l, cap, len);
            case 4:
                return build_daspect(c, nargin, nargout, s);
            case 5:
                return build_scalefactor(c, nargin, nargout, s);
            case 6:
                return build_plotoption(c, s);
            case 7:
                return build_label(c, nargin, s);
            case 8:
                return build_title(c, s);
            case 9:
                return build_ticks(c, nargin, s, l, cap, len);
            case 10:
                return build_legend(c, nargin, s, l, cap, len, &self->base);
            default:
                return build_plot(c, nargin, s, 0, l, cap, len, &self->base);
        }
    }

    ProbeTable table;
    PlotStyle base;
    Subplot subplot;
    std::vector<double> store;
    int32_t capacity_ = 0;
    int32_t length = 0;
    int calls = 0;
    std::string raised;  // the message a failing builder left pending
};

}  // namespace mervato::testing
