// The floor of the program's idle cost: its rhythm and nothing else. Three
// threads sleep in the program's steps (a timer pass every millisecond,
// housekeeping and redisplay every 16 ms) and do no work, until killed.
#include <chrono>
#include <thread>

namespace {

[[noreturn]] void sleep_forever_in_steps_of(std::chrono::milliseconds step) {
  for (;;) std::this_thread::sleep_for(step);
}

}  // namespace

int main() {
  std::thread([] { sleep_forever_in_steps_of(std::chrono::milliseconds(1)); }).detach();
  std::thread([] { sleep_forever_in_steps_of(std::chrono::milliseconds(16)); }).detach();
  sleep_forever_in_steps_of(std::chrono::milliseconds(16));
}
