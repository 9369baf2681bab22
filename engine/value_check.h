// Checks of values read from outside data (saved states, packed values): every size, array
// header and list element is measured against the room its value has, so that code reading
// the value afterwards stays inside it.
#pragma once

#include <cstdint>

#include "engine/value.h"
#include "engine/variables.h"

namespace mervato {

/// What a caller adds to the check of a value: a test of the data of each Reference value
/// (what it designates), called only for references of the right size, a test of the code
/// image of each inline function value, called only for images that lie within their value,
/// and a test of the class name of each object. A null test accepts them.
struct ValueCheckHooks {
    bool (*reference)(const ReferenceData* data, void* user_data);
    void* user_data;
    bool (*inline_code)(const CodeWord* image, int32_t words, void* user_data) = nullptr;
    bool (*class_name)(SymbolId id, void* user_data) = nullptr;
};

/// Nesting of list values that a check follows; deeper values are refused.
inline constexpr int kMaxCheckedNesting = 200;

/// True when a value of the kind, size (units) and extra word, whose data are the size units at
/// data, is sound: known kind bits, a complex value of whole pairs, an array header and its
/// elements within the data, list elements tiling the data exactly (each sound in turn), a
/// reference of four units that the hooks accept, (with an inline-code hook) an inline function
/// whose image lies within its data and passes the hook, and (with a class-name hook) objects
/// whose class the hook accepts.
bool value_is_sound(int32_t kind, int32_t size, int32_t extra, const uint64_t* data,
                    const ValueCheckHooks* hooks);

}  // namespace mervato
