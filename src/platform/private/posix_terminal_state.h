// The POSIX terminal as the rest of the POSIX platform sees it.
#pragma once

namespace platform {

// Gives the terminal back if the full screen took it (end_process calls it,
// so that no way out leaves the terminal raw).
void terminal_end_if_begun();

}  // namespace platform
