// An application compiled for the tests of the menu layer, with the values of its variables as
// VRK source text and the positions of its records.
#pragma once

#include <string>

#include "application_fixture.h"
#include "value_text.h"

namespace mervato::testing {

class MenuTest : public ApplicationTest {
protected:
    explicit MenuTest(size_t size = size_t{4} << 20) : ApplicationTest(size) {}
    // The variable's current value as source text; "none" without a value.
    std::string value(const char* name) {
        if (!has(name)) return "none";
        if (push_handler_variable(ctx(), outcome.instance, 0, id_of(name)) != 0) return "<push>";
        return take_source(host.lang());
    }
    // Position (offset from the file header) of the n-th record of the kind.
    int32_t position(int32_t kind, size_t n = 0) { return handler(kind, n, 0); }
    std::string title() {
        const char* text = nullptr;
        int32_t length = 0;
        if (mv_get_title_text(ctx(), outcome.instance, &text, &length) != 0) return "<none>";
        return std::string(text, static_cast<size_t>(length));
    }
};

}  // namespace mervato::testing
