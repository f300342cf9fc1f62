// A drag source of the XDND protocol on a connection of its own: drops a
// list of files (or any uri-list text) onto a window, as a file manager
// does, and reports what the target answered.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct xdnd_drop_options {
  std::vector<std::string> types = {"text/uri-list"};  // offered in this order
  // A well-behaved source leaves when its drop is refused; a racing one
  // may drop anyway.
  bool drop_when_refused = false;
  // Hands the list out in pieces of this many bytes (the INCR transfer of
  // large selections); 0 gives it whole.
  size_t incremental_piece = 0;
  // In pieces, filler after the list that never ends: the source keeps
  // sending for as long as the target takes pieces.
  bool endless = false;
  int timeout_ms = 5000;
  // Set once the list (or the INCR announcement) is in the target's
  // property and the SelectionNotify is sent.
  std::atomic<bool>* data_sent = nullptr;
};

struct xdnd_outcome {
  bool status_seen = false;   // XdndStatus came
  bool accepted = false;      // ... and accepted the drop
  std::string status_action;  // action named in the status (empty for None)
  bool dropped = false;       // XdndDrop was sent
  bool finished_seen = false;
  bool finished_accepted = false;
  std::string finished_action;
  long pieces_sent = 0;         // INCR pieces written, the empty last one included
  bool transfer_ended = false;  // the target deleted the whole list or the empty last piece
  // The target stopped asking for pieces: the source waited for the next
  // request in vain and gave up, long before its own deadline.
  bool target_stopped_asking = false;
  std::string error;  // what went wrong on the source's side, empty if nothing
};

// "file:///..." URIs of the paths, percent-encoded, each ended by CR LF.
std::string uri_list_for(const std::vector<std::string>& paths);

// Drags onto target (hovering at its top-left corner) and drops there.
xdnd_outcome xdnd_drop(const std::string& display_name, unsigned long target,
                       const std::string& uri_list, const xdnd_drop_options& options = {});
