// Reading what another client hands over through a property, bounded.
//
// A whole property is read from its start in parts and no further than
// the limit; the server keeps the rest, and deleting the property drops
// it. In an INCR transfer the owner writes one piece at a time and waits
// for us to delete it; beyond the limit we only ask for each piece's size
// and delete it, up to the empty piece that ends the transfer.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>

#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// Bytes asked for in one reply: 256 KiB keeps every round short.
constexpr long part_units = 65536;  // 32-bit units

constexpr transfer_calls xlib_calls = {XGetWindowProperty, XDeleteProperty, XFlush, XInternAtom};
const transfer_calls* calls = &xlib_calls;

struct property_reading {
  bool exists = false;
  Atom type = None;
  int format = 0;
  size_t size = 0;  // of the whole property, in bytes for format 8
};

// Appends at most room bytes of an 8-bit property to out; reads nothing
// of other formats. size tells the whole property's length.
property_reading read_part(Display* d, Window w, Atom property, size_t room, std::string& out) {
  property_reading r;
  long offset = 0;
  size_t kept = 0;
  for (;;) {
    const size_t wanted = room - kept;
    const long units = std::min<long>(part_units, static_cast<long>((wanted + 3) / 4));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (calls->get_property(d, w, property, offset, r.format == 8 || offset == 0 ? units : 0, False,
                            AnyPropertyType, &type, &format, &count, &after, &data) != Success)
      return r;
    r.exists = type != None;
    r.type = type;
    r.format = format;
    if (format != 8) {
      // Not bytes: only its size counts.
      r.size = count * static_cast<size_t>(format / 8) + after;
      if (data) XFree(data);
      return r;
    }
    const size_t take = std::min(static_cast<size_t>(count), wanted);
    if (data) {
      out.append(reinterpret_cast<const char*>(data), take);
      XFree(data);
    }
    kept += take;
    r.size = static_cast<size_t>(offset) * 4 + count + after;
    if (after == 0 || kept >= room || count == 0) return r;
    offset += static_cast<long>(count / 4);
  }
}

// Reads what is still room for from the property, then deletes it.
property_reading take_property(incoming_transfer& t) {
  const size_t room = t.over || t.broken ? 0 : t.limit - t.data.size();
  property_reading r = read_part(t.d, t.window, t.property, room, t.data);
  calls->delete_property(t.d, t.window, t.property);
  calls->flush(t.d);
  if (r.exists && r.format != 8 && r.size > 0) t.broken = true;
  if (r.format == 8 && r.size > room && !t.broken) {
    t.over = true;
    t.drained += r.size - room;
  } else if (t.over || t.broken) {
    t.drained += r.size;
  }
  return r;
}

}  // namespace

void use_transfer_calls(const transfer_calls* replacement) {
  calls = replacement != nullptr ? replacement : &xlib_calls;
}

long transfer_clock_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

void transfer_begin(incoming_transfer& t, Display* d, Window w, Atom property, size_t limit) {
  t = incoming_transfer{};
  t.d = d;
  t.window = w;
  t.property = property;
  t.limit = limit;
  t.started_ms = transfer_clock_ms();
  Atom incr = calls->intern_atom(d, "INCR", False);
  // The first look asks for no bytes: an INCR announcement is not text.
  std::string nothing;
  property_reading head = read_part(d, w, property, 0, nothing);
  if (!head.exists) {
    t.broken = true;
    t.ended = true;
    return;
  }
  if (head.type == incr) {
    // Deleting the announcement asks for the first piece.
    t.pieces = true;
    calls->delete_property(d, w, property);
    calls->flush(d);
    return;
  }
  property_reading r = take_property(t);
  t.type = r.type;
  t.ended = true;
}

bool transfer_piece(incoming_transfer& t, const XPropertyEvent& e) {
  if (!t.pieces || t.ended || e.window != t.window || e.atom != t.property) return false;
  if (e.state != PropertyNewValue) return true;
  // An owner that keeps sending beyond the limit is left to itself.
  if ((t.over || t.broken) && (transfer_clock_ms() - t.started_ms > transfer_drain_ms ||
                               t.drained > transfer_drain_bytes)) {
    t.ended = true;
    return true;
  }
  property_reading r = take_property(t);
  if (t.type == None) t.type = r.type;
  // The empty piece ends the transfer.
  if (r.size == 0) t.ended = true;
  return true;
}

}  // namespace platform
