// The Windows program is a window program without a console of its own:
// the terminal modes need a console program beside it, which is not built
// yet. Until then these answer that no terminal is there, so that the
// program opens its window as before.
#include <windows.h>

#include "platform/terminal_io.h"

namespace platform {

bool standard_streams_are_terminals() { return false; }
bool standard_input_is_terminal() { return false; }
bool window_system_available() { return true; }

bool terminal_begin(terminal_capabilities&, std::string& reason) {
  reason = "the terminal modes are not available in the Windows program yet";
  return false;
}
void terminal_end() {}
void terminal_write(std::string_view) {}
terminal_size terminal_get_size() { return terminal_size{}; }
uint8_t terminal_erase_character() { return 8; }
terminal_wait_result terminal_wait(int32_t timeout_ms) {
  Sleep(static_cast<DWORD>(timeout_ms > 0 ? timeout_ms : 0));
  terminal_wait_result result;
  result.input_closed = true;
  return result;
}
bool read_standard_input(int32_t, std::string& bytes) {
  bytes.clear();
  return false;
}

}  // namespace platform
