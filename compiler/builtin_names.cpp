// Names of opcodes and the enumeration of callable names: the core table first, then the rows
// of the installed extension tables in list order. Every name handed out is a pointer into a
// static table; opcode_name copies into a caller's 32-byte buffer and zeroes the rest.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/opcode_definitions.h"

namespace mervato {

namespace {

constexpr const char* kCoreSection = "VRK";

// The name of the first core row with this opcode (its definition's name), or null.
const char* core_name_of(int32_t opcode) {
    const char* name = kOpcodeDefinitions[static_cast<size_t>(opcode)].name;
    return name[0] != '\0' ? name : nullptr;
}

// The text of the first operator whose function has this name, or null.
const char* operator_text_of(const char* name) {
    for (const OperatorEntry& row : operator_table()) {
        if (row.text[0] == '\0') break;
        // Operator names end within their 12 bytes, so a longer name never compares equal.
        if (std::strncmp(row.name, name, sizeof row.name) == 0) return row.text;
    }
    return nullptr;
}

// The name of the extension row at a position across the installed tables, or null.
const char* extension_row_name(const EngineContext* ctx, int32_t position) {
    if (ctx == nullptr) return nullptr;
    const ExtensionEntry* row = get_extension_entry(ctx, position);
    return row != nullptr ? row->name : nullptr;
}

bool starts_callable_name(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The n-th extension row whose name starts with a letter or "_", in list order, with the
// section of the nearest header before it in its own table.
const char* extension_name_by_index(const EngineContext* ctx, int32_t n, const char** out_section,
                                    int32_t* out_safe) {
    if (ctx == nullptr) return nullptr;
    for (int32_t t = 0; t < ctx->table_count; ++t) {
        const ExtensionTableRef& ref = ctx->table_refs[t];
        const ExtensionEntry* header = nullptr;
        for (int32_t r = 0; r < ref.count; ++r) {
            const ExtensionEntry& row = ref.entries[r];
            if (is_section_header(row)) {
                header = &row;
                continue;
            }
            if (!starts_callable_name(row.name[0])) continue;
            if (n > 0) {
                --n;
                continue;
            }
            if (out_section) *out_section = header ? header->name + 1 : kCoreSection;
            if (out_safe) *out_safe = header && header->name[0] == kSafeSectionPrefix ? 1 : 0;
            return row.name;
        }
    }
    return nullptr;
}

}  // namespace

void opcode_name(const EngineContext* ctx, int32_t opcode, bool symbolic, char* out_name) {
    const char* name = nullptr;
    size_t limit = kOpcodeNameBytes;
    if (opcode >= 0 && opcode < kOpcodeCount) {
        name = core_name_of(opcode);
        limit = kCoreNameBytes;
    } else if (opcode >= kFirstExtensionOpcode) {
        name = extension_row_name(ctx, opcode - kFirstExtensionOpcode);
    }
    if (name != nullptr && symbolic) {
        if (const char* text = operator_text_of(name)) {
            name = text;
            limit = sizeof OperatorEntry::text;
        }
    }
    std::memset(out_name, 0, kOpcodeNameBytes);
    if (name != nullptr) std::memcpy(out_name, name, strnlen(name, limit));
}

const char* builtin_name_by_index(const EngineContext* ctx, int32_t index, const char** out_section,
                                  int32_t* out_safe) {
    if (index < 0) return nullptr;
    if (index < kCoreBuiltinCount) {
        if (out_section) *out_section = kCoreSection;
        if (out_safe) *out_safe = 1;
        return core_builtin_table()[index].name;
    }
    return extension_name_by_index(ctx, index - kCoreBuiltinCount, out_section, out_safe);
}

}  // namespace mervato
