// The compiler's public interface: VRK source text to CodeImage bytecode, and the static
// opcode, built-in, operator and keyword tables.
#pragma once

namespace mervato {

/// Checks that the opcode and built-in tables are consistent; run when an engine context is
/// created. Returns 0 when they are.
int check_opcode_tables();

}  // namespace mervato
