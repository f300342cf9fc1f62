// The program window as a drop target of the XDND protocol (version 5).
//
// The window belongs to the window library's connection, and a drag source
// sends its messages to the connection that created the target window. So
// the window names a proxy of ours (XdndProxy), an unmapped InputOnly window
// on our connection, and every message of a drag comes to us. The source
// still fills in the program window as the message's window and expects it
// as the target in our answers.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/private/x11_uri_list.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

constexpr long dnd_version = 5;
// The most of a file list that a drop takes: some ten thousand files. A
// longer list is declined whole, as a list cut short would drop files the
// user meant.
constexpr size_t drop_byte_limit = size_t{1} << 20;

enum atom_index {
  a_aware,
  a_proxy,
  a_enter,
  a_position,
  a_status,
  a_leave,
  a_drop,
  a_finished,
  a_selection,
  a_type_list,
  a_action_copy,
  a_uri_list,
  a_incr,
  a_transfer,
  atom_count
};

const char* const atom_names[atom_count] = {
    "XdndAware",      "XdndProxy",     "XdndEnter",    "XdndPosition",      "XdndStatus",
    "XdndLeave",      "XdndDrop",      "XdndFinished", "XdndSelection",     "XdndTypeList",
    "XdndActionCopy", "text/uri-list", "INCR",         "ZW_DROPPED_FILES_0"};

// Drops read at once, each into a property of its own: a declined list may
// still drain while the next drop is read.
constexpr int drop_slot_count = 4;

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct drop_target {
  Display* d = nullptr;
  Window program = None;
  Window proxy = None;
  Atom atoms[atom_count] = {};

  // The drag under way: its source (None between drags), the protocol
  // version it speaks, and whether it offers a file list.
  Window source = None;
  long version = 0;
  bool offers_uri_list = false;
  // After the drop: the selection is being converted, and perhaps
  // arriving in pieces. A declined transfer may go on draining after the
  // drag has ended, in its own property: the drop's slot is current.
  bool converting = false;
  Atom properties[drop_slot_count] = {};
  incoming_transfer transfers[drop_slot_count];
  int current = 0;
  Time drop_time = CurrentTime;

  Atom atom(atom_index i) const { return atoms[i]; }
  incoming_transfer& transfer() { return transfers[current]; }
  bool draining(int i) const { return transfers[i].pieces && !transfers[i].ended; }

  void send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = source;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(program);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, source, False, NoEventMask, &e);
    XFlush(d);
  }

  void reset() {
    source = None;
    version = 0;
    offers_uri_list = false;
    converting = false;
  }

  // Ends the drag with XdndFinished; a refused or failed drop says so.
  void finish(bool taken) {
    send(atom(a_finished), taken ? 1 : 0, taken ? static_cast<long>(atom(a_action_copy)) : 0, 0, 0);
    reset();
  }

  void finish_with(const std::string& text, std::vector<std::string>& paths) {
    paths = paths_from_uri_list(text);
    finish(!paths.empty());
  }

  void note_types(const XClientMessageEvent& m) {
    offers_uri_list = false;
    const Atom wanted = atom(a_uri_list);
    if (m.data.l[1] & 1) {
      // More than three types: the whole list is on the source window.
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, source, atom(a_type_list), 0, 4096, False, XA_ATOM, &actual,
                             &format, &count, &after, &data) == Success &&
          data) {
        if (actual == XA_ATOM && format == 32) {
          const long* types = reinterpret_cast<const long*>(data);
          for (unsigned long i = 0; i < count; ++i)
            if (static_cast<Atom>(types[i]) == wanted) offers_uri_list = true;
        }
        XFree(data);
      }
      return;
    }
    for (int i = 2; i < 5; ++i)
      if (static_cast<Atom>(m.data.l[i]) == wanted) offers_uri_list = true;
  }

  bool handle_message(const XClientMessageEvent& m, bool accepting) {
    const Window from = static_cast<Window>(m.data.l[0]);
    const Atom type = m.message_type;
    if (type == atom(a_enter)) {
      // A new drag while an old drop still waits for its data: the old
      // source has given up or hangs; tell it so and start over.
      if (source != None && converting && from != source) finish(false);
      reset();
      source = from;
      version = static_cast<unsigned long>(m.data.l[1]) >> 24;
      note_types(m);
      return true;
    }
    if (type == atom(a_position)) {
      if (from != source || source == None || converting) return true;
      const bool accept = accepting && offers_uri_list;
      // Bit 1: keep sending positions; the whole window takes the same answer.
      send(atom(a_status), (accept ? 1 : 0) | 2, 0, 0,
           accept ? static_cast<long>(atom(a_action_copy)) : 0);
      return true;
    }
    if (type == atom(a_leave)) {
      if (from == source && source != None && !converting) reset();
      return true;
    }
    if (type == atom(a_drop)) {
      if (from != source || source == None || converting) return true;
      if (!accepting || !offers_uri_list) {
        finish(false);
        return true;
      }
      const Time when = version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
      // The next property that no earlier transfer still drains into (the
      // oldest is left when all do).
      int next = (current + 1) % drop_slot_count;
      for (int k = 1; k <= drop_slot_count; ++k) {
        const int i = (current + k) % drop_slot_count;
        if (!draining(i)) {
          next = i;
          break;
        }
      }
      current = next;
      transfers[current] = incoming_transfer{};
      drop_time = when;
      XDeleteProperty(d, proxy, properties[current]);
      XConvertSelection(d, atom(a_selection), atom(a_uri_list), properties[current], proxy, when);
      XFlush(d);
      converting = true;
      return true;
    }
    // XdndStatus and XdndFinished are for sources; not ours to answer.
    return type == atom(a_status) || type == atom(a_finished);
  }

  void handle_selection(const XSelectionEvent& s, std::vector<std::string>& paths) {
    // Only the answer to this drop's request counts.
    if (s.property != None && s.property != properties[current]) return;
    if (drop_time != CurrentTime && s.time != CurrentTime && s.time != drop_time) return;
    if (s.property == None) {
      finish(false);
      return;
    }
    transfer_begin(transfer(), d, proxy, s.property, drop_byte_limit);
    settle(paths);
  }

  // Ends the drag once the list is whole, or at once when it is too long
  // or not text; the pieces of a declined list drain on.
  void settle(std::vector<std::string>& paths) {
    if (!converting) return;
    incoming_transfer& t = transfer();
    if (t.over || t.broken) {
      finish(false);
    } else if (t.ended) {
      std::string whole;
      whole.swap(t.data);
      finish_with(whole, paths);
    }
  }

  void handle_piece(const XPropertyEvent& p, std::vector<std::string>& paths) {
    for (int i = 0; i < drop_slot_count; ++i)
      if (transfer_piece(transfers[i], p) && i == current) settle(paths);
  }
};

drop_target* drop_target_attach(Display* d, Window program_window) {
  if (!d || program_window == None) return nullptr;
  auto* t = new drop_target;
  t->d = d;
  t->program = program_window;
  XInternAtoms(d, const_cast<char**>(atom_names), atom_count, False, t->atoms);
  for (int i = 0; i < drop_slot_count; ++i) {
    const std::string name = "ZW_DROPPED_FILES_" + std::to_string(i);
    t->properties[i] = i == 0 ? t->atom(a_transfer) : XInternAtom(d, name.c_str(), False);
  }
  XSetWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = PropertyChangeMask;
  t->proxy = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWEventMask, &attributes);
  const long version = dnd_version;
  const long proxy = static_cast<long>(t->proxy);
  for (Window w : {program_window, t->proxy}) {
    XChangeProperty(d, w, t->atom(a_aware), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XChangeProperty(d, w, t->atom(a_proxy), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
  }
  XFlush(d);
  return t;
}

bool drop_target_handle(drop_target* t, XEvent& event, bool accepting,
                        std::vector<std::string>& paths) {
  paths.clear();
  if (!t) return false;
  switch (event.type) {
    case ClientMessage: {
      const XClientMessageEvent& m = event.xclient;
      if (m.format != 32 || (m.window != t->program && m.window != t->proxy)) return false;
      return t->handle_message(m, accepting);
    }
    case SelectionNotify: {
      const XSelectionEvent& s = event.xselection;
      if (s.requestor != t->proxy || s.selection != t->atom(a_selection)) return false;
      if (t->converting && !t->transfer().pieces) t->handle_selection(s, paths);
      return true;
    }
    case PropertyNotify: {
      const XPropertyEvent& p = event.xproperty;
      if (p.window != t->proxy || std::find(std::begin(t->properties), std::end(t->properties),
                                            p.atom) == std::end(t->properties))
        return false;
      t->handle_piece(p, paths);
      return true;
    }
    default: return false;
  }
}

void drop_target_detach(drop_target* t) {
  if (!t) return;
  Display* d = t->d;
  if (t->source != None && t->converting) t->finish(false);
  // The program window may be gone already; its properties go with it.
  XSync(d, False);
  auto previous = XSetErrorHandler(ignore_x_error);
  XDeleteProperty(d, t->program, t->atom(a_proxy));
  XDeleteProperty(d, t->program, t->atom(a_aware));
  XSync(d, False);
  XSetErrorHandler(previous);
  XDestroyWindow(d, t->proxy);
  XFlush(d);
  delete t;
}

}  // namespace platform
