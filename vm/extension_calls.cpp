// Calls of extension rows by opcode: the position opcode - 347 counts every row of every
// installed table in list order, and the running TypeTag is the called row's while it runs.
#include "vm/vm.h"

namespace mervato {

int vm_call_extension_opcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout) {
    if (ctx->table_count == 0) return err::notSupported;
    const int32_t position = opcode - kFirstExtensionOpcode;
    int32_t table = 0;
    int32_t row_index = 0;
    if (!locate_extension_position(ctx, position, &table, &row_index)) return err::illegal;
    const ExtensionEntry* row = get_extension_entry(ctx, position);
    if (row == nullptr || row->handler == nullptr) return err::illegal;
    ctx->running_type_tag = extension_type_tag(table, row->type_index);
    return handler_as<BuiltinHandler>(*row)(ctx, nargin, nargout, entry_user_data(ctx, *row));
}

}  // namespace mervato
