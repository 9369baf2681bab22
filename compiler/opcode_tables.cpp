// Consistency check of the static opcode tables. The tables come with the compiler; until they
// exist there is nothing to check.
#include "compiler/compiler.h"

namespace mervato {

int check_opcode_tables() {
    return 0;
}

}  // namespace mervato
