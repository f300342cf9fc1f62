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
//
// Each middle click asks for PRIMARY once, in the order clicked: the clicks
// wait in a queue, and the next one is asked for once the text of the one
// before is handed on. Only what a paste types is read (see
// paste_byte_limit); the rest of a larger text is drained so that its owner
// sees the transfer end. An owner that does not answer in time is left,
// and the next click is asked for. A paste that is refused, is not text or
// comes too late types nothing: an answer counts only for the request it
// names (its property and the click's time), and each request reads into
// a fresh property of the slots in turn, so that a late owner's write
// cannot land in the next click's text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// A paste types at most paste_character_limit characters: four bytes each
// hold them in UTF-8 (a CR LF line end counts one and takes two), and two
// more keep a line end right after the last one whole.
constexpr size_t paste_byte_limit = 4 * paste_character_limit + 2;
// An owner has this long to answer a request before later clicks go on
// without it: one that writes a large answer on a busy machine may take
// seconds, and a click given up on would leave its answer unread.
constexpr unsigned answer_timeout_ms = 10000;
// Transfers that may drain at once, each into a property of its own.
constexpr int paste_slot_count = 4;

// One paste being asked for or read.
struct paste_slot {
  Atom property = None;
  bool busy = false;
  bool answered = false;   // the owner has named the property
  bool delivered = false;  // the text is handed on
  Atom target = None;
  Time time = CurrentTime;
  int serial = 0;
  incoming_transfer transfer;
};

struct clipboard_state {
  Display* display = nullptr;
  Window window = 0;
  Atom primary = None, clipboard = None, targets = None, utf8 = None, text = None, incr = None;
  std::string offered;  // UTF-8
  bool own_primary = false;
  bool own_clipboard = false;
  Time input_time = CurrentTime;  // of the newest input event
  // Clicks not yet asked for, by their time.
  std::deque<Time> clicks;
  paste_slot slots[paste_slot_count];
  int current = -1;    // the slot whose text comes next, -1 when none
  int last_used = -1;  // the slot asked with most recently
  int serial = 0;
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

void ask_next();

void ask(paste_slot& slot) {
  XConvertSelection(clip.display, clip.primary, slot.target, slot.property, clip.window, slot.time);
  XFlush(clip.display);
}

// Hands the slot's text on once it is whole or all a paste uses, and frees
// the slot once its transfer has ended.
void settle(paste_slot& slot) {
  incoming_transfer& t = slot.transfer;
  if (!slot.delivered && slot.answered && (t.ended || t.data.size() >= t.limit)) {
    slot.delivered = true;
    // Only text types: anything else the owner hands over is dropped.
    const bool text_type = t.type == clip.utf8 || t.type == XA_STRING || t.type == clip.text;
    std::string text = t.broken || !text_type ? std::string() : t.data;
    if (t.type == XA_STRING) text = latin1_to_utf8(text);
    if (clip.current >= 0 && &slot == &clip.slots[clip.current]) clip.current = -1;
    if (!text.empty() && clip.deliver != nullptr) clip.deliver(text);
  }
  if (slot.delivered && (!slot.answered || t.ended)) slot.busy = false;
  ask_next();
}

// Drops what is left of a paste that was refused or took too long: what
// has not been handed on yet types nothing.
void give_up(paste_slot& slot) {
  if (!slot.delivered) slot.transfer.broken = true;
  slot.transfer.ended = true;
  slot.answered = true;
  settle(slot);
}

void on_paste_deadline(int serial) {
  for (paste_slot& slot : clip.slots) {
    if (!slot.busy || slot.serial != serial) continue;
    if (slot.answered && !slot.transfer.ended) {
      // Pieces still coming: they have until the drain time is over.
      const long left = slot.transfer.started_ms + transfer_drain_ms - transfer_clock_ms();
      if (left > 0) {
        schedule_window_timer(static_cast<unsigned>(left), on_paste_deadline, serial);
        return;
      }
    }
    give_up(slot);
    return;
  }
}

void ask_next() {
  if (clip.current >= 0 || clip.clicks.empty()) return;
  // The slots in turn, starting after the one used last.
  for (int k = 1; k <= paste_slot_count; ++k) {
    const int i = (clip.last_used + k) % paste_slot_count;
    paste_slot& slot = clip.slots[i];
    if (slot.busy) continue;
    slot.busy = true;
    slot.answered = false;
    slot.delivered = false;
    slot.transfer = incoming_transfer{};
    clip.last_used = i;
    slot.target = clip.utf8;
    slot.time = clip.clicks.front();
    slot.serial = ++clip.serial;
    clip.clicks.pop_front();
    clip.current = i;
    ask(slot);
    schedule_window_timer(answer_timeout_ms, on_paste_deadline, slot.serial);
    return;
  }
}

void answer_arrived(const XSelectionEvent& n) {
  if (clip.current < 0) return;
  paste_slot& slot = clip.slots[clip.current];
  // An answer to an earlier request (one given up on) is not this one's.
  if (slot.answered || n.target != slot.target) return;
  if (n.property != None && n.property != slot.property) return;
  if (slot.time != CurrentTime && n.time != CurrentTime && n.time != slot.time) return;
  if (n.property == None) {
    // No UTF-8 from the owner: plain Latin-1 is the older way to ask.
    if (slot.target == clip.utf8) {
      slot.target = XA_STRING;
      ask(slot);
      return;
    }
    give_up(slot);
    return;
  }
  slot.answered = true;
  transfer_begin(slot.transfer, clip.display, clip.window, slot.property, paste_byte_limit);
  settle(slot);
}

}  // namespace

void clipboard_attach(Display* own) {
  clip = clipboard_state{};
  clip.display = own;
  XSetWindowAttributes attributes{};
  // Pieces of a transfer come as changes of its property.
  attributes.event_mask = PropertyChangeMask;
  clip.window = XCreateWindow(own, DefaultRootWindow(own), -10, -10, 1, 1, 0, 0, InputOnly,
                              CopyFromParent, CWEventMask, &attributes);
  clip.primary = XA_PRIMARY;
  clip.clipboard = XInternAtom(own, "CLIPBOARD", False);
  clip.targets = XInternAtom(own, "TARGETS", False);
  clip.utf8 = XInternAtom(own, "UTF8_STRING", False);
  clip.text = XInternAtom(own, "TEXT", False);
  clip.incr = XInternAtom(own, "INCR", False);
  for (int i = 0; i < paste_slot_count; ++i) {
    const std::string name = "ZUKUNFTSWERT_PASTE_" + std::to_string(i);
    clip.slots[i].property = XInternAtom(own, name.c_str(), False);
  }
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
      if (e.xselection.selection == clip.primary) answer_arrived(e.xselection);
      return true;
    case PropertyNotify:
      if (e.xproperty.window != clip.window) return false;
      for (paste_slot& slot : clip.slots)
        if (slot.busy && transfer_piece(slot.transfer, e.xproperty)) {
          settle(slot);
          break;
        }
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
  clip.clicks.push_back(clip.input_time);
  ask_next();
}

void cancel_pastes() {
  clip.clicks.clear();
  if (clip.current < 0) return;
  // Its text is never handed on; a transfer under way drains to its end.
  paste_slot& slot = clip.slots[clip.current];
  clip.current = -1;
  slot.delivered = true;
  settle(slot);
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
