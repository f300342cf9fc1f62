// The X selections from the test's side: reading what the program offers,
// and offering a text for the program to paste, as another client would.
#pragma once
#include <atomic>
#include <string>
#include <thread>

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

// Owns a selection (PRIMARY unless named) with a text and answers requests
// for it (TARGETS, UTF8_STRING) from a thread of its own until destroyed.
class selection_source {
 public:
  bool start(const std::string& display_name, const std::string& utf8,
             const std::string& selection = "PRIMARY");
  int requests_answered() const { return answered_.load(); }
  ~selection_source();

 private:
  void serve();
  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};
