// Embedded files of the application: the process-wide table of open embedded-file streams.
#pragma once

namespace mervato {

/// Marks every slot of the table free.
void embedded_files_reset();

}  // namespace mervato
