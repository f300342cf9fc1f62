// The X11 message box: a small dialog of our own, its behaviour here and its
// drawing (colours, font, buttons) in x11_message_box_drawing.cpp.
//
// It opens its own display connection on the calling thread, so that it
// works from any thread while the window thread keeps drawing; shown on the
// window thread itself, it keeps that thread's window loop running. With an
// owner it is transient for that window, placed over it, and the owner
// takes no input from the call until the box has closed (as a disabled
// owner would).
//
// Answers: Yes and No (Y, N) in a Yes/No box, OK otherwise. Enter and Space
// press the focused button; Tab, Shift+Tab, Left and Right move the focus.
// A Yes/No box has no Cancel, so Escape and the close request do nothing
// there; in an OK box they answer OK.
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_message_box_drawing.h"
#include "platform/private/x11_window_system.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {

using namespace message_box_drawing;

// ---- text ------------------------------------------------------------------

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int more = c < 0x80                  ? 0
               : (c >= 0xC2 && c < 0xE0) ? 1
               : (c & 0xF0) == 0xE0      ? 2
               : (c >= 0xF0 && c < 0xF5) ? 3
                                         : -1;
    if (more < 0 || i + more >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// The program's texts are single-byte text of the Western code page; the
// dialog draws UTF-8. Text that already is UTF-8 is taken as it is.
std::string to_utf8(const char* text) {
  std::string s(text);
  if (valid_utf8(s)) return s;
  return latin1_to_utf8(s);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else if (c != '\r') {
      current += c;
    }
  }
  lines.push_back(current);
  return lines;
}

// ---- window-manager hints ---------------------------------------------------------

void set_atom_list(Display* d, Window w, const char* property, const std::vector<Atom>& atoms) {
  XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
}

void set_dialog_hints(Display* d, Window w, Window owner, const char* caption,
                      const std::string& caption_utf8, unsigned style, int x, int y, int width,
                      int height) {
  XStoreName(d, w, caption);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(caption_utf8.data()),
                  static_cast<int>(caption_utf8.size()));

  char res_name[] = "message_box";
  char res_class[] = "MessageBox";
  XClassHint class_hint;
  class_hint.res_name = res_name;
  class_hint.res_class = res_class;
  XSetClassHint(d, w, &class_hint);

  XWMHints wm_hints;
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  if (owner != 0) {
    wm_hints.flags |= WindowGroupHint;
    wm_hints.window_group = owner;
  }
  XSetWMHints(d, w, &wm_hints);

  // A fixed size, at the place worked out for it.
  XSizeHints size_hints;
  std::memset(&size_hints, 0, sizeof size_hints);
  size_hints.flags = PPosition | PSize | PMinSize | PMaxSize;
  size_hints.x = x;
  size_hints.y = y;
  size_hints.width = size_hints.min_width = size_hints.max_width = width;
  size_hints.height = size_hints.min_height = size_hints.max_height = height;
  XSetWMNormalHints(d, w, &size_hints);

  if (owner != 0) XSetTransientForHint(d, w, owner);
  set_atom_list(d, w, "_NET_WM_WINDOW_TYPE", {XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
  std::vector<Atom> states;
  if (owner != 0) states.push_back(XInternAtom(d, "_NET_WM_STATE_MODAL", False));
  if (style & MB_SYSTEMMODAL) states.push_back(XInternAtom(d, "_NET_WM_STATE_ABOVE", False));
  if (!states.empty()) set_atom_list(d, w, "_NET_WM_STATE", states);

  // Frame functions and decorations: no maximise or minimise for a box of
  // fixed size, and no close button on a Yes/No box, which cannot be
  // cancelled.
  const bool can_close = (style & 0xF) != MB_YESNO;
  const long frame_hints[5] = {1 | 2, 4 | (can_close ? 32 : 0), 2 | 8 | 16, 0, 0};
  Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(frame_hints), 5);

  long pid = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(host), static_cast<int>(strlen(host)));
  }
}

// Top-left corner of a width x height box: centred over the owner when it
// can be found, else over the screen, and kept on the screen.
void place_box(Display* d, int screen, Window owner, int width, int height, int& x, int& y) {
  int screen_w = DisplayWidth(d, screen), screen_h = DisplayHeight(d, screen);
  x = (screen_w - width) / 2;
  y = (screen_h - height) / 2;
  if (owner != 0) {
    XWindowAttributes attributes;
    int ox = 0, oy = 0;
    Window child = 0;
    if (XGetWindowAttributes(d, owner, &attributes) &&
        XTranslateCoordinates(d, owner, RootWindow(d, screen), 0, 0, &ox, &oy, &child)) {
      x = ox + (attributes.width - width) / 2;
      y = oy + (attributes.height - height) / 2;
    }
  }
  x = std::max(0, std::min(x, screen_w - width));
  y = std::max(0, std::min(y, screen_h - height));
}

// ---- the box -------------------------------------------------------------------------

constexpr int margin = 22;
constexpr int button_gap = 6;         // between the bodies of two buttons
constexpr int button_min_width = 86;  // of a body
constexpr int text_min_width = 240;

// The server time now, read through a window that exists only for that.
Time time_now(Display* d, Window root) {
  XSetWindowAttributes a;
  a.event_mask = PropertyChangeMask;
  Window clock = XCreateWindow(d, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &a);
  Time now = server_time(d, clock);
  XDestroyWindow(d, clock);
  return now;
}

// The next event of the box. On the thread that runs the window loop, that
// loop keeps going meanwhile (drawing, timers, the window's input), as the
// system's own box keeps its owner's messages flowing.
void next_box_event(Display* d, XEvent& e) {
  while (XPending(d) == 0 && window_loop_pass(ConnectionNumber(d))) {
  }
  XNextEvent(d, &e);
}

int run_message_box(Display* d, Window owner, const char* text, const char* caption,
                    unsigned style) {
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  // The owner's block began when the box was asked for; its server time
  // marks input read late.
  if (owner != 0) owner_block_opened_at(time_now(d, root));
  palette colours(d, screen);
  face font(d, screen);

  const std::vector<std::string> lines = split_lines(to_utf8(text));
  const int line_h = font.height() + 3;
  int text_w = 0;
  for (const auto& l : lines) text_w = std::max(text_w, font.width(l));
  const int text_h = static_cast<int>(lines.size()) * line_h;

  const bool yes_no = (style & 0xF) == MB_YESNO;
  std::vector<box_button> buttons;
  if (yes_no) {
    buttons.push_back({"Yes", IDYES});
    buttons.push_back({"No", IDNO});
  } else {
    buttons.push_back({"OK", IDOK});
  }
  const int body_h = font.height() + 14;
  int buttons_w = 0;
  for (auto& b : buttons) {
    b.w = std::max(button_min_width, font.width(b.label) + 32) + 2 * ring_room;
    b.h = body_h + 2 * ring_room;
    buttons_w += b.w - 2 * ring_room;
  }
  buttons_w += button_gap * static_cast<int>(buttons.size() - 1);

  // Wide enough for the caption too, beside the frame's buttons (title
  // fonts are often bold: a tenth more).
  const std::string caption_utf8 = to_utf8(caption);
  const int title_w = font.width(caption_utf8) * 11 / 10 + 100 - 2 * margin;
  const int width = std::max({text_w, buttons_w, text_min_width, title_w}) + 2 * margin;
  const int height = margin + text_h + 18 + body_h + margin - 4;
  // The buttons sit at the bottom right, in reading order.
  int bx = width - margin - buttons_w - ring_room;
  for (auto& b : buttons) {
    b.x = bx;
    b.y = height - margin + 4 - body_h - ring_room;
    bx += b.w - 2 * ring_room + button_gap;
  }

  int x = 0, y = 0;
  place_box(d, screen, owner, width, height, x, y);

  XSetWindowAttributes attributes;
  attributes.background_pixel = colours.pixel(background_rgb);
  attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask | PropertyChangeMask;
  Window w = XCreateWindow(d, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  set_dialog_hints(d, w, owner, caption, caption_utf8, style, x, y, width, height);
  Atom wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &wm_delete, 1);

  // Each button is a window of its own: it gets its own clicks, and is
  // named by its label.
  for (auto& b : buttons) {
    XSetWindowAttributes ba;
    ba.background_pixel = colours.pixel(background_rgb);
    ba.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
    b.window = XCreateWindow(d, w, b.x, b.y, b.w, b.h, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &ba);
    XStoreName(d, b.window, b.label.c_str());
  }
  XMapSubwindows(d, w);

  Visual* visual = DefaultVisual(d, screen);
  Colormap colormap = DefaultColormap(d, screen);
  XftDraw* box_draw = font.anti_aliased() ? XftDrawCreate(d, w, visual, colormap) : nullptr;
  for (auto& b : buttons)
    if (font.anti_aliased()) b.draw = XftDrawCreate(d, b.window, visual, colormap);
  XftColor text_colour;
  XRenderColor render_text = {static_cast<unsigned short>(((text_rgb >> 16) & 0xFF) * 257),
                              static_cast<unsigned short>(((text_rgb >> 8) & 0xFF) * 257),
                              static_cast<unsigned short>((text_rgb & 0xFF) * 257), 0xFFFF};
  bool have_text_colour =
      font.anti_aliased() && XftColorAllocValue(d, visual, colormap, &render_text, &text_colour);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, colours.pixel(text_rgb));

  int focus = 0;  // the first button (Yes or OK)
  int pressed = -1;

  auto draw_box = [&]() {
    // A thin outline, for a desktop without window frames.
    XSetForeground(d, gc, colours.pixel(button_border_rgb));
    XDrawRectangle(d, w, gc, 0, 0, width - 1, height - 1);
    XSetForeground(d, gc, colours.pixel(text_rgb));
    for (size_t i = 0; i < lines.size(); ++i)
      font.draw(box_draw, have_text_colour ? &text_colour : nullptr, w, gc, margin,
                margin + font.ascent() + static_cast<int>(i) * line_h, lines[i]);
  };
  auto draw_button = [&](int i) {
    const box_button& b = buttons[i];
    paint_button(d, colours, gc, b, i == focus, i == pressed);
    XSetForeground(d, gc, colours.pixel(text_rgb));
    int label_w = font.width(b.label);
    int baseline = (b.h - font.height()) / 2 + font.ascent() + (i == pressed ? 1 : 0);
    font.draw(b.draw, have_text_colour ? &text_colour : nullptr, b.window, gc, (b.w - label_w) / 2,
              baseline, b.label);
  };
  auto redraw_buttons = [&]() {
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) draw_button(i);
    XFlush(d);
  };
  auto button_of = [&](Window win) {
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
      if (buttons[i].window == win) return i;
    return -1;
  };

  XMapRaised(d, w);

  const int count = static_cast<int>(buttons.size());
  int result = -1;
  bool mapped = false;
  while (result < 0) {
    XEvent e;
    next_box_event(d, e);
    switch (e.type) {
      case MapNotify:
        if (e.xmap.window == w && !mapped) {
          mapped = true;
          XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        break;
      case Expose:
        if (e.xexpose.count != 0) break;
        if (e.xexpose.window == w) {
          draw_box();
        } else if (int i = button_of(e.xexpose.window); i >= 0) {
          draw_button(i);
        }
        XFlush(d);
        break;
      case KeyPress: {
        char buffer[8] = {0};
        KeySym sym = NoSymbol;
        XLookupString(&e.xkey, buffer, sizeof buffer, &sym, nullptr);
        bool shift = (e.xkey.state & ShiftMask) != 0;
        if (yes_no && (sym == XK_y || sym == XK_Y)) {
          result = IDYES;
        } else if (yes_no && (sym == XK_n || sym == XK_N)) {
          result = IDNO;
        } else if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) {
          result = buttons[focus].result;
        } else if (sym == XK_Escape) {
          if (!yes_no) result = IDOK;
        } else if (sym == XK_ISO_Left_Tab || (sym == XK_Tab && shift) || sym == XK_Left) {
          focus = (focus + count - 1) % count;
          redraw_buttons();
        } else if (sym == XK_Tab || sym == XK_Right) {
          focus = (focus + 1) % count;
          redraw_buttons();
        }
        break;
      }
      case ButtonPress:
        if (e.xbutton.button == Button1) {
          if (int i = button_of(e.xbutton.window); i >= 0) {
            pressed = i;
            focus = i;
            redraw_buttons();
          }
        }
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1 && pressed >= 0) {
          const box_button& b = buttons[pressed];
          // The release comes to the pressed button (its grab); it counts
          // only inside that button.
          if (e.xbutton.window == b.window && e.xbutton.x >= 0 && e.xbutton.x < b.w &&
              e.xbutton.y >= 0 && e.xbutton.y < b.h)
            result = b.result;
          pressed = -1;
          if (result < 0) redraw_buttons();
        }
        break;
      case ClientMessage:
        if (e.xclient.message_type == wm_protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == wm_delete && !yes_no)
          result = IDOK;
        break;
      default: break;
    }
  }

  if (owner != 0) {
    // Errors here are ignored: the owner may be gone.
    XSetInputFocus(d, owner, RevertToParent, CurrentTime);
    owner_block_end(server_time(d, w));
  }
  if (have_text_colour) XftColorFree(d, visual, colormap, &text_colour);
  for (auto& b : buttons)
    if (b.draw) XftDrawDestroy(b.draw);
  if (box_draw) XftDrawDestroy(box_draw);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XSync(d, False);
  return result;
}

struct property_wait {
  Window window;
  Atom property;
};

Bool is_property_change(Display*, XEvent* e, XPointer arg) {
  const auto* wait = reinterpret_cast<const property_wait*>(arg);
  return e->type == PropertyNotify && e->xproperty.window == wait->window &&
         e->xproperty.atom == wait->property;
}

}  // namespace

Time server_time(Display* d, Window w) {
  // Appending nothing to a property still reports the change, stamped with
  // the server's time.
  property_wait wait{w, XInternAtom(d, "ZUKUNFTSWERT_TIME", False)};
  XChangeProperty(d, w, wait.property, XA_STRING, 8, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(""), 0);
  // Once the round trip is back, the notice is in the queue (events come in
  // order); none there means the window does not select property changes.
  XSync(d, False);
  XEvent e;
  if (XCheckIfEvent(d, &e, is_property_change, reinterpret_cast<XPointer>(&wait)))
    return e.xproperty.time;
  return CurrentTime;
}

int MessageBoxA(native_window owner, const char* text, const char* caption, unsigned style) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  if (fake_message_box_active()) return fake_message_box(owner, text, caption, style);
  if (message_box_handler handler = current_message_box_handler())
    return handler(text, caption, style);
  // The owner takes no input from here until the box has closed: nothing
  // typed while the box is being built reaches it either.
  if (owner != 0) owner_block_begin();
  prepare_window_system();
  Display* d = XOpenDisplay(display_name());
  if (d == nullptr) {
    if (owner != 0) owner_block_end(CurrentTime);
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    return 0;
  }
  int result = run_message_box(d, owner, text, caption, style);
  XCloseDisplay(d);
  return result;
}

}  // namespace platform
