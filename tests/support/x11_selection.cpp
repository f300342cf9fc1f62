#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Waits for the SelectionNotify of our window; false on time-out.
bool wait_for_notify(Display* d, Window w, clock_type::time_point deadline, XEvent& out) {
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
  if (!wait_for_notify(d, w, deadline, e) || e.xselection.property == None) return false;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return false;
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

bool selection_source::start(const std::string& display_name, const std::string& utf8,
                             const std::string& selection) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (d == nullptr) return false;
  display_ = d;
  text_ = utf8;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom owned = XInternAtom(d, selection.c_str(), False);
  XSetSelectionOwner(d, owned, window_, CurrentTime);
  if (XGetSelectionOwner(d, owned) != window_) return false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void selection_source::serve() {
  Display* d = static_cast<Display*>(display_);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  while (!stop_.load()) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != SelectionRequest) continue;
      const XSelectionRequestEvent& r = e.xselectionrequest;
      Atom property = r.property != None ? r.property : r.target;
      bool ok = true;
      if (r.target == targets) {
        Atom offered[2] = {targets, utf8};
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
      } else if (r.target == utf8) {
        XChangeProperty(d, r.requestor, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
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
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
      if (ok) ++answered_;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
}

selection_source::~selection_source() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}
