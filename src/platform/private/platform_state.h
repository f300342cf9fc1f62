// State shared by the platform files only.
#pragma once
#include <functional>
#include <mutex>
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

}  // namespace platform
