// The embedded-file streams do not exist yet: with no slot there is nothing to free.
#include "mv/embedded_files.h"

namespace mervato {

void embedded_files_reset() {}

}  // namespace mervato
