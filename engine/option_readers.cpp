// Readers of one option: its value from an option structure, or the table's default when the
// structure lacks it or holds [] for it, popped as a real scalar or a truth value. The table's
// default wins for real and logical options; the caller supplies it for options whose table
// default is [].
#include <cmath>
#include <cstring>

#include "engine/option_merge.h"

namespace mervato {

namespace {

bool is_empty_double(const ValueDescriptor& d) {
    return is_plain_double(d) && d.size == 0;
}

}  // namespace

int find_option_value(EngineContext* ctx, int depth, const char* name,
                      const OptionDescriptor* table) {
    const ValueDescriptor d = *value_descriptor(ctx, depth);
    const SymbolId id =
        name ? name_pool_find(ctx, name, static_cast<int>(std::strlen(name))) : SymbolId{0};
    if (!is_empty_double(d) && id != 0) {
        ListLayout layout;
        if (int e = read_list_layout(ctx, depth, &layout)) return e;
        const uint64_t* unit = layout.data;
        for (int32_t k = 0; k < layout.count; ++k, unit += element_units(unit)) {
            const ListElementHeader h = *element_header(unit);
            if (h.name != id) continue;
            if (is_empty_double({h.kind, h.size, h.extra})) break;  // [] means the default
            if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
            if (!data_fits(ctx, h.size)) return err::dataOverflow;
            uint64_t* data = place_value(ctx, h.kind, h.size, h.extra);
            std::memcpy(data, unit + kListElementHeaderUnits, 8 * static_cast<size_t>(h.size));
            return err::ok;
        }
    }
    const int row = find_option(table, name, -1);
    if (row < 0) return err::undefField;
    return push_option_default(ctx, table[row]);
}

int pop_real_default(EngineContext* ctx, double default_value, double* value) {
    if ((value_descriptor(ctx, 0)->kind & kNotPlainDouble) != 0) {
        if (int e = convert_to_float(ctx, 0, false, nullptr)) return e;
    }
    int32_t numel = 0;
    double* re = nullptr;
    if (int e = get_double_array(ctx, 0, nullptr, nullptr, &numel, &re, nullptr)) return e;
    const double x = numel == 1 ? re[0] : default_value;
    drop_below(ctx, 0, 1);
    if (numel > 1) return err::badSize;
    if (value) *value = x;
    return err::ok;
}

int get_option_real(EngineContext* ctx, int depth, const char* name, const OptionDescriptor* table,
                    double default_value, double* value) {
    if (int e = find_option_value(ctx, depth, name, table)) return e;
    const int row = find_option(table, name, -1);
    if (row >= 0 && (table[row].kind == OptionKind::real || table[row].kind == OptionKind::logical))
        default_value = table[row].value.values[0];
    return pop_real_default(ctx, default_value, value);
}

int get_option_bool(EngineContext* ctx, int depth, const char* name, const OptionDescriptor* table,
                    uint8_t default_value, uint8_t* value) {
    double x = 0;
    if (int e = get_option_real(ctx, depth, name, table, default_value ? 1.0 : 0.0, &x)) return e;
    if (value) *value = !std::isnan(x) && x != 0 ? 1 : 0;
    return err::ok;
}

}  // namespace mervato
