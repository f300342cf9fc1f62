// The floor of the program's idle cost: its rhythm and nothing else. Three
// threads sleep in the program's steps (a timer pass every millisecond,
// housekeeping and redisplay every 16 ms) and do no work, until killed.
//
// With --every-step, four threads sleep in every step the program's idle
// threads take: the timer's 1 ms; the key wait's 10 ms; housekeeping's
// 15 ms and then 1 ms; the window loop's 12 ms wait and the redisplay
// tick's 4 ms. That is the least the program's rhythm can cost, as every
// wake costs a switch.
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using std::chrono::milliseconds;

[[noreturn]] void sleep_forever_in_steps_of(milliseconds step) {
  for (;;) std::this_thread::sleep_for(step);
}

[[noreturn]] void sleep_forever_in_pairs_of(milliseconds first, milliseconds second) {
  for (;;) {
    std::this_thread::sleep_for(first);
    std::this_thread::sleep_for(second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--every-step") == 0) {
    std::thread([] { sleep_forever_in_steps_of(milliseconds(1)); }).detach();
    std::thread([] { sleep_forever_in_steps_of(milliseconds(10)); }).detach();
    std::thread([] { sleep_forever_in_pairs_of(milliseconds(15), milliseconds(1)); }).detach();
    sleep_forever_in_pairs_of(milliseconds(12), milliseconds(4));
  }
  std::thread([] { sleep_forever_in_steps_of(milliseconds(1)); }).detach();
  std::thread([] { sleep_forever_in_steps_of(milliseconds(16)); }).detach();
  sleep_forever_in_steps_of(milliseconds(16));
}
