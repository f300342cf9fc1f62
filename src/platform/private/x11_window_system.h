// Pieces of the X11 platform that its files share: the owner window's input
// block while a message box is open, the drop target, raw mouse motion,
// and the handling of a lost display.
#pragma once
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// ---- the owner's input block ---------------------------------------------
// A box owned by the program window disables that window from the moment
// it is asked for until it has closed, as a disabled owner drops what is
// typed or clicked there: every input event of the program window read in
// that time is dropped. Times are X server times (milliseconds); an event
// whose time lies from the box's opening to its closing is dropped too when
// it is read only after the box closed. CurrentTime stands for now.
void owner_block_begin();
// The server time at which the block began, once the box has read it.
void owner_block_opened_at(Time opened);
void owner_block_end(Time closed);
bool owner_input_blocked(Time event_time);
// The program window (0 before the window exists or after it is gone).
Window program_window();

// One pass of the window loop for a box shown on the loop's own thread: the
// window's events and the window library's, due timers, then a wait until
// one of them or the box's connection (box_fd) has something. False, doing
// nothing, on any other thread or while no loop runs.
bool window_loop_pass(int box_fd);

// Current X server time, by a property change on a window of ours that
// selects PropertyChangeMask (waits for the PropertyNotify).
Time server_time(Display* d, Window w);

// ---- drop target (XDND) ----------------------------------------------------
struct drop_target;
// Announces the program window as a drop target (XdndAware) and routes the
// protocol to a window of our own connection (XdndProxy), since messages
// sent to the program window would reach only the window library's
// connection.
drop_target* drop_target_attach(Display* d, Window program_window);
// Handles one event of our connection. Returns true when it belonged to
// the protocol; paths holds the local paths once a drop has completed.
// While accepting is false, drops are refused (XdndStatus without accept).
bool drop_target_handle(drop_target* target, XEvent& event, bool accepting,
                        std::vector<std::string>& paths);
void drop_target_detach(drop_target* target);

// Latin-1 text (the X STRING type) as UTF-8.
std::string latin1_to_utf8(const std::string& latin1);

// ---- the connection before the window ------------------------------------------
// One connection, opened on first use, answers what is asked of the server
// before the window exists: whether the display opens, the start-up key
// states, the desktop's scale. Held for one exchange at a time (any
// thread); display is null when the display does not open.
struct early_connection {
  early_connection();
  early_connection(const early_connection&) = delete;
  early_connection& operator=(const early_connection&) = delete;
  std::unique_lock<std::mutex> lock;
  Display* display = nullptr;
};
// Closed once the window's own connection keeps the key states; a later
// question opens it again.
void early_connection_close();

// ---- key states ------------------------------------------------------------
// Lock indicators and held modifier keys kept current from the events of
// the window's connection (main thread), for GetKeyState on any thread.
// Reads the state once and selects the indicator notices.
void key_state_attach(Display* own);
// Notes an XKB event of that connection (the key translation reads the
// keymap notices too).
void key_state_handle_event(Display* own, XEvent& event);
// A raw key press or release anywhere on the display.
void key_state_raw_key(unsigned keycode, bool down);

// ---- raw mouse motion (XInput2) ---------------------------------------------
// Selects raw motion on the root window of our connection; false when the
// server has no XInput 2.
bool raw_motion_select(Display* d, int& xi_opcode);
// True when the event is raw motion; dx, dy are its relative movement.
bool raw_motion_read(Display* d, int xi_opcode, XEvent& event, int32_t& dx, int32_t& dy);

// ---- bounded transfers --------------------------------------------------------
// A selection another client puts into a property of a window of ours
// (which selects PropertyChangeMask): at most limit bytes are kept, read
// in pieces; a whole property beyond them is not read but deleted, and
// pieces of an INCR transfer beyond them are deleted unread until the
// owner's empty last piece, so that the owner sees its transfer end. An
// owner that keeps sending is left after transfer_drain_ms or
// transfer_drain_bytes. Each step is one event's work on the main thread.
constexpr int transfer_drain_ms = 5000;
constexpr size_t transfer_drain_bytes = size_t{256} << 20;

struct incoming_transfer {
  Display* d = nullptr;
  Window window = 0;
  Atom property = None;
  size_t limit = 0;
  std::string data;     // the bytes kept, at most limit
  Atom type = None;     // of the data
  bool over = false;    // more came than limit
  bool broken = false;  // not 8-bit text, or nothing where the owner pointed
  bool pieces = false;  // an INCR transfer is under way
  bool ended = false;   // nothing more comes, or we no longer take part
  size_t drained = 0;   // bytes offered beyond the limit
  long started_ms = 0;
};
// Milliseconds of a monotonic clock, as started_ms counts them.
long transfer_clock_ms();
// Starts reading the property that the owner's SelectionNotify names.
void transfer_begin(incoming_transfer& t, Display* d, Window w, Atom property, size_t limit);
// A PropertyNotify of our connection: true when it was a piece of t.
bool transfer_piece(incoming_transfer& t, const XPropertyEvent& event);
// The server calls a transfer makes: Xlib's own, or a test's stand-ins
// (the data handed out must be freeable with XFree).
struct transfer_calls {
  decltype(&XGetWindowProperty) get_property;
  decltype(&XDeleteProperty) delete_property;
  decltype(&XFlush) flush;
  decltype(&XInternAtom) intern_atom;
};
// Replaces the calls (nullptr: Xlib's again).
void use_transfer_calls(const transfer_calls* calls);

// ---- the clipboard -----------------------------------------------------------
// Makes the window of our connection that owns and asks for the selections.
void clipboard_attach(Display* own);
// The server time of the newest input event of the program window: the
// time the selections are taken and asked for with.
void clipboard_note_input_time(Time time);
// Handles one event of our connection; true when it was the clipboard's.
bool clipboard_handle_event(XEvent& event);

// ---- output -----------------------------------------------------------------
// Sends what Xlib holds back for the connection, only if it holds anything:
// a flush also tries to read, which a loop about to wait does anyway.
void flush_if_buffered(Display* d);

// ---- the window's input, as the window loop reads it ------------------------------
// The window library's connection and ours (null before the window exists).
Display* watched_library_connection();
Display* watched_own_connection();
// The window is gone: nothing more is read for it.
bool window_input_detached();
// One event of our connection, handled in server order.
void handle_window_event(XEvent& e);

// ---- a lost display ----------------------------------------------------------
// Our I/O error handler: the first connection to fail ends the process
// with one line on standard error naming the display, status 1.
void install_display_loss_handler();

}  // namespace platform

namespace platform {

// ---- the window's identity ---------------------------------------------------
// Names the program window for window managers and taskbars: its class
// (zukunftswert / Zukunftswert, as the desktop entry's StartupWMClass), the
// process id, the built-in icon, and a fixed 640 x 400 size (minimum and
// maximum alike). The title is left alone. Flushes d.
void set_window_identity(Display* d, Window w);

}  // namespace platform
