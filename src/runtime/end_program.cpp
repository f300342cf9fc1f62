// The end statement: the closing prompt on the bottom row, a drain of the
// keys typed earlier, a wait for a new key, then the shutdown.
#include <cstring>

#include "calculator/statement_frame.h"
#include "console/fonts.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "display/frame_snapshot.h"
#include "input/input_statement.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "strings/rt_string.h"

std::atomic<int32_t> closing_prompt_waiting{0};

void end_program() {
  // No files are open in this program.
  if (no_window == 0) {
    set_destination(get_display());
    image_record& d = *destination_image;
    int32_t cell_height =
        d.font < static_cast<uint32_t>(font_table_size) ? font_height[d.font] : 16;
    int32_t rows = d.text ? d.height : d.height / (cell_height > 0 ? cell_height : 16);
    set_print_area(rows, rows, 1);
    print_text(empty_string, 1);
    print_text(string_from_literal("Press any key to continue"), 0);
    uint32_t mark = temporary_mark();
    for (;;) {
      rt_string* key = next_key_text();
      int32_t length = key->length;
      release_temporaries(mark, 0);
      if (length == 0) break;
      platform::Sleep(0);
    }
    auto_display.store(1, std::memory_order_relaxed);
    closing_prompt_waiting.store(1, std::memory_order_relaxed);
    for (;;) {
      platform::Sleep(100);
      if (stop_program.load(std::memory_order_relaxed)) park_program_thread();
      rt_string* key = next_key_text();
      int32_t length = key->length;
      release_temporaries(mark, 0);
      if (length != 0) break;
    }
  } else {
    // Console path: no console exists for this program; straight to the end.
  }
  exit_requested.store(1, std::memory_order_relaxed);
  park_program_thread();
}
