/*
 * Plays both sides of an X selection transfer, each on its own display connection. The reading
 * side asks the owner to convert the selection into a property of a throwaway window and copies
 * the bytes from there. The owning side runs a thread that answers requests, hands long texts over
 * in pieces and, when the offer says so, breaks the protocol in a chosen way. What drives a
 * transfer forward is the requestor deleting the property. The thread shares its stop flag and the
 * time of the last piece with the test through atomics.
 */
#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Only differences between two of these values mean anything, as the clock's starting point is
// arbitrary.
long steady_ms() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch())
          .count());
}

// Waits for the SelectionNotify of our window; false on time-out.
bool wait_for_notify(Display* d, Window w, clock_type::time_point deadline, XEvent& out) {
  // Xlib may already hold events that poll cannot see on the socket, so its queue is emptied
  // before each sleep. The 20 ms limit brings the loop back to check the deadline; other events
  // are dropped.
  while (clock_type::now() < deadline) {
    while (XPending(d) > 0) {
      XNextEvent(d, &out);
      if (out.type == SelectionNotify && out.xselection.requestor == w) return true;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return false;
}

bool convert(Display* d, Window w, Atom selection, Atom target, Atom property,
             clock_type::time_point deadline, Atom& type, std::vector<unsigned char>& bytes,
             int& format) {
  XConvertSelection(d, selection, target, property, w, CurrentTime);
  XFlush(d);
  XEvent e;
  // A reply without a property is the owner's refusal.
  if (!wait_for_notify(d, w, deadline, e) || e.xselection.property == None) return false;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, and LONG_MAX / 4 keeps the byte count from overflowing. True
  // deletes the property once it is read whole, which tells the owner that the data was taken.
  if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  // Xlib hands over format 32 items as longs whatever their size: two atoms take 16 bytes where a
  // long has 8.
  size_t size = format == 32 ? count * sizeof(long) : format == 16 ? count * 2 : count;
  bytes.assign(data, data + size);
  if (data != nullptr) XFree(data);
  return true;
}

}  // namespace

selection_reading read_selection_as(const std::string& display_name,
                                    const std::string& selection_name, const std::string& target,
                                    int timeout_ms) {
  selection_reading result;
  Display* d = XOpenDisplay(display_name.c_str());
  if (d == nullptr) return result;
  // One deadline covers both conversions, so a slow answer to TARGETS leaves less time for the
  // text.
  auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(d, selection_name.c_str(), False);
  Atom property = XInternAtom(d, "TEST_SELECTION", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  result.owned = XGetSelectionOwner(d, selection) != None;
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;
  if (result.owned &&
      convert(d, w, selection, XInternAtom(d, "TARGETS", False), property, deadline, type, bytes,
              format) &&
      type == XA_ATOM && format == 32) {
    const long* atoms = reinterpret_cast<const long*>(bytes.data());
    for (size_t i = 0; i < bytes.size() / sizeof(long); ++i)
      if (static_cast<Atom>(atoms[i]) == utf8) result.offers_utf8 = true;
  }
  // An INCR announcement has format 32, so a text offered in pieces is left unanswered here rather
  // than mistaken for its content.
  if (result.owned &&
      convert(d, w, selection, XInternAtom(d, target.c_str(), False), property, deadline, type,
              bytes, format) &&
      format == 8) {
    result.answered = true;
    result.text.assign(bytes.begin(), bytes.end());
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return result;
}

selection_reading read_selection(const std::string& display_name, const std::string& selection,
                                 int timeout_ms) {
  return read_selection_as(display_name, selection, "UTF8_STRING", timeout_ms);
}

void change_large_property(void* display, unsigned long window, unsigned long property,
                           unsigned long type, const std::string& bytes) {
  Display* d = static_cast<Display*>(display);
  constexpr size_t part = 4u << 20;
  size_t offset = 0;
  // Runs at least once, so an empty text still creates an empty property. 10 MiB goes out as 4, 4
  // and 2 MiB, the first replacing the old value and the others appended.
  do {
    const size_t n = std::min(part, bytes.size() - offset);
    XChangeProperty(d, window, property, type, 8, offset == 0 ? PropModeReplace : PropModeAppend,
                    reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                    static_cast<int>(n));
    offset += n;
  } while (offset < bytes.size());
}

bool selection_source::start(const std::string& display_name, const std::string& utf8,
                             const std::string& selection) {
  selection_offer offer;
  offer.texts = {utf8};
  return start(display_name, offer, selection);
}

bool selection_source::start(const std::string& display_name, const selection_offer& offer,
                             const std::string& selection) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (d == nullptr || offer.texts.empty()) return false;
  // Stored before the ownership check, so that the destructor closes the connection even when
  // start fails below.
  display_ = d;
  offer_ = offer;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom owned = XInternAtom(d, selection.c_str(), False);
  XSetSelectionOwner(d, owned, window_, CurrentTime);
  // XSetSelectionOwner reports no result, so the server is asked who owns the selection now.
  if (XGetSelectionOwner(d, owned) != window_) return false;
  // Set before the thread exists: until a first piece is written, the time counts from here.
  last_piece_ms_.store(steady_ms());
  thread_ = std::thread([this] { serve(); });
  return true;
}

long selection_source::ms_since_last_piece() const { return steady_ms() - last_piece_ms_.load(); }

// A text being handed to one requestor's property.
struct selection_source::transfer {
  Window requestor = 0;
  Atom property = 0;
  std::string text;
  // Bytes of the text already written; used only by incremental transfers.
  size_t offset = 0;
  bool incremental = false;
  bool ended = false;  // the empty last piece is written
};

// Each round handles the queued events, answers the delayed requests that are due, then sleeps
// briefly. Until the destructor joins this thread, the transfers and the waiting requests are
// touched by it alone.
void selection_source::serve() {
  Display* d = static_cast<Display*>(display_);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom incr = XInternAtom(d, "INCR", False);
  std::vector<transfer> transfers;
  size_t next_text = 0;
  // At least one byte long, because an empty piece would end a transfer that is meant to be
  // endless.
  const std::string filler(offer_.incremental_piece > 0 ? offer_.incremental_piece : 1, 'x');
  // Writes the next piece. Ten bytes in pieces of four go out as 4, 4, 2 and then an empty piece,
  // which marks the end to the requestor.
  auto write_piece = [&](transfer& t) {
    const bool endless = offer_.lie == selection_offer::trick::endless;
    std::string piece;
    if (t.offset < t.text.size()) {
      piece = t.text.substr(t.offset, offer_.incremental_piece);
      t.offset += piece.size();
    } else if (endless) {
      piece = filler;
    }
    XChangeProperty(d, t.requestor, t.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece.data()),
                    static_cast<int>(piece.size()));
    t.ended = piece.empty();
    ++pieces_;
    last_piece_ms_.store(steady_ms());
  };
  struct waiting_request {
    XSelectionRequestEvent request;
    clock_type::time_point due;
  };
  std::vector<waiting_request> delayed;
  const Atom image = XInternAtom(d, "image/png", False);
  auto answer = [&](const XSelectionRequestEvent& r) {
    // By convention, a requestor that names no property gets the answer in one named after the
    // target.
    Atom property = r.property != None ? r.property : r.target;
    bool ok = offer_.lie != selection_offer::trick::refuses;
    if (!ok) {
      // Refused whatever was asked for.
    } else if (r.target == targets) {
      Atom offered[2] = {targets, utf8};
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 2);
    } else if (r.target == utf8) {
      transfer t;
      t.requestor = r.requestor;
      t.property = property;
      // Successive text requests take the texts in turn and start over after the last; requests
      // for TARGETS do not advance the turn.
      t.text = offer_.texts[next_text++ % offer_.texts.size()];
      // A new request for the same property replaces one under way.
      for (size_t i = 0; i < transfers.size(); ++i)
        if (transfers[i].requestor == t.requestor && transfers[i].property == t.property)
          transfers.erase(transfers.begin() + static_cast<long>(i--));
      // Must come before the property is written, or the requestor's deletion could go unnoticed
      // and the transfer would never move on.
      XSelectInput(d, r.requestor, PropertyChangeMask);
      switch (offer_.lie) {
        case selection_offer::trick::wide_format:
          // The count is in longs, matching how Xlib reads format 32 data; bytes that do not fill
          // a last long are left out.
          XChangeProperty(d, r.requestor, property, utf8, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(t.text.data()),
                          static_cast<int>(t.text.size() / sizeof(long)));
          break;
        case selection_offer::trick::missing_property:
          // The reply still names this property as a success, but the requestor finds nothing
          // there.
          XDeleteProperty(d, r.requestor, property);
          break;
        case selection_offer::trick::not_text:
          change_large_property(d, r.requestor, property, image, t.text);
          break;
        default: {
          const bool pieces = offer_.incremental_piece > 0 ||
                              offer_.lie == selection_offer::trick::endless ||
                              offer_.lie == selection_offer::trick::announces_more;
          if (pieces) {
            if (offer_.incremental_piece == 0) offer_.incremental_piece = 65536;
            t.incremental = true;
            // The INCR value is the size the requestor is told to expect: here 64 MiB, whatever
            // the text's real length. The pieces themselves start only when the requestor deletes
            // this announcement.
            const long size = offer_.lie == selection_offer::trick::announces_more
                                  ? 64l << 20
                                  : static_cast<long>(t.text.size());
            XChangeProperty(d, r.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
          } else {
            change_large_property(d, r.requestor, property, utf8, t.text);
          }
        }
      }
      // With no property there is no deletion to wait for, so such a transfer would stay in the
      // list for good.
      if (offer_.lie != selection_offer::trick::missing_property) transfers.push_back(t);
    } else {
      ok = false;
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = ok ? property : None;
    reply.xselection.time = r.time;
    // Sent after the property is written, since the requestor may read it as soon as this arrives.
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
    if (ok) ++answered_;
  };
  while (!stop_.load()) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      // The thread's own writes also raise PropertyNotify, but with the state PropertyNewValue;
      // they fall through and are skipped below.
      if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
        for (size_t i = 0; i < transfers.size(); ++i) {
          transfer& t = transfers[i];
          if (t.requestor != e.xproperty.window || t.property != e.xproperty.atom) continue;
          // A text written whole is complete at its first deletion. One in pieces needs the empty
          // last piece deleted as well; any earlier deletion asks for the next piece.
          if (!t.incremental || t.ended) {
            ++completed_;
            transfers.erase(transfers.begin() + static_cast<long>(i));
          } else {
            write_piece(t);
          }
          XFlush(d);
          break;
        }
        continue;
      }
      if (e.type != SelectionRequest) continue;
      // Counted before the silent case, so a test can tell that a request came even though it gets
      // no reply.
      ++seen_;
      if (offer_.lie == selection_offer::trick::silent) continue;
      // The delay is the same for each request, so the list stays ordered by due time and checking
      // its front is enough.
      delayed.push_back({e.xselectionrequest,
                         clock_type::now() + std::chrono::milliseconds(offer_.answer_delay_ms)});
    }
    // The requests whose time has come, in the order they came.
    while (!delayed.empty() && delayed.front().due <= clock_type::now()) {
      answer(delayed.front().request);
      delayed.erase(delayed.begin());
    }
    // The limit lets the loop notice the stop flag and due requests without any X traffic; an
    // answer may therefore come some 20 ms late.
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
}

selection_source::~selection_source() {
  // The thread must have ended before the connection it uses is closed. It is not joinable when
  // start failed or was not called.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}
