// The clipboard on X11: the selected text offered as PRIMARY and CLIPBOARD,
// and PRIMARY asked for to paste it.
//
// A small input-only window of our own connection owns the selections and
// asks for them: the replies to a request and the server's notices are sent
// to the window's own client, and the program window belongs to the window
// library's connection. Every request arrives in the main thread's loop,
// which reads that connection, and is answered there at once: TARGETS,
// UTF8_STRING, TEXT (as UTF-8) and STRING (Latin-1, other characters as
// '?'), for as long as the selection is ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <string>

#include "platform/platform.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

struct clipboard_state {
  Display* display = nullptr;
  Window window = 0;
  Atom primary = None, clipboard = None, targets = None, utf8 = None, text = None, incr = None;
  Atom paste_property = None;
  std::string offered;  // UTF-8
  bool own_primary = false;
  bool own_clipboard = false;
  Time input_time = CurrentTime;  // of the newest input event
  // The paste being asked for: the target asked and where it goes.
  Atom paste_target = None;
  Time paste_time = CurrentTime;
  void (*deliver)(const std::string&) = nullptr;
};
clipboard_state clip;

std::string utf8_to_latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length == 1) {
      out += c < 0x80 ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    uint32_t code = c & (0x7F >> length);
    size_t step = 1;
    for (; step < length && i + step < utf8.size(); ++step)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + step]) & 0x3F);
    i += step;
    out += code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return out;
}

void answer_request(const XSelectionRequestEvent& r) {
  Display* d = clip.display;
  const bool ours = (r.selection == clip.primary && clip.own_primary) ||
                    (r.selection == clip.clipboard && clip.own_clipboard);
  // Requests from old clients name no property: the target stands for it.
  const Atom property = r.property != None ? r.property : r.target;
  bool answered = false;
  if (ours) {
    if (r.target == clip.targets) {
      const Atom offered[4] = {clip.targets, clip.utf8, XA_STRING, clip.text};
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 4);
      answered = true;
    } else if (r.target == clip.utf8 || r.target == clip.text) {
      XChangeProperty(d, r.requestor, property, clip.utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(clip.offered.data()),
                      static_cast<int>(clip.offered.size()));
      answered = true;
    } else if (r.target == XA_STRING) {
      const std::string latin1 = utf8_to_latin1(clip.offered);
      XChangeProperty(d, r.requestor, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()),
                      static_cast<int>(latin1.size()));
      answered = true;
    }
  }
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = d;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.property = answered ? property : None;
  reply.xselection.time = r.time;
  XSendEvent(d, r.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

void finish_paste(const XSelectionEvent& n) {
  Display* d = clip.display;
  void (*deliver)(const std::string&) = clip.deliver;
  if (n.property == None) {
    // No UTF-8 from the owner: plain Latin-1 is the older way to ask.
    if (clip.paste_target == clip.utf8) {
      clip.paste_target = XA_STRING;
      XConvertSelection(d, clip.primary, XA_STRING, clip.paste_property, clip.window,
                        clip.paste_time);
      XFlush(d);
      return;
    }
    clip.deliver = nullptr;
    return;
  }
  clip.deliver = nullptr;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, clip.window, clip.paste_property, 0, LONG_MAX / 4, True,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success)
    return;
  std::string text;
  // A transfer in pieces (INCR) is far beyond what a paste types: refused.
  if (data != nullptr && format == 8 && type != clip.incr)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  if (type == XA_STRING) text = latin1_to_utf8(text);
  if (!text.empty() && deliver != nullptr) deliver(text);
}

}  // namespace

void clipboard_attach(Display* own) {
  clip = clipboard_state{};
  clip.display = own;
  XSetWindowAttributes attributes{};
  clip.window = XCreateWindow(own, DefaultRootWindow(own), -10, -10, 1, 1, 0, 0, InputOnly,
                              CopyFromParent, 0, &attributes);
  clip.primary = XA_PRIMARY;
  clip.clipboard = XInternAtom(own, "CLIPBOARD", False);
  clip.targets = XInternAtom(own, "TARGETS", False);
  clip.utf8 = XInternAtom(own, "UTF8_STRING", False);
  clip.text = XInternAtom(own, "TEXT", False);
  clip.incr = XInternAtom(own, "INCR", False);
  clip.paste_property = XInternAtom(own, "ZUKUNFTSWERT_PASTE", False);
}

void clipboard_note_input_time(Time time) {
  if (time != CurrentTime) clip.input_time = time;
}

bool clipboard_handle_event(XEvent& e) {
  if (clip.display == nullptr) return false;
  switch (e.type) {
    case SelectionRequest:
      if (e.xselectionrequest.owner != clip.window) return false;
      answer_request(e.xselectionrequest);
      return true;
    case SelectionClear:
      if (e.xselectionclear.window != clip.window) return false;
      // Another client took it: stop answering for it.
      if (e.xselectionclear.selection == clip.primary) clip.own_primary = false;
      if (e.xselectionclear.selection == clip.clipboard) clip.own_clipboard = false;
      if (!clip.own_primary && !clip.own_clipboard) clip.offered.clear();
      return true;
    case SelectionNotify:
      if (e.xselection.requestor != clip.window) return false;
      if (clip.deliver != nullptr && e.xselection.selection == clip.primary)
        finish_paste(e.xselection);
      return true;
    default: return false;
  }
}

void set_clipboard_text(const std::string& utf8) {
  Display* d = clip.display;
  if (d == nullptr || clip.window == 0) return;
  clip.offered = utf8;
  XSetSelectionOwner(d, clip.primary, clip.window, clip.input_time);
  XSetSelectionOwner(d, clip.clipboard, clip.window, clip.input_time);
  clip.own_primary = XGetSelectionOwner(d, clip.primary) == clip.window;
  clip.own_clipboard = XGetSelectionOwner(d, clip.clipboard) == clip.window;
}

void request_paste(void (*deliver)(const std::string& utf8)) {
  Display* d = clip.display;
  if (d == nullptr || clip.window == 0 || deliver == nullptr) return;
  clip.deliver = deliver;
  clip.paste_target = clip.utf8;
  clip.paste_time = clip.input_time;
  XConvertSelection(d, clip.primary, clip.utf8, clip.paste_property, clip.window, clip.paste_time);
  XFlush(d);
}

std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace platform
