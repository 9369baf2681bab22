// The builder bench of tests/plot/support/builder_rows.h with the rows contour, contour3 and
// quiver, and the curve elements of its list read back one by one.
#pragma once

#include <vector>

#include "builder_rows.h"

namespace mervato::testing {

/// A curve element (kind 1 or 15) as stored.
struct Curve {
    double kind = 0, id = 0, number = 0;
    std::vector<double> style;  // the eight doubles of its style block
    std::vector<double> x, y, z;
};

class FieldRows : public BuilderRows {
  protected:
    void SetUp() override {
        BuilderRows::SetUp();
        const struct {
            const char* name;
            PlotBuilder builder;
            int32_t variant;
        } rows[] = {
            {"contour", build_contour, 0},
            {"contour3", build_contour, 1},
            {"quiver", build_quiver, 0},
        };
        for (const auto& r : rows) {
            rows_.push_back(Row{this, r.builder, r.variant, true});
            fields.add_row(
                extension_row(r.name, as_handler(&BuilderRows::run), 0, 'A', 0, 0, &rows_.back()));
        }
        install(fields);
    }

    /// Whether the doubles just outside the list's capacity keep their guards (a builder may
    /// use the free room inside it as scratch).
    bool capacity_kept() const { return store.front() == kGuard && store.back() == kGuard; }

    /// A fresh 2-D subplot on the frame (0, 500, 0, 500).
    void fresh_subplot() { frame_subplot(&subplot); }

    /// The curve elements after the list's marker.
    std::vector<Curve> curves() const {
        const std::vector<double> l = list();
        const auto n = static_cast<int32_t>(l.size());
        std::vector<Curve> found;
        for (int32_t e = 5; e >= 0 && e < n; e = display_element_next(l.data(), n, e)) {
            Curve c;
            c.kind = l[e];
            c.id = l[e + 1];
            c.number = l[e + 2];
            c.style.assign(l.begin() + e + 4, l.begin() + e + 12);
            const auto points = static_cast<size_t>(l[e + 12]);
            auto at = l.begin() + e + 13;
            c.x.assign(at, at + points);
            c.y.assign(at + points, at + 2 * points);
            if (c.kind == double(kElementCurve3D)) c.z.assign(at + 2 * points, at + 3 * points);
            found.push_back(c);
        }
        return found;
    }

    ProbeTable fields;
};

}  // namespace mervato::testing
