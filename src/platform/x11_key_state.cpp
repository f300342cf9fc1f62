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

// ---- before the window ------------------------------------------------------
//
// The server is asked, over the start-up connection: one reading of the
// lock indicators and of the keys held answers every key of a question, in
// a few round trips however many keys are asked.

struct keyboard_reading {
  bool caps = false, num = false, scroll = false;
  char keys[32] = {};
  Display* d = nullptr;
};

bool key_held(const keyboard_reading& r, KeySym sym) {
  KeyCode code = XKeysymToKeycode(r.d, sym);
  return code != 0 && (r.keys[code / 8] & (1 << (code % 8))) != 0;
}

// The named lock indicators' states: an indicator that no name or no
// indicator of the keyboard matches is off.
void read_indicators(keyboard_reading& r) {
  char caps[] = "Caps Lock", num[] = "Num Lock", scroll[] = "Scroll Lock";
  char* names[3] = {caps, num, scroll};
  Atom atoms[3] = {None, None, None};
  // Only names the server knows already; unknown ones return None.
  XInternAtoms(r.d, names, 3, True, atoms);
  if (atoms[0] == None && atoms[1] == None && atoms[2] == None) return;
  XkbDescPtr xkb = XkbAllocKeyboard();
  if (xkb == nullptr) return;
  unsigned state = 0;
  if (XkbGetNames(r.d, XkbIndicatorNamesMask, xkb) == Success && xkb->names != nullptr &&
      XkbGetIndicatorState(r.d, XkbUseCoreKbd, &state) == Success) {
    bool* on[3] = {&r.caps, &r.num, &r.scroll};
    for (int i = 0; i < 3; ++i) {
      if (atoms[i] == None) continue;
      for (int index = 0; index < XkbNumIndicators; ++index)
        if (xkb->names->indicators[index] == atoms[i]) {
          *on[i] = (state & (1u << index)) != 0;
          break;
        }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
}

int16_t reading_answer(const keyboard_reading& r, int virtual_key) {
  bool held = false;
  switch (virtual_key) {
    case VK_CAPITAL: return r.caps ? 1 : 0;
    case VK_NUMLOCK: return r.num ? 1 : 0;
    case VK_SCROLL: return r.scroll ? 1 : 0;
    case VK_LSHIFT: held = key_held(r, XK_Shift_L); break;
    case VK_RSHIFT: held = key_held(r, XK_Shift_R); break;
    case VK_LCONTROL: held = key_held(r, XK_Control_L); break;
    case VK_RCONTROL: held = key_held(r, XK_Control_R); break;
    case VK_LMENU: held = key_held(r, XK_Alt_L); break;
    case VK_RMENU: held = key_held(r, XK_Alt_R) || key_held(r, XK_ISO_Level3_Shift); break;
    case VK_SHIFT: held = key_held(r, XK_Shift_L) || key_held(r, XK_Shift_R); break;
    case VK_CONTROL: held = key_held(r, XK_Control_L) || key_held(r, XK_Control_R); break;
    case VK_MENU: held = key_held(r, XK_Alt_L) || key_held(r, XK_Alt_R); break;
    default: break;
  }
  return held ? static_cast<int16_t>(0x8000) : 0;
}

bool is_lock(int virtual_key) {
  return virtual_key == VK_CAPITAL || virtual_key == VK_NUMLOCK || virtual_key == VK_SCROLL;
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
  // From here on the window's connection answers.
  early_connection_close();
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

void read_key_states(const int* virtual_keys, int16_t* states, size_t count) {
  if (key_state_source()) {
    for (size_t i = 0; i < count; ++i) states[i] = key_state_source()(virtual_keys[i]);
    return;
  }
  if (kept.live.load(std::memory_order_acquire)) {
    for (size_t i = 0; i < count; ++i) states[i] = kept_answer(virtual_keys[i]);
    return;
  }
  prepare_window_system();
  early_connection connection;
  // The window's connection may have taken over while we waited.
  if (kept.live.load(std::memory_order_acquire)) {
    for (size_t i = 0; i < count; ++i) states[i] = kept_answer(virtual_keys[i]);
    return;
  }
  keyboard_reading reading;
  reading.d = connection.display;
  if (reading.d != nullptr) {
    bool locks = false, keys = false;
    for (size_t i = 0; i < count; ++i) (is_lock(virtual_keys[i]) ? locks : keys) = true;
    if (locks) read_indicators(reading);
    if (keys) XQueryKeymap(reading.d, reading.keys);
  }
  for (size_t i = 0; i < count; ++i)
    states[i] = reading.d != nullptr ? reading_answer(reading, virtual_keys[i]) : 0;
}

int16_t GetKeyState(int virtual_key) {
  int16_t state = 0;
  read_key_states(&virtual_key, &state, 1);
  return state;
}

}  // namespace platform
