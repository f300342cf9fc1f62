// X11 implementations: a small modal message box of our own and the key
// states read from the X keyboard.
//
// The message box opens its own display connection on the calling thread,
// so that it works from any thread while the window thread keeps drawing.
// It is transient for (owned by) the program window when one is named.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// A failed request on one of our connections (for example an owner window
// that is already gone) must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The work sits in a constructor so that one static object can run it exactly once. XInitThreads
// comes first because Xlib wants it ahead of its other calls, and the error handler set after it
// holds for the whole process, not for one connection.
struct error_handler_installer {
  error_handler_installer() {
    XInitThreads();
    XSetErrorHandler(ignore_x_error);
    install_display_loss_handler();
  }
};

// Cuts at each newline and drops carriage returns, so "a\r\nb" gives "a" and "b". The piece after
// the last newline is added even when empty: empty text still gives one line, and "a\n" gives two.
// The text must not be null; MessageBoxA sees to that.
std::vector<std::string> split_lines(const char* text) {
  std::vector<std::string> lines;
  std::string current;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      lines.push_back(current);
      current.clear();
    } else if (*p != '\r') {
      current += *p;
    }
  }
  lines.push_back(current);
  return lines;
}

struct box_button {
  const char* label;
  int result;
  int x, y, w, h;
};

// Lays out, shows and runs the box on a connection the caller opened and closes, and blocks until
// the user has answered. The layout is computed once, before the window exists, and the drawing
// and the mouse test both read the same button rectangles.
int run_message_box(Display* d, unsigned long owner, const char* text, const char* caption,
                    unsigned style) {
  int screen = DefaultScreen(d);
  XFontStruct* font = XLoadQueryFont(d, "fixed");
  // Without the font these guessed sizes stand in for its metrics, and text is drawn with whatever
  // font the graphics context starts with.
  int char_w = font ? font->max_bounds.width : 6;
  int ascent = font ? font->ascent : 10;
  int line_h = font ? font->ascent + font->descent + 2 : 14;

  std::vector<std::string> lines = split_lines(text);
  int text_w = 0;
  for (const auto& l : lines) {
    int w = font ? XTextWidth(font, l.c_str(), static_cast<int>(l.size()))
                 : static_cast<int>(l.size()) * char_w;
    text_w = std::max(text_w, w);
  }
  // The low four bits of the style choose the set of buttons; any value but MB_YESNO gets the
  // single OK.
  bool yes_no = (style & 0xF) == MB_YESNO;
  std::vector<box_button> buttons;
  if (yes_no) {
    buttons.push_back({"Yes", IDYES, 0, 0, 80, 26});
    buttons.push_back({"No", IDNO, 0, 0, 80, 26});
  } else {
    buttons.push_back({"OK", IDOK, 0, 0, 80, 26});
  }
  const int margin = 20;
  // The 80 and the 12 are the button width and the gap, repeated from the entries above and the
  // placing loop below, so they must change together. Two buttons take 2 * 80 + 12 = 172; in a box
  // of the least width, 240, they start at x = 34 and x = 126.
  int buttons_w = static_cast<int>(buttons.size()) * 80 + (static_cast<int>(buttons.size()) - 1) * 12;
  int width = std::max(text_w + 2 * margin, buttons_w + 2 * margin);
  width = std::max(width, 240);
  int text_h = static_cast<int>(lines.size()) * line_h;
  int height = margin + text_h + margin + 26 + margin;
  int bx = (width - buttons_w) / 2;
  for (auto& b : buttons) {
    b.x = bx;
    b.y = height - margin - 26;
    bx += 80 + 12;
  }

  unsigned long white = WhitePixel(d, screen), black = BlackPixel(d, screen);
  Window root = RootWindow(d, screen);
  int x = (DisplayWidth(d, screen) - width) / 2, y = (DisplayHeight(d, screen) - height) / 2;
  // A box larger than the screen would get a negative origin; it is held at 0 so that its top left
  // corner stays in view.
  Window w = XCreateSimpleWindow(d, root, std::max(x, 0), std::max(y, 0), width, height, 1,
                                 black, 0xE0E0E0);
  // The title is set twice: the old property for plain window managers, and _NET_WM_NAME, which is
  // marked as UTF-8, for those that know it.
  XStoreName(d, w, caption);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption), static_cast<int>(strlen(caption)));
  XClassHint class_hint;
  char res_name[] = "message_box";
  char res_class[] = "MessageBox";
  class_hint.res_name = res_name;
  class_hint.res_class = res_class;
  XSetClassHint(d, w, &class_hint);
  if (owner != 0) XSetTransientForHint(d, w, owner);
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  // Xlib takes 32-bit property data as an array of long, which is the size of an Atom, so the
  // address of the Atom can be passed as it is.
  XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
  // The state is written as a property before the window is mapped, when the window manager reads
  // it; a change after mapping would need a message to the root window instead.
  if (style & MB_SYSTEMMODAL) {
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    Atom states[2] = {modal, above};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
  }
  XSizeHints hints;
  hints.flags = PMinSize | PMaxSize | PPosition;
  hints.x = x;
  hints.y = y;
  // Equal least and greatest sizes keep the window from being resized, which the fixed layout
  // relies on.
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(d, w, &hints);
  // Asks the window manager to send a message when the user closes the box, rather than cutting
  // the connection.
  Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &wm_delete, 1);
  XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  GC gc = XCreateGC(d, w, 0, nullptr);
  if (font) XSetFont(d, gc, font->fid);
  XMapRaised(d, w);

  int focus = 0;  // the default button: Yes or OK
  auto draw = [&]() {
    XSetForeground(d, gc, black);
    for (size_t i = 0; i < lines.size(); ++i)
      XDrawString(d, w, gc, margin, margin + ascent + static_cast<int>(i) * line_h, lines[i].c_str(),
                  static_cast<int>(lines[i].size()));
    for (size_t i = 0; i < buttons.size(); ++i) {
      const box_button& b = buttons[i];
      // The white fill also wipes an earlier focus frame, so a change of focus needs no clearing
      // of the window.
      XSetForeground(d, gc, white);
      XFillRectangle(d, w, gc, b.x, b.y, b.w, b.h);
      XSetForeground(d, gc, black);
      XDrawRectangle(d, w, gc, b.x, b.y, b.w - 1, b.h - 1);
      // XDrawRectangle covers one pixel more than the size it is given: 80 - 5 = 75 covers 76
      // pixels, which leaves two free on either side of the inner frame.
      if (static_cast<int>(i) == focus) XDrawRectangle(d, w, gc, b.x + 2, b.y + 2, b.w - 5, b.h - 5);
      int lw = font ? XTextWidth(font, b.label, static_cast<int>(strlen(b.label)))
                    : static_cast<int>(strlen(b.label)) * char_w;
      XDrawString(d, w, gc, b.x + (b.w - lw) / 2, b.y + (b.h + ascent) / 2 - 1, b.label,
                  static_cast<int>(strlen(b.label)));
    }
    XFlush(d);
  };

  // A negative value means no answer yet, so the button results must not be negative.
  int result = -1;
  bool mapped = false;
  while (result < 0) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MapNotify:
        if (!mapped) {
          mapped = true;
          // Focus can go only to a viewable window, so it is asked for after the map event and not
          // straight after XMapRaised.
          XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        break;
      case Expose:
        // Exposures come in runs and count tells how many follow; as draw repaints everything,
        // only the last one matters.
        if (e.xexpose.count == 0) draw();
        break;
      case KeyPress: {
        char buf[8] = {0};
        KeySym sym = 0;
        XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
        if (yes_no && (sym == XK_y || sym == XK_Y)) result = IDYES;
        else if (yes_no && (sym == XK_n || sym == XK_N)) result = IDNO;
        else if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) result = buttons[focus].result;
        else if (sym == XK_Escape) result = yes_no ? IDNO : IDOK;
        else if (sym == XK_Tab || sym == XK_Left || sym == XK_Right) {
          // With two buttons this swaps them, so Left and Right do the same; with one, (0 + 1) % 1
          // stays at 0.
          focus = (focus + 1) % static_cast<int>(buttons.size());
          draw();
        }
        break;
      }
      case ButtonRelease:
        if (e.xbutton.button == Button1) {
          for (const auto& b : buttons)
            if (e.xbutton.x >= b.x && e.xbutton.x < b.x + b.w && e.xbutton.y >= b.y &&
                e.xbutton.y < b.y + b.h)
              result = b.result;
        }
        break;
      case ClientMessage:
        // Closing an OK box counts as OK. A Yes/No box stays open, as closing it names neither
        // answer; Escape there means No.
        if (static_cast<Atom>(e.xclient.data.l[0]) == wm_delete && !yes_no) result = IDOK;
        break;
      default:
        break;
    }
  }
  XFreeGC(d, gc);
  if (font) XFreeFont(d, font);
  XDestroyWindow(d, w);
  XFlush(d);
  return result;
}

}  // namespace

// The static local runs the constructor on the first call only, even when threads race. Call this
// before opening a display.
void install_x11_error_handler() {
  static error_handler_installer installer;
}

// Null texts are replaced first, so the fake box gets real strings too. With no display to open,
// the message goes to standard error and the result is 0.
int MessageBoxA(unsigned long owner, const char* text, const char* caption, unsigned style) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  if (fake_message_box_active()) return fake_message_box(owner, text, caption, style);
  install_x11_error_handler();
  Display* d = XOpenDisplay(display_name());
  if (d == nullptr) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    return 0;
  }
  int result = run_message_box(d, owner, text, caption, style);
  XCloseDisplay(d);
  return result;
}

namespace {

// One connection per thread that asks for key states; kept for the thread's
// life (the housekeeping thread asks every 32 ms).
struct key_state_connection {
  Display* display = nullptr;
  // Set before the first attempt, so a thread that failed to connect gets 0 from then on instead
  // of trying again at each query.
  bool tried = false;
  ~key_state_connection() {
    if (display) XCloseDisplay(display);
  }
};

// The key map holds one bit per key code: code 50 is bit 2 of byte 6. Code 0 means that no key
// carries the symbol, and must not be looked up as a bit.
bool key_held(Display* d, const char keys[32], KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

bool indicator_on(Display* d, const char* name) {
  // True asks only for an atom that already exists; if nobody has made the name, no such indicator
  // is known and it counts as off.
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  Bool state = False;
  if (!XkbGetNamedIndicator(d, atom, nullptr, &state, nullptr, nullptr)) return false;
  return state != False;
}

}  // namespace

// Lock keys answer with the low bit for switched on, the other keys with the high bit for held
// down. A key source, when set, answers first and no connection is opened.
int16_t GetKeyState(int virtual_key) {
  if (key_state_source()) return key_state_source()(virtual_key);
  thread_local key_state_connection connection;
  if (!connection.tried) {
    connection.tried = true;
    install_x11_error_handler();
    connection.display = XOpenDisplay(display_name());
  }
  Display* d = connection.display;
  if (d == nullptr) return 0;
  switch (virtual_key) {
    case VK_CAPITAL:
      return indicator_on(d, "Caps Lock") ? 1 : 0;
    case VK_NUMLOCK:
      return indicator_on(d, "Num Lock") ? 1 : 0;
    case VK_SCROLL:
      return indicator_on(d, "Scroll Lock") ? 1 : 0;
    default:
      break;
  }
  char keys[32];
  // One snapshot serves all the lookups below, so the left and right keys are judged at the same
  // moment.
  XQueryKeymap(d, keys);
  bool held = false;
  switch (virtual_key) {
    case VK_LSHIFT: held = key_held(d, keys, XK_Shift_L); break;
    case VK_RSHIFT: held = key_held(d, keys, XK_Shift_R); break;
    case VK_LCONTROL: held = key_held(d, keys, XK_Control_L); break;
    case VK_RCONTROL: held = key_held(d, keys, XK_Control_R); break;
    case VK_LMENU: held = key_held(d, keys, XK_Alt_L); break;
    // Many layouts put ISO_Level3_Shift (AltGr) on the right Alt key in place of Alt_R.
    case VK_RMENU: held = key_held(d, keys, XK_Alt_R) || key_held(d, keys, XK_ISO_Level3_Shift); break;
    case VK_SHIFT: held = key_held(d, keys, XK_Shift_L) || key_held(d, keys, XK_Shift_R); break;
    case VK_CONTROL: held = key_held(d, keys, XK_Control_L) || key_held(d, keys, XK_Control_R); break;
    case VK_MENU: held = key_held(d, keys, XK_Alt_L) || key_held(d, keys, XK_Alt_R); break;
    default: break;
  }
  // As a signed 16-bit value 0x8000 is negative, so callers can test either the sign or the bit.
  return held ? static_cast<int16_t>(0x8000) : 0;
}

}  // namespace platform
