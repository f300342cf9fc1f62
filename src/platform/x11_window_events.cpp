// The program window's input on X11.
//
// The window library reads its own connection and would hand keys over as
// X11 spells them (Ctrl+Return as 13, no Pause or Break at all), and from a
// second connection key order would be lost. So the window's input is taken
// over: right after the window is created, a connection of ours selects the
// keys, buttons, motion and focus of the window and the window library's
// connection gives them up. Events that reached the window library before
// the takeover are taken from its queue, so nothing pressed in the first
// moments is lost. Our connection is read on the main thread inside the
// event loop, one event at a time in server order, and each event goes to
// the sink: keys translated as Windows delivers them, input
// dropped while a message box owns the window, raw motion and dropped files
// from their own sources.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_key_translation.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

constexpr long input_masks = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                             PointerMotionMask | ButtonMotionMask | Button1MotionMask |
                             Button2MotionMask | Button3MotionMask | Button4MotionMask |
                             Button5MotionMask;

struct window_watch {
  Display* library = nullptr;  // the window library's connection
  Display* own = nullptr;      // ours
  Window window = 0;
  window_event_sink sink;
  unsigned num_lock_mask = Mod2Mask;
  unsigned level3_mask = Mod5Mask;  // AltGr
  int xkb_event_base = -1;
  // The accent of a dead key typed last, waiting for the next key.
  dead_key_state dead;
  bool focused = false;
  int xi_opcode = -1;
  drop_target* drop = nullptr;
  // What each key code reported when it went down, so that its release
  // reports the same Pause or Break even when Ctrl went up in between.
  int32_t held_pause_break[256] = {};
  std::atomic<bool> detached{false};
};

window_watch watch;
std::atomic<unsigned long> watched_window{0};
std::string display_in_use;

// The modifiers as Windows reports them: AltGr holds Ctrl and
// Alt there.
unsigned modifiers_of(unsigned state) {
  unsigned alt_gr = (state & watch.level3_mask) ? key_ctrl | key_alt : 0u;
  return ((state & ShiftMask) ? key_shift : 0u) | ((state & ControlMask) ? key_ctrl : 0u) |
         ((state & Mod1Mask) ? key_alt : 0u) | alt_gr;
}

// The modifier bits that Num Lock and AltGr set, from the keymap in force.
void read_modifier_masks(Display* d) {
  unsigned mask = XkbKeysymToModifiers(d, XK_Num_Lock);
  if (mask != 0) watch.num_lock_mask = mask;
  mask = XkbKeysymToModifiers(d, XK_ISO_Level3_Shift);
  if (mask != 0) watch.level3_mask = mask;
}

bool is_input_event(int type) {
  return type == KeyPress || type == KeyRelease || type == ButtonPress || type == ButtonRelease ||
         type == MotionNotify;
}

Time event_time(const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease: return e.xkey.time;
    case ButtonPress:
    case ButtonRelease: return e.xbutton.time;
    case MotionNotify: return e.xmotion.time;
    default: return CurrentTime;
  }
}

void deliver(const key_delivery& d, unsigned keycode, bool down, unsigned modifiers) {
  int glut_modifiers = static_cast<int>(modifiers);  // the same bits as GLUT_ACTIVE_*
  const window_event_sink& s = watch.sink;
  switch (d.kind) {
    case key_delivery_kind::character:
      if (s.character) s.character(static_cast<unsigned char>(d.value), down, glut_modifiers);
      break;
    case key_delivery_kind::special:
      if (s.special) s.special(d.value, down, glut_modifiers);
      break;
    case key_delivery_kind::pause_break: {
      int32_t code = d.value;
      if (down) {
        watch.held_pause_break[keycode] = code;
      } else {
        if (watch.held_pause_break[keycode] != 0) code = watch.held_pause_break[keycode];
        watch.held_pause_break[keycode] = 0;
      }
      if (s.pause_break) s.pause_break(code, down, glut_modifiers);
      break;
    }
    case key_delivery_kind::none: break;
  }
}

KeySym symbol_at(Display* d, unsigned keycode, unsigned state) {
  KeySym symbol = NoSymbol;
  unsigned consumed = 0;
  XkbLookupKeySym(d, static_cast<KeyCode>(keycode), state, &consumed, &symbol);
  return symbol;
}

void deliver_key(XKeyEvent& k) {
  bool down = k.type == KeyPress;
  unsigned keycode = k.keycode & 0xFF;
  unsigned modifiers = modifiers_of(k.state);
  // The layout group that the user has switched to travels with the event.
  unsigned group = XkbBuildCoreState(0, XkbGroupForCoreState(k.state));
  // The keysym with Shift, Caps Lock and Num Lock applied and Ctrl, Alt
  // and AltGr left out: the character translation decides about those.
  unsigned keep = ShiftMask | LockMask | watch.num_lock_mask;
  key_input key;
  key.symbol = symbol_at(k.display, keycode, (k.state & keep) | group);
  KeySym third =
      symbol_at(k.display, keycode, (k.state & keep & ~ShiftMask) | group | watch.level3_mask);
  key.base_symbol = symbol_at(k.display, keycode, group);
  key.shifted_symbol = symbol_at(k.display, keycode, group | ShiftMask);
  KeySym unshifted = symbol_at(k.display, keycode, (k.state & keep & ~ShiftMask) | group);
  // A key whose type has no third level gives the same keysym again.
  key.level3_symbol = third != unshifted ? third : 0;
  key.modifiers = modifiers;
  key.caps_lock = (k.state & LockMask) != 0;
  key.group = XkbGroupForCoreState(k.state);
  key.down = down;
  key_deliveries deliveries = translate_key_event(key, watch.dead);
  for (int i = 0; i < deliveries.count; ++i) deliver(deliveries.items[i], keycode, down, modifiers);
}

void deliver_button(const XButtonEvent& b) {
  const window_event_sink& s = watch.sink;
  unsigned button = b.button;
  bool down = b.type == ButtonPress;
  if (button >= 4 && button <= 7) {
    // Wheel steps arrive as presses of buttons 4 to 7; one step each.
    if (down && s.wheel)
      s.wheel(button <= 5 ? 0 : 1, (button == 4 || button == 6) ? 1 : -1, b.x, b.y);
    return;
  }
  // X buttons 1, 2, 3 are left, middle, right: the window library's 0, 1, 2.
  if (button >= 1 && button <= 3 && s.button)
    s.button(static_cast<int>(button) - 1, down ? 0 : 1, b.x, b.y);
}

void handle_event(XEvent& e) {
  if (e.type == GenericEvent) {
    int32_t dx = 0, dy = 0;
    // Raw movement counts while the window has the focus, as raw input
    // reaches only the window in front.
    if (watch.xi_opcode >= 0 && raw_motion_read(watch.own, watch.xi_opcode, e, dx, dy) &&
        watch.focused && !owner_input_blocked(CurrentTime) && watch.sink.raw_motion &&
        (dx != 0 || dy != 0))
      watch.sink.raw_motion(dx, dy);
    return;
  }
  if (watch.drop != nullptr) {
    std::vector<std::string> paths;
    // A disabled window takes no drop.
    bool accepting = !owner_input_blocked(CurrentTime);
    if (drop_target_handle(watch.drop, e, accepting, paths)) {
      if (!paths.empty() && watch.sink.files_dropped) watch.sink.files_dropped(paths);
      return;
    }
  }
  if (clipboard_handle_event(e)) return;
  // Another layout or keymap: followed from the next key on.
  if (e.type == MappingNotify) {
    // An accent waiting from the old keymap combines with nothing new.
    watch.dead = dead_key_state{};
    XRefreshKeyboardMapping(&e.xmapping);
    read_modifier_masks(watch.own);
    return;
  }
  if (watch.xkb_event_base >= 0 && e.type == watch.xkb_event_base) {
    auto& xkb = reinterpret_cast<XkbEvent&>(e);
    // A new keyboard marks the library's keymap for reloading by itself.
    if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
    if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
      watch.dead = dead_key_state{};
    // Lock indicators, and which keys are the modifiers in a new keymap.
    key_state_handle_event(watch.own, e);
    read_modifier_masks(watch.own);
    return;
  }
  if (e.xany.window != watch.window) return;
  if (is_input_event(e.type) && owner_input_blocked(event_time(e))) return;
  if (is_input_event(e.type)) clipboard_note_input_time(event_time(e));
  switch (e.type) {
    case KeyPress:
    case KeyRelease: deliver_key(e.xkey); break;
    case ButtonPress:
    case ButtonRelease: deliver_button(e.xbutton); break;
    case MotionNotify:
      if (watch.sink.motion) watch.sink.motion(e.xmotion.x, e.xmotion.y);
      break;
    case FocusIn: watch.focused = true; break;
    case FocusOut:
      watch.focused = false;
      // What is typed after a visit to another window starts afresh.
      watch.dead = dead_key_state{};
      break;
    case Expose:
      if (e.xexpose.count == 0 && watch.sink.exposed) watch.sink.exposed();
      break;
    default: break;
  }
}

// ---- the takeover ------------------------------------------------------------

struct event_key {
  int type;
  Time time;
  unsigned detail;
};

Bool take_window_input(Display*, XEvent* e, XPointer arg) {
  Window w = *reinterpret_cast<Window*>(arg);
  return is_input_event(e->type) && e->xany.window == w ? True : False;
}

struct queue_scan {
  Window window;
  std::vector<event_key>* keys;
};

unsigned detail_of(const XEvent& e) {
  if (e.type == KeyPress || e.type == KeyRelease) return e.xkey.keycode;
  if (e.type == ButtonPress || e.type == ButtonRelease) return e.xbutton.button;
  return 0;
}

// Looks at our queue without taking anything from it.
Bool note_queued_input(Display*, XEvent* e, XPointer arg) {
  auto* scan = reinterpret_cast<queue_scan*>(arg);
  if (is_input_event(e->type) && e->xany.window == scan->window)
    scan->keys->push_back({e->type, event_time(*e), detail_of(*e)});
  return False;
}

void take_over_input() {
  Display* lib = watch.library;
  Display* own = watch.own;
  Window w = watch.window;
  // Keys and motion first: from here on both connections see them.
  XSelectInput(own, w,
               KeyPressMask | KeyReleaseMask | PointerMotionMask | FocusChangeMask | ExposureMask);
  XSync(own, False);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(lib, w, &attributes))
    XSelectInput(lib, w, attributes.your_event_mask & ~input_masks);
  // The window library may also take the pointer through XInput 2, which
  // would keep the core button and motion events from us.
  int xi_opcode = 0, xi_event = 0, xi_error = 0;
  if (XQueryExtension(lib, "XInputExtension", &xi_opcode, &xi_event, &xi_error)) {
    unsigned char nothing[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask masks[2];
    masks[0] = {XIAllDevices, static_cast<int>(sizeof nothing), nothing};
    masks[1] = {XIAllMasterDevices, static_cast<int>(sizeof nothing), nothing};
    XISelectEvents(lib, w, masks, 2);
  }
  XSync(lib, False);
  // Only one client may select button presses: ours now that it is free.
  XSelectInput(own, w,
               KeyPressMask | KeyReleaseMask | PointerMotionMask | FocusChangeMask | ExposureMask |
                   ButtonPressMask | ButtonReleaseMask);
  XSync(own, False);

  // What reached the window library before the takeover, less what both saw.
  std::vector<XEvent> early;
  XEvent e;
  while (XCheckIfEvent(lib, &e, take_window_input, reinterpret_cast<XPointer>(&w)))
    early.push_back(e);
  std::vector<event_key> ours;
  queue_scan scan{w, &ours};
  XCheckIfEvent(own, &e, note_queued_input, reinterpret_cast<XPointer>(&scan));
  for (XEvent& event : early) {
    event_key k{event.type, event_time(event), detail_of(event)};
    bool seen_by_both = false;
    for (const event_key& o : ours)
      if (o.type == k.type && o.time == k.time && o.detail == k.detail) seen_by_both = true;
    if (seen_by_both) continue;
    // Handed over as ours, so that the key tables read the right connection.
    event.xany.display = own;
    handle_event(event);
  }

  Window focus = 0;
  int revert = 0;
  XGetInputFocus(own, &focus, &revert);
  watch.focused = focus == w;
}

// ---- a lost display ------------------------------------------------------------

std::atomic<int> display_lost{0};

int on_display_lost(Display* d) {
  if (display_lost.exchange(1) == 0) {
    const char* name = d != nullptr ? DisplayString(d) : nullptr;
    std::fprintf(stderr, "%s: lost the connection to X display %s\n", program_invocation_short_name,
                 name != nullptr && *name ? name : display_in_use.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // Another thread is already ending the process.
  for (;;) pause();
}

}  // namespace

void install_display_loss_handler() {
  XSetIOErrorHandler(on_display_lost);
  // A write to a server that went away must not end the process by a
  // signal before the handler above has spoken.
  std::signal(SIGPIPE, SIG_IGN);
}

Window program_window() { return watched_window.load(std::memory_order_relaxed); }

void note_display_argument(int argc, char** argv) {
  // Published once, before any other thread runs: the worker threads open
  // their connections with it at any time. The window library opens the
  // same display: its "-display" option, else $DISPLAY.
  if (display_name() != nullptr) return;
  const char* chosen = std::getenv("DISPLAY");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-display") == 0) chosen = argv[i + 1];
  if (chosen == nullptr) return;
  display_in_use = chosen;
  display_name() = display_in_use.c_str();
}

native_window current_window() { return static_cast<native_window>(glXGetCurrentDrawable()); }

void attach_program_window(native_window window, const window_event_sink& sink) {
  prepare_window_system();
  install_display_loss_handler();
  watch.library = glXGetCurrentDisplay();
  watch.window = static_cast<Window>(window);
  watch.sink = sink;
  if (watch.library == nullptr || window == 0) return;
  // Our connection goes to the display that the window is on. The name the
  // other threads use was published before they started and stays as it is.
  watch.own = XOpenDisplay(DisplayString(watch.library));
  if (watch.own == nullptr) return;
  set_window_identity(watch.own, watch.window);
  // Held keys repeat as presses only, as the system's own key messages do.
  XkbSetDetectableAutoRepeat(watch.own, True, nullptr);
  read_modifier_masks(watch.own);
  int xkb_opcode = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(watch.own, &xkb_opcode, &watch.xkb_event_base, &xkb_error, &major, &minor))
    XkbSelectEvents(watch.own, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  int opcode = -1;
  if (raw_motion_select(watch.own, opcode)) watch.xi_opcode = opcode;
  // Key states from here on come from this connection's events.
  key_state_attach(watch.own);
  watch.drop = drop_target_attach(watch.own, watch.window);
  clipboard_attach(watch.own);
  watched_window.store(window, std::memory_order_relaxed);
  take_over_input();
}

void detach_program_window() {
  watch.detached.store(true, std::memory_order_relaxed);
  watched_window.store(0, std::memory_order_relaxed);
}

// X11 has no system caret; what follows the cursor there reads the page.
void set_input_point(int32_t, int32_t, int32_t, int32_t) {}

// ---- what the window loop asks of the input ---------------------------------

Display* watched_library_connection() { return watch.library; }
Display* watched_own_connection() { return watch.own; }
bool window_input_detached() { return watch.detached.load(std::memory_order_relaxed); }
void handle_window_event(XEvent& e) { handle_event(e); }

}  // namespace platform
