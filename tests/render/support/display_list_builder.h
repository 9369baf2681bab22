// Display lists for renderer tests, written element by element as the plot commands write them
// ([kind, object id, curve number, count] then the style slots and the payload), and a copy of
// a list into memory that ends exactly at its last word, so that the address sanitizer reports
// any read past the list.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mv/mv.h"

namespace mervato::testing {

// A list in memory of exactly its length.
struct ExactList {
    std::unique_ptr<double[]> words;
    int32_t length = 0;
    double* data() { return words.get(); }
};

class DisplayListBuilder {
public:
    // [76, -1, -1, 1, subplot].
    DisplayListBuilder& marker(int subplot) { return element(kElementSubplotMarker, {double(subplot)}, -1, -1); }

    // An element without style slots: the payload starts at word 4.
    DisplayListBuilder& element(double kind, const std::vector<double>& payload, double id = -1,
                                double curve = 1) {
        words_.insert(words_.end(), {kind, id, curve, double(payload.size())});
        words_.insert(words_.end(), payload.begin(), payload.end());
        return *this;
    }

    // An element with the full style (slots 4 to 11) or its line part (4 to 7) before the payload.
    DisplayListBuilder& styled(double kind, const PlotStyle& style, bool line_only,
                               const std::vector<double>& payload) {
        const size_t start = words_.size();
        const size_t slots = line_only ? 4 : 8;
        words_.insert(words_.end(), {kind, -1.0, 1.0, double(slots + payload.size())});
        words_.resize(words_.size() + slots, 0.0);
        display_element_store_style(words_.data(), int32_t(start), style, line_only);
        words_.insert(words_.end(), payload.begin(), payload.end());
        return *this;
    }

    // A 2-D curve (kind 1), or a 3-D one (kind 15) when zs is given: n, xs, ys[, zs].
    DisplayListBuilder& curve(const PlotStyle& style, const std::vector<double>& xs,
                              const std::vector<double>& ys, const std::vector<double>& zs = {}) {
        std::vector<double> payload = {double(xs.size())};
        payload.insert(payload.end(), xs.begin(), xs.end());
        payload.insert(payload.end(), ys.begin(), ys.end());
        payload.insert(payload.end(), zs.begin(), zs.end());
        return styled(zs.empty() ? kElementCurve2D : kElementCurve3D, style, false, payload);
    }

    // The second-y-axis switch (kind 64).
    DisplayListBuilder& second_y(bool on) { return element(kElementSecondYAxis, {on ? 1.0 : 0.0}); }

    // A legend (kind 62): n, text length, n styles of eight slots, the text packed 8 bytes a word.
    DisplayListBuilder& legend(const std::vector<PlotStyle>& styles, const std::string& text) {
        std::vector<double> payload = {double(styles.size()), double(text.size())};
        for (const PlotStyle& s : styles) {
            std::vector<double> slots(12, 0.0);
            display_element_store_style(slots.data(), 0, s, false);
            payload.insert(payload.end(), slots.begin() + 4, slots.end());
        }
        append_text(payload, text);
        return element(kElementLegend, payload);
    }

    // Custom ticks (kind 63) of an axis: majors, minors and their label text.
    DisplayListBuilder& ticks(int axis, const std::vector<double>& majors,
                              const std::vector<double>& minors, const std::string& text) {
        std::vector<double> payload = {double(axis), double(majors.size())};
        payload.insert(payload.end(), majors.begin(), majors.end());
        payload.push_back(double(minors.size()));
        payload.insert(payload.end(), minors.begin(), minors.end());
        payload.push_back(double(text.size()));
        append_text(payload, text);
        return element(kElementTicks, payload);
    }

    // Words as they are, for malformed lists.
    DisplayListBuilder& raw(const std::vector<double>& words) {
        words_.insert(words_.end(), words.begin(), words.end());
        return *this;
    }

    // The position the next element will take.
    int32_t position() const { return int32_t(words_.size()); }
    std::vector<double>& words() { return words_; }

    ExactList exact() const {
        ExactList list;
        list.length = int32_t(words_.size());
        list.words.reset(new double[words_.size()]);
        if (!words_.empty()) std::memcpy(list.words.get(), words_.data(), words_.size() * sizeof(double));
        return list;
    }

    // Bytes packed eight to a double, the last one padded with zeros.
    static void append_text(std::vector<double>& payload, const std::string& text) {
        for (size_t i = 0; i < text.size(); i += 8) {
            char bytes[8] = {};
            std::memcpy(bytes, text.data() + i, text.size() - i < 8 ? text.size() - i : 8);
            double word = 0;
            std::memcpy(&word, bytes, 8);
            payload.push_back(word);
        }
    }

private:
    std::vector<double> words_;
};

}  // namespace mervato::testing
