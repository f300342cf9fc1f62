// The key states on X11, read from the X keyboard as Windows' GetKeyState
// reads the thread's own state.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// One connection per thread that asks for key states; kept for the thread's
// life (the housekeeping thread asks every 32 ms).
struct key_state_connection {
  Display* display = nullptr;
  bool tried = false;
  ~key_state_connection() {
    if (display) XCloseDisplay(display);
  }
};

bool key_held(Display* d, const char keys[32], KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

bool indicator_on(Display* d, const char* name) {
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  Bool state = False;
  if (!XkbGetNamedIndicator(d, atom, nullptr, &state, nullptr, nullptr)) return false;
  return state != False;
}

// ---- the state our window connection keeps ---------------------------------
//
// Once the program window is watched, the lock indicators and the held
// modifier keys are kept from events that connection reads anyway (the
// indicator notices of XKB, the raw key presses and releases of XInput 2),
// so that a question about them asks the server nothing: the system's own
// key state is the thread's, too. Before that, each question asks the
// server (start-up only).

enum held_key : unsigned {
  held_left_shift = 1u << 0,
  held_right_shift = 1u << 1,
  held_left_ctrl = 1u << 2,
  held_right_ctrl = 1u << 3,
  held_left_alt = 1u << 4,
  held_right_alt = 1u << 5,
  held_alt_gr = 1u << 6,
};

enum lock_bit : unsigned { lock_caps = 1u << 0, lock_num = 1u << 1, lock_scroll = 1u << 2 };

struct kept_state {
  std::atomic<bool> live{false};
  std::atomic<unsigned> locks{0};
  // Held keys by key code, so that two keys of one kind (both Shift keys)
  // count separately; read as the bits above.
  std::atomic<unsigned> held{0};
  // Main thread only.
  unsigned held_count[256] = {};
  unsigned key_kind[256] = {};
  int indicator_index[3] = {-1, -1, -1};  // caps, num, scroll
  int xkb_event_base = -1;
};
kept_state kept;

unsigned kind_of(KeySym sym) {
  switch (sym) {
    case XK_Shift_L: return held_left_shift;
    case XK_Shift_R: return held_right_shift;
    case XK_Control_L: return held_left_ctrl;
    case XK_Control_R: return held_right_ctrl;
    case XK_Alt_L:
    case XK_Meta_L: return held_left_alt;
    case XK_Alt_R:
    case XK_Meta_R: return held_right_alt;
    case XK_ISO_Level3_Shift: return held_alt_gr;
    default: return 0;
  }
}

// Which modifier key each key code is, from the first level of the first
// group: the key's own engraving.
void read_key_kinds(Display* d) {
  for (unsigned code = 0; code < 256; ++code)
    kept.key_kind[code] =
        code >= 8 ? kind_of(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0)) : 0;
}

void publish_held() {
  unsigned bits = 0;
  for (unsigned code = 0; code < 256; ++code)
    if (kept.held_count[code] != 0) bits |= kept.key_kind[code];
  kept.held.store(bits, std::memory_order_relaxed);
}

unsigned locks_from_indicators(unsigned state) {
  unsigned locks = 0;
  const unsigned bits[3] = {lock_caps, lock_num, lock_scroll};
  for (int i = 0; i < 3; ++i)
    if (kept.indicator_index[i] >= 0 && (state & (1u << kept.indicator_index[i])) != 0)
      locks |= bits[i];
  return locks;
}

int16_t kept_answer(int virtual_key) {
  const unsigned locks = kept.locks.load(std::memory_order_relaxed);
  const unsigned held = kept.held.load(std::memory_order_relaxed);
  auto toggled = [&](unsigned bit) -> int16_t { return (locks & bit) ? 1 : 0; };
  auto down = [&](unsigned bits) -> int16_t {
    return (held & bits) ? static_cast<int16_t>(0x8000) : 0;
  };
  switch (virtual_key) {
    case VK_CAPITAL: return toggled(lock_caps);
    case VK_NUMLOCK: return toggled(lock_num);
    case VK_SCROLL: return toggled(lock_scroll);
    case VK_LSHIFT: return down(held_left_shift);
    case VK_RSHIFT: return down(held_right_shift);
    // AltGr holds left Ctrl and right Alt together, as the key handlers
    // are told.
    case VK_LCONTROL: return down(held_left_ctrl | held_alt_gr);
    case VK_RCONTROL: return down(held_right_ctrl);
    case VK_LMENU: return down(held_left_alt);
    case VK_RMENU: return down(held_right_alt | held_alt_gr);
    case VK_SHIFT: return down(held_left_shift | held_right_shift);
    case VK_CONTROL: return down(held_left_ctrl | held_right_ctrl | held_alt_gr);
    case VK_MENU: return down(held_left_alt | held_right_alt | held_alt_gr);
    default: return 0;
  }
}

}  // namespace

void key_state_attach(Display* d) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &kept.xkb_event_base, &error, &major, &minor)) return;
  const char* names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
  for (int i = 0; i < 3; ++i) {
    Atom atom = XInternAtom(d, names[i], False);
    int index = -1;
    if (XkbGetNamedIndicator(d, atom, &index, nullptr, nullptr, nullptr))
      kept.indicator_index[i] = index;
  }
  XkbSelectEventDetails(d, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask,
                        XkbAllIndicatorsMask);
  // Selected before the state is read, so that no change falls in between.
  XSync(d, False);
  unsigned indicators = 0;
  XkbGetIndicatorState(d, XkbUseCoreKbd, &indicators);
  kept.locks.store(locks_from_indicators(indicators), std::memory_order_relaxed);
  read_key_kinds(d);
  // Keys held already, the program's start included.
  char keys[32] = {};
  XQueryKeymap(d, keys);
  for (unsigned code = 0; code < 256; ++code)
    kept.held_count[code] = (keys[code / 8] >> (code % 8)) & 1;
  publish_held();
  kept.live.store(true, std::memory_order_release);
}

void key_state_handle_event(Display* d, XEvent& e) {
  if (kept.xkb_event_base < 0 || e.type != kept.xkb_event_base) return;
  const auto& xkb = reinterpret_cast<const XkbEvent&>(e);
  if (xkb.any.xkb_type == XkbIndicatorStateNotify) {
    kept.locks.store(locks_from_indicators(xkb.indicators.state), std::memory_order_relaxed);
  } else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
    read_key_kinds(d);
    publish_held();
  }
}

void key_state_raw_key(unsigned keycode, bool down) {
  if (keycode >= 256) return;
  // Repeats come as presses only; a release ends the key, however often it
  // was pressed.
  kept.held_count[keycode] = down ? 1 : 0;
  publish_held();
}

int16_t GetKeyState(int virtual_key) {
  if (key_state_source()) return key_state_source()(virtual_key);
  if (kept.live.load(std::memory_order_acquire)) return kept_answer(virtual_key);
  thread_local key_state_connection connection;
  if (!connection.tried) {
    connection.tried = true;
    prepare_window_system();
    connection.display = XOpenDisplay(display_name());
  }
  Display* d = connection.display;
  if (d == nullptr) return 0;
  switch (virtual_key) {
    case VK_CAPITAL: return indicator_on(d, "Caps Lock") ? 1 : 0;
    case VK_NUMLOCK: return indicator_on(d, "Num Lock") ? 1 : 0;
    case VK_SCROLL: return indicator_on(d, "Scroll Lock") ? 1 : 0;
    default: break;
  }
  char keys[32];
  XQueryKeymap(d, keys);
  bool held = false;
  switch (virtual_key) {
    case VK_LSHIFT: held = key_held(d, keys, XK_Shift_L); break;
    case VK_RSHIFT: held = key_held(d, keys, XK_Shift_R); break;
    case VK_LCONTROL: held = key_held(d, keys, XK_Control_L); break;
    case VK_RCONTROL: held = key_held(d, keys, XK_Control_R); break;
    case VK_LMENU: held = key_held(d, keys, XK_Alt_L); break;
    case VK_RMENU:
      held = key_held(d, keys, XK_Alt_R) || key_held(d, keys, XK_ISO_Level3_Shift);
      break;
    case VK_SHIFT: held = key_held(d, keys, XK_Shift_L) || key_held(d, keys, XK_Shift_R); break;
    case VK_CONTROL:
      held = key_held(d, keys, XK_Control_L) || key_held(d, keys, XK_Control_R);
      break;
    case VK_MENU: held = key_held(d, keys, XK_Alt_L) || key_held(d, keys, XK_Alt_R); break;
    default: break;
  }
  return held ? static_cast<int16_t>(0x8000) : 0;
}

}  // namespace platform
