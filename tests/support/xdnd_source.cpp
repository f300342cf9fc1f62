/*
 * Plays the source side of an XDND drag with plain Xlib calls on one connection. xdnd_drop creates
 * a tiny window, takes the selection with a server timestamp, announces itself to the target and
 * then runs two event loops, one until the status and one until the finish. Both hand selection
 * requests to answer, which runs an event loop of its own while the target fetches the data and
 * passes back an XdndFinished it met. The waits share one absolute deadline, and the results
 * gather in one xdnd_outcome.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "x11_selection.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Next event of the connection, or false at the deadline.
bool next_event(Display* d, XEvent& e, clock_type::time_point deadline) {
  // XPending comes first because Xlib may already have read events into its own queue, where poll
  // on the socket would not see them. Queued events are still delivered after the deadline; only
  // an empty queue gives false.
  for (;;) {
    if (XPending(d) > 0) {
      XNextEvent(d, &e);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

// Reads one 32-bit item without deleting the property. Gives 0 when the property is absent, empty
// or of another type, so callers take 0 as not set.
long window_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = 0;
  if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits.
    if (actual == type && format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return value;
}

std::string atom_name(Display* d, Atom a) {
  // Asking the server for the name of None raises a BadAtom error, on which Xlib's default handler
  // ends the process.
  if (a == None) return std::string();
  char* n = XGetAtomName(d, a);
  std::string s = n ? n : "";
  if (n) XFree(n);
  return s;
}

// What the steps of one drop share. There is no destructor: xdnd_drop opens the display and has to
// close it on each later return.
struct source_session {
  Display* d = nullptr;
  Window self = None;
  Window target = None;   // the window dropped on
  Window deliver = None;  // where messages go: the target or its proxy
  Atom uri_list = None;

  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  void send(const char* type, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    // Names the target even when the event is delivered to a proxy, which learns from it which
    // window is meant.
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(self);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server passes the event to the client that created the
    // destination window, whatever that client selected.
    XSendEvent(d, deliver, False, NoEventMask, &e);
    XFlush(d);
  }

  // Server time from a property change on our own window.
  Time now(clock_type::time_point deadline) {
    unsigned char byte = 0;
    // Appending zero bytes leaves the property as it is but still makes the server report a
    // change. The event arrives only because xdnd_drop selected PropertyChangeMask on this window.
    XChangeProperty(d, self, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &byte, 0);
    XFlush(d);
    XEvent e;
    // Other events met here are discarded, so this belongs before the first message to the target.
    while (next_event(d, e, deadline))
      if (e.type == PropertyNotify && e.xproperty.window == self) return e.xproperty.time;
    return CurrentTime;
  }

  // Answers a request for the selection: the uri-list for text/uri-list,
  // nothing for any other type. In pieces, the requestor asks for each
  // next one by deleting the property. An XdndFinished that comes
  // meanwhile is kept for the caller.
  void answer(const XSelectionRequestEvent& r, const std::string& text,
              const xdnd_drop_options& options, clock_type::time_point deadline, xdnd_outcome& out,
              XEvent& finished_event, bool& finished) {
    // 0 means the list goes out whole. Endless sending needs pieces, so without a given size it
    // takes 65536 bytes.
    const size_t piece = options.incremental_piece > 0 || !options.endless
                             ? options.incremental_piece
                             : size_t{65536};
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    const Atom property = r.property != None ? r.property : r.target;
    // Selected before the property is written: a target that deletes it at once would otherwise do
    // so unseen, and the loop below would wait in vain.
    if (r.target == uri_list) XSelectInput(d, r.requestor, PropertyChangeMask);
    if (r.target == uri_list && piece == 0) {
      change_large_property(d, r.requestor, property, uri_list, text);
      reply.xselection.property = property;
    } else if (r.target == uri_list) {
      // The announcement carries the size of the list alone; endless filler comes on top of it.
      // Deleting this property is the target's request for the first piece.
      const long size = static_cast<long>(text.size());
      XChangeProperty(d, r.requestor, property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      reply.xselection.property = property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    // Handed over once the server holds it: what the server still has to
    // copy of a large list is this program's cost, not the target's.
    XSync(d, False);
    if (options.data_sent != nullptr) options.data_sent->store(true);
    if (r.target != uri_list) return;
    const std::string filler(piece > 0 ? piece : 1, '#');
    size_t offset = 0;
    bool ended = false;  // the whole list, or the empty last piece, is written
    XEvent e;
    // A target that stops taking part leaves the source waiting: it gives
    // up after a while, as sources do.
    auto idle_deadline = [&] {
      return std::min(deadline, clock_type::now() + std::chrono::milliseconds(3000));
    };
    auto until = idle_deadline();
    for (;;) {
      if (!next_event(d, e, until)) {
        // Only the idle limit counts as the target's silence, not the overall deadline. With 5000
        // ms in total and the last piece written at 1000, until is 4000 and the flag is set;
        // written at 3000, until is 5000 and it is not.
        out.target_stopped_asking = !out.transfer_ended && until < deadline;
        break;
      }
      if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
        finished_event = e;
        finished = true;
        continue;
      }
      // Our own writes raise PropertyNotify too, with state PropertyNewValue; only a deletion says
      // that the target has taken the data.
      if (e.type != PropertyNotify || e.xproperty.window != r.requestor ||
          e.xproperty.atom != property || e.xproperty.state != PropertyDelete)
        continue;
      if (ended || piece == 0) {
        out.transfer_ended = true;
        break;
      }
      // A list of 10 bytes in pieces of 4 goes out as 4, 4, 2 and 0 bytes, so pieces_sent ends at
      // 4. The deletion of the empty piece then ends the loop through the check above.
      std::string next;
      if (offset < text.size()) {
        next = text.substr(offset, piece);
        offset += next.size();
      } else if (options.endless) {
        next = filler;
      }
      XChangeProperty(d, r.requestor, property, uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(next.data()),
                      static_cast<int>(next.size()));
      XFlush(d);
      ++out.pieces_sent;
      // Filler is never empty, so an endless transfer stops only when next_event times out.
      ended = next.empty();
      until = idle_deadline();
    }
    XSelectInput(d, r.requestor, NoEventMask);
  }
};

// Bytes that stand for themselves in a URI; the slash is among them so that a path keeps its
// separators.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string uri_list_for(const std::vector<std::string>& paths) {
  static const char hex[] = "0123456789ABCDEF";
  std::string list;
  for (const auto& path : paths) {
    list += "file://";
    for (unsigned char c : path) {
      if (unreserved(c)) {
        list += static_cast<char>(c);
      } else {
        list += '%';
        list += hex[c >> 4];
        list += hex[c & 15];
      }
    }
    list += "\r\n";
  }
  return list;
}

xdnd_outcome xdnd_drop(const std::string& display_name, unsigned long target,
                       const std::string& uri_list, const xdnd_drop_options& options) {
  xdnd_outcome out;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(options.timeout_ms);
  source_session s;
  s.d = XOpenDisplay(display_name.c_str());
  if (!s.d) {
    out.error = "cannot open the display";
    return out;
  }
  Display* d = s.d;
  s.target = target;
  s.uri_list = s.atom("text/uri-list");
  XSetWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.event_mask = PropertyChangeMask;
  s.self = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);

  // The target must be aware; a proxy counts when it names itself.
  const long version = window_property(d, target, s.atom("XdndAware"), XA_ATOM);
  s.deliver = target;
  const Window proxy =
      static_cast<Window>(window_property(d, target, s.atom("XdndProxy"), XA_WINDOW));
  if (proxy != None) {
    // The self-reference tells a live proxy from a stale property whose window id now belongs to
    // something else.
    if (static_cast<Window>(window_property(d, proxy, s.atom("XdndProxy"), XA_WINDOW)) != proxy) {
      out.error = "XdndProxy of the proxy does not name itself";
    } else {
      s.deliver = proxy;
    }
  }
  // Spoken in the lower of the two versions, as sources do; 3 is the oldest
  // that carries the action and the time.
  if (version < 3 && out.error.empty()) out.error = "target is not XdndAware (version 3 or later)";
  const long spoken = version < 5 ? version : 5;
  if (!out.error.empty()) {
    XCloseDisplay(d);
    return out;
  }

  const Time time = s.now(deadline);
  // Ownership comes before XdndEnter, since the target may ask for the data as soon as it hears of
  // the drag.
  XSetSelectionOwner(d, s.atom("XdndSelection"), s.self, time);

  std::vector<long> types;
  for (const auto& t : options.types) types.push_back(static_cast<long>(s.atom(t.c_str())));
  // XdndEnter has room for three types. With more, the full list must be in the property before
  // the message goes out, and bit 0 sends the target there: version 5 with four types gives
  // 0x05000001.
  const bool many = types.size() > 3;
  if (many)
    XChangeProperty(d, s.self, s.atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()),
                    static_cast<int>(types.size()));
  long first[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i < types.size(); ++i) first[i] = types[i];
  const Atom copy = s.atom("XdndActionCopy");
  s.send("XdndEnter", (spoken << 24) | (many ? 1 : 0), first[0], first[1], first[2]);

  int x = 0, y = 0;
  Window child;
  // The point is sent in root coordinates, x in the upper 16 bits: a target at 100,50 gives
  // 102,52, packed as 6684724.
  XTranslateCoordinates(d, target, DefaultRootWindow(d), 2, 2, &x, &y, &child);
  s.send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, static_cast<long>(time),
         static_cast<long>(copy));

  XEvent e;
  XEvent early_finished;
  bool finished_early = false;
  const Atom status = s.atom("XdndStatus"), finished = s.atom("XdndFinished");
  while (!out.status_seen && next_event(d, e, deadline)) {
    // A target may read the data before it answers (wine does).
    if (e.type == SelectionRequest) {
      s.answer(e.xselectionrequest, uri_list, options, deadline, out, early_finished,
               finished_early);
    } else if (e.type == ClientMessage && e.xclient.message_type == status) {
      out.status_seen = true;
      if (static_cast<Window>(e.xclient.data.l[0]) != target)
        out.error = "XdndStatus names another target";
      out.accepted = e.xclient.data.l[1] & 1;
      out.status_action = atom_name(d, static_cast<Atom>(e.xclient.data.l[4]));
    }
  }
  if (!out.status_seen) {
    out.error = "no XdndStatus";
    s.send("XdndLeave", 0, 0, 0, 0);
  } else if (!out.accepted && !options.drop_when_refused) {
    s.send("XdndLeave", 0, 0, 0, 0);
  } else {
    s.send("XdndDrop", 0, static_cast<long>(time), 0, 0);
    out.dropped = true;
    // An XdndFinished that answer already took off the queue is handled first, without waiting for
    // another event that may not come.
    while (!out.finished_seen && (finished_early || next_event(d, e, deadline))) {
      if (finished_early) {
        e = early_finished;
        finished_early = false;
      }
      if (e.type == SelectionRequest) {
        s.answer(e.xselectionrequest, uri_list, options, deadline, out, early_finished,
                 finished_early);
      } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
        out.finished_seen = true;
        if (static_cast<Window>(e.xclient.data.l[0]) != target)
          out.error = "XdndFinished names another target";
        out.finished_accepted = e.xclient.data.l[1] & 1;
        out.finished_action = atom_name(d, static_cast<Atom>(e.xclient.data.l[2]));
      }
    }
    if (!out.finished_seen) out.error = "no XdndFinished";
  }
  XDestroyWindow(d, s.self);
  XCloseDisplay(d);
  return out;
}
