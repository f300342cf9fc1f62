// Start-up, in the order the rest of the runtime relies on: tables and
// stores, the program's folder as current directory, the command line, the
// clock (where in the day it started), the lock keys, the start-up screen, the
// devices, the three worker threads, then the window and its event loop.
#include "runtime/startup.h"

#include "platform/window_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calculator/calculator.h"
#include "calculator/statement_frame.h"
#include "console/fonts.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "display/frame_ring.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"
#include "display/selection.h"
#include "display/window_callbacks.h"
#include "display/zoom.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "keyboard/paste.h"
#include "platform/platform.h"
#include "platform/terminal_io.h"
#include "runtime/threads.h"
#include "strings/rt_string.h"
#include "terminal/terminal_front_end.h"

rt_string* command_line = nullptr;
int32_t argument_count = 0;
char** argument_values = nullptr;
int32_t clock_base_ms = 0;
int32_t midnight_offset_ms = 0;
int32_t no_window = 0;
std::atomic<int32_t> window_ready{0};
std::atomic<int32_t> housekeeping_started{0};
const char* window_title = nullptr;
std::atomic<int32_t> window_created{0};
int32_t framebuffer_objects = 0;
device_entry device_table[device_table_capacity + 1];
int32_t device_count = 0;

std::string program_folder(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '\\' || c == '/') return path.substr(0, i);
    if (c == ':') return path.substr(0, i + 1);
  }
  return path;
}

std::string join_arguments(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

int32_t midnight_offset_from(int hour, int minute, int second, int millisecond) {
  return (hour * 3600 + minute * 60 + second) * 1000 + millisecond;
}

clock_sources system_clock_sources() {
  return {platform::clock_ms, platform::wall_clock, platform::local_time};
}

clock_alignment align_clock_with(const clock_sources& sources) {
  // The tick counter is clock() - clock_base_ms + midnight_offset_ms, so the
  // two must describe one moment. Reading the calendar between two clock
  // readings that agree puts that moment inside the clock's millisecond;
  // a thread pre-empted in between simply reads again.
  platform::wall_clock_reading wall;
  bool have_wall = false;
  int32_t base = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    base = sources.clock_ms();
    have_wall = sources.wall_clock(wall);
    if (sources.clock_ms() == base) break;
  }
  // Without a calendar the counter starts from the local time of second 0.
  if (!have_wall) wall = {};
  clock_alignment aligned;
  aligned.clock_base_ms = base;
  std::tm local{};
  if (sources.local_time(wall.second, local))
    aligned.midnight_offset_ms =
        midnight_offset_from(local.tm_hour, local.tm_min, local.tm_sec, wall.millisecond);
  return aligned;
}

namespace {

void initialise_device(device_entry& d, int32_t type, const char* descriptor, int32_t buttons,
                       int32_t axes, int32_t wheels, const char* name) {
  d.in_use = 1;
  d.second_flag = 1;
  d.type = type;
  d.descriptor = descriptor;
  d.button_count = buttons;
  d.axis_count = axes;
  d.wheel_count = wheels;
  d.record_size = ((4 * wheels + 4 * axes + buttons + 15) / 8) * 8;
  d.history_capacity = 2;
  d.records_stored = 2;
  std::free(d.history);
  d.history = static_cast<uint8_t*>(std::calloc(2, static_cast<size_t>(d.record_size)));
  if (d.history == nullptr) raise_error(257);
  d.name = name;
}

void make_command_line(int argc, char** argv) {
  std::string joined = join_arguments(argc, argv);
  // Permanent: owned by start-up for the whole run.
  command_line = string_new(static_cast<uint32_t>(joined.size()), 0);
  if (!joined.empty()) std::memcpy(command_line->chars, joined.data(), joined.size());
  command_line->length = static_cast<int32_t>(joined.size());
  argument_count = argc;
  argument_values = argv;
}

void program_thread() { calculator_main(); }

}  // namespace

void startup_tables(int argc, char** argv) {
  renderer_cache_startup();  // 1
  frame_ring_startup();
  frame_snapshot_startup();
  renderer_lists_startup();  // 2
  mouse_queue_startup();
  selection_startup();
  paste_startup();
  event_tables_startup();         // 3
  font_tables_startup();          // 4
  image_table_startup();          // 5
  string_store_startup();         // 6
  conventional_memory_startup();  // 7
  low_memory_startup();
  permanent_strings_startup();                                          // 8
  std::string folder = program_folder(platform::GetModuleFileNameA());  // 9
  // A folder that cannot be entered leaves the current directory.
  if (!folder.empty()) platform::change_directory(folder);
  make_command_line(argc, argv);                                             // 10
  const clock_alignment aligned = align_clock_with(system_clock_sources());  // 11
  clock_base_ms = aligned.clock_base_ms;
  midnight_offset_ms = aligned.midnight_offset_ms;
  keyboard_startup();  // 12
  key_hit_ring_startup();
  record_startup_key_states();
  keyboard_buffer_startup();  // 13
  palette_tables_startup();   // 14
  glyph_tables_startup();
  screen_set(0, 0, 0, 1);  // 15
  initial_screen_untouched = 1;
  constant_images_startup();                                                           // 16
  initialise_device(device_table[1], 2, "[KEYBOARD][BUTTON]", 512, 0, 0, "Keyboard");  // 17
  initialise_device(device_table[2], 3, "[MOUSE][BUTTON][AXIS][WHEEL]", 3, 2, 3, "Mouse");
  device_count = 2;
}

void startup_threads() {
  platform::begin_thread(program_thread);  // 18
  platform::begin_thread(timer_thread);
  housekeeping_started.store(1, std::memory_order_relaxed);
  platform::begin_thread(housekeeping_thread);
}

int startup_window(int argc, char** argv) {
  if (no_window == 0) window_ready.store(1, std::memory_order_relaxed);  // 19
  while (window_ready.load(std::memory_order_relaxed) == 0) platform::Sleep(100);
  glutInit(&argc, argv);  // 20
  // Double-buffered with a depth buffer, without multisampling: every
  // rectangle drawn covers whole pixels, so a pixel's samples could only
  // resolve to what the pixel shows anyway, while a software GL driver
  // compiles the shaders that resolve them when the window is made and at
  // the first swap: more than 100 ms before the first frame is seen.
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
  // The zoom is the desktop's and the user's: known before the window
  // exists, so that it opens at its size.
  const int32_t zoom = window_zoom_startup();
  glutInitWindowSize(640 * zoom, 400 * zoom);
  // The window is closed through the shutdown handshake, not by freeglut.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  if (glutGet(static_cast<GLenum>(400)) == 0) platform::end_process(1);  // 21
  glutCreateWindow(window_title ? window_title : "Untitled");            // 22
  window_handle.store(platform::current_window(), std::memory_order_relaxed);
  window_created.store(1, std::memory_order_relaxed);
  GLenum glew_result = glewInit();  // 23
  if (glew_result != GLEW_OK) alert(reinterpret_cast<const char*>(glewGetErrorString(glew_result)));
  if (glewIsSupported("GL_EXT_framebuffer_object")) framebuffer_objects = 1;  // 24
  register_window_callbacks();                                                // 25
  platform::run_window_loop();                                                // 26
  // The loop returns only after the window was closed; the housekeeping
  // thread ends the process once the program thread has parked.
  if (close_requested.load(std::memory_order_relaxed) != 0)
    for (;;) platform::Sleep(16);
  return 0;
}

front_end_request take_front_end_options(int& argc, char** argv) {
  front_end_request request;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--terminal") == 0) {
      request.terminal_option = true;
    } else if (std::strcmp(argv[i], "--lines") == 0) {
      request.lines_option = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  return request;
}

front_end choose_front_end(const front_end_request& request, bool display_opens,
                           bool streams_are_terminals, const char* term) {
  if (request.lines_option) return front_end::lines;
  if (request.terminal_option) return front_end::terminal;
  if (display_opens) return front_end::window;
  bool dumb = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
  if (streams_are_terminals && !dumb) return front_end::terminal;
  return front_end::lines;
}

int run_program(int argc, char** argv) {
  platform::keep_freed_memory();
  platform::prepare_window_system();
  platform::note_display_argument(argc, argv);
  front_end_request request = take_front_end_options(argc, argv);
  bool asked = request.terminal_option || request.lines_option;
  front_end chosen =
      choose_front_end(request, !asked && platform::window_system_available(),
                       platform::standard_streams_are_terminals(), platform::terminal_name());
  if (chosen == front_end::terminal) {
    std::string reason;
    if (!terminal_front_end_begin(reason)) {
      // A terminal that cannot show the page still serves the lines.
      std::fprintf(stderr, "%s: %s; using --lines\n", error_dialog_program_name(argv[0]).c_str(),
                   reason.c_str());
      chosen = front_end::lines;
    }
  }
  if (chosen == front_end::lines) line_front_end_begin();
  startup_tables(argc, argv);
  startup_threads();
  if (chosen == front_end::terminal) run_terminal_front_end();
  if (chosen == front_end::lines) run_line_front_end();
  return startup_window(argc, argv);
}
