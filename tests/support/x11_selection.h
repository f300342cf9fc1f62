// The X selections from the test's side: reading what the program offers,
// and offering a text for the program to paste, as another client would.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct selection_reading {
  bool owned = false;        // some client owns the selection
  bool offers_utf8 = false;  // UTF8_STRING is among its TARGETS
  bool answered = false;     // the UTF8_STRING request was answered
  std::string text;
};

// Asks the owner of a selection ("PRIMARY", "CLIPBOARD") for its TARGETS and
// then its text as UTF8_STRING, on a connection of its own.
selection_reading read_selection(const std::string& display_name, const std::string& selection,
                                 int timeout_ms = 5000);
// The same for another target ("STRING", "TEXT"): the bytes as given.
selection_reading read_selection_as(const std::string& display_name, const std::string& selection,
                                    const std::string& target, int timeout_ms = 5000);

// How a selection source hands its text out. A well-behaved owner gives
// small texts whole and large ones in pieces (INCR); a hostile one never
// ends, or says one thing and does another.
struct selection_offer {
  // The texts answered in turn: request k gets texts[k % size].
  std::vector<std::string> texts;
  // In pieces of this many bytes (INCR); 0 gives the text whole.
  size_t incremental_piece = 0;
  enum class trick {
    none,
    endless,           // INCR: after the text, pieces of filler that never end
    wide_format,       // the text as 32-bit items under the type UTF8_STRING
    announces_more,    // INCR: announces 64 MiB, sends the text, then ends
    missing_property,  // the answer names a property that was never set
    refuses,           // every request answered "no" (property None)
    silent,            // no request ever answered
    not_text,          // the text answered under the type image/png
  };
  trick lie = trick::none;
  // Each answer is sent this long after its request came (0: at once).
  int answer_delay_ms = 0;
};

// Owns a selection (PRIMARY unless named) with a text and answers requests
// for it (TARGETS, UTF8_STRING) from a thread of its own until destroyed.
// Texts of several MiB are written in appended parts, as the server takes
// no single request that large.
class selection_source {
 public:
  bool start(const std::string& display_name, const std::string& utf8,
             const std::string& selection = "PRIMARY");
  bool start(const std::string& display_name, const selection_offer& offer,
             const std::string& selection = "PRIMARY");
  int requests_answered() const { return answered_.load(); }
  // Requests received, for any target, answered or not.
  int requests_seen() const { return seen_.load(); }
  // Transfers the requestor saw to their end: it deleted the property after
  // a whole text, or after the empty last piece of an INCR transfer.
  int transfers_completed() const { return completed_.load(); }
  // INCR pieces written (the empty last one included).
  long pieces_sent() const { return pieces_.load(); }
  // Milliseconds since the last piece was written, or since the start.
  long ms_since_last_piece() const;
  ~selection_source();

 private:
  struct transfer;
  void serve();
  void* display_ = nullptr;
  unsigned long window_ = 0;
  selection_offer offer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> seen_{0};
  std::atomic<int> completed_{0};
  std::atomic<long> pieces_{0};
  std::atomic<long> last_piece_ms_{0};  // of a steady clock
  std::thread thread_;
};

// Writes a property of any size: in parts of at most 4 MiB, appended.
void change_large_property(void* display, unsigned long window, unsigned long property,
                           unsigned long type, const std::string& bytes);
