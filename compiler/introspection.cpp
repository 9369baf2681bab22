// Introspection built-ins.
#include "compiler/introspection.h"

#include <cstring>

namespace mervato {

int hasfeature(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* user) {
    char* name = nullptr;
    int length = 0;
    if (int e = get_string(ctx, 0, &name, &length)) return e;
    bool found = false;
    const char* line = static_cast<const char*>(user);
    while (line != nullptr && !found) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
        found = n == static_cast<size_t>(length) && (n == 0 || std::memcmp(line, name, n) == 0);
        line = end ? end + 1 : nullptr;
    }
    drop_below(ctx, 0, 1);
    return push_logical(ctx, found ? 1 : 0);
}

}  // namespace mervato
