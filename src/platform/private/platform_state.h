// State shared by the platform files only.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct fake_box_state {
  std::mutex mutex;
  bool active = false;
  bool echo = false;
  std::vector<int> answers;
  size_t next_answer = 0;
  std::vector<message_box_call> calls;
};

fake_box_state& fake_box();
int fake_message_box(native_window owner, const char* text, const char* caption, unsigned style);
std::function<int16_t(int)>& key_state_source();
const char*& display_name();

struct client_size {
  int32_t width = 640;
  int32_t height = 400;
};
// The client size the window keeps while windowed.
client_size& windowed_client_size();

// The first line of what read_some delivers (bytes read, 0 at the end or on
// a failure), read until its line end or one byte past max_length; false
// when the line is longer than max_length.
bool read_first_line(const std::function<size_t(char* into, size_t room)>& read_some,
                     size_t max_length, std::string& line);

}  // namespace platform
