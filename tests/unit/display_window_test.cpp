// Window callbacks without a window: the redisplay interval, the reshape
// bookkeeping, the mouse ring and the hook cases.
#include <gtest/gtest.h>

#include "display/renderer.h"
#include "display/window_callbacks.h"
#include "runtime/threads.h"

namespace {

// Fixture for callbacks that work on globals: the renderer, the mouse ring and the close flags
// outlive a test, so each test starts them afresh.
class WindowCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_cache_startup();
    mouse_queue_startup();
    close_requested.store(0);
  }
  // The hook case leaves a bit set in close_requested; clearing it here keeps the request from
  // reaching other tests in the program.
  void TearDown() override { close_requested.store(0); }

  static const mouse_event& event_at(int index) { return mouse_queue.events[index]; }
  // write_index names the slot written last, not the next free one, so the newest event is read
  // straight from it.
  static const mouse_event& last_event() { return event_at(mouse_queue.write_index); }
};

// The period in whole milliseconds less 4, never below 1: 1000/60 gives 16, so 12, while 250 Hz
// would come to 0 and is held at 1.
TEST(RedisplayInterval, SixteenMillisecondRhythmLessTheFourSlept) {
  struct {
    double rate;
    int32_t interval_ms;
  } cases[] = {{60.0, 12}, {30.0, 29}, {100.0, 6}, {200.0, 1}, {250.0, 1}, {1000.0, 1}};
  for (const auto& c : cases) EXPECT_EQ(redisplay_interval_ms(c.rate), c.interval_ms) << c.rate;
}

TEST_F(WindowCallbacksTest, ReshapeRecordsSizesAndForcesADrawnPassEvenAtTheSameSize) {
  on_reshape(800, 500);
  EXPECT_EQ(renderer.client_width, 800);
  EXPECT_EQ(renderer.client_height, 500);
  EXPECT_EQ(renderer.previous_client_width, 640);
  EXPECT_EQ(renderer.previous_client_height, 400);
  EXPECT_EQ(renderer.reshape_pending, 0);
  EXPECT_EQ(renderer.force_redraw, 1);
  EXPECT_EQ(resize_event_width, 800);
  EXPECT_EQ(resize_event_height, 500);
  EXPECT_EQ(resize_event_flag, -1);
  // Cleared by hand so that only the second call can set it again, this time with no change in
  // size.
  renderer.force_redraw = 0;
  on_reshape(800, 500);
  EXPECT_EQ(renderer.force_redraw, 1);
  EXPECT_EQ(renderer.previous_client_width, 800);
}

// Held buttons form a mask with bit n for button n: left is 1, right is 4, both are 5.
TEST_F(WindowCallbacksTest, ButtonsAreTrackedAcrossPressesReleasesAndMotion) {
  mouse_button(0, 0, 10, 20);  // left down
  EXPECT_EQ(last_event().buttons, 1u);
  mouse_button(2, 0, 11, 21);  // right down
  EXPECT_EQ(last_event().buttons, 5u);
  mouse_motion(30, 40);
  EXPECT_EQ(last_event().buttons, 5u);
  EXPECT_EQ(last_event().x, 30);
  EXPECT_EQ(last_event().y, 40);
  mouse_button(0, 1, 31, 41);  // left up
  EXPECT_EQ(last_event().buttons, 4u);
  mouse_button(0, 1, 31, 41);  // a second release changes nothing
  EXPECT_EQ(last_event().buttons, 4u);
  int32_t before = mouse_queue.write_index;
  mouse_button(7, 0, 0, 0);  // not one of the three buttons
  EXPECT_EQ(mouse_queue.write_index, before);
}

TEST_F(WindowCallbacksTest, WheelTurnAppendsAPressAndAReleaseAtThePointer) {
  mouse_button(1, 0, 5, 6);  // middle held
  struct {
    int direction;
    uint32_t pressed;
  } cases[] = {{1, 0x2u | 0x8u}, {-3, 0x2u | 0x10u}};
  // A turn is two events: the held mask plus 0x8 or 0x10, then the held mask alone. Only the sign
  // of the direction counts, so -3 still gives one pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    int32_t before = mouse_queue.write_index;
    mouse_wheel(0, c.direction, 50, 60);
    ASSERT_EQ(mouse_queue.write_index, before + 2);
    EXPECT_EQ(event_at(before + 1).buttons, c.pressed);
    EXPECT_EQ(event_at(before + 1).x, 50);
    EXPECT_EQ(event_at(before + 2).buttons, 0x2u);
    EXPECT_EQ(event_at(before + 2).y, 60);
  }
  int32_t before = mouse_queue.write_index;
  mouse_wheel(0, 0, 1, 1);
  EXPECT_EQ(mouse_queue.write_index, before);
}

TEST_F(WindowCallbacksTest, FullRingDropsTheOldestEventsOneByOne) {
  // The index advances before the write, so these events fill slots 1 to 65535 and leave slot 0,
  // where read_index stands, for the next one.
  for (int i = 1; i <= 65535; ++i) mouse_motion(i % 1000, i / 1000);
  EXPECT_EQ(mouse_queue.write_index, 65535);
  EXPECT_EQ(mouse_queue.read_index, 0);
  mouse_motion(7, 8);  // lands on the read index
  EXPECT_EQ(mouse_queue.write_index, 0);
  EXPECT_EQ(mouse_queue.read_index, 1);
  EXPECT_EQ(event_at(0).x, 7);
  mouse_motion(9, 9);
  EXPECT_EQ(mouse_queue.write_index, 1);
  EXPECT_EQ(mouse_queue.read_index, 2);
  EXPECT_EQ(event_at(2).x, 2);  // the oldest still held
}

TEST_F(WindowCallbacksTest, HookCasesCloseRawMovementDropsAndUnknownTypes) {
  EXPECT_EQ(window_event_hook(1, 0, 0, nullptr), 0);
  EXPECT_EQ(close_requested.load() & 1, 1);

  mouse_button(0, 0, 100, 200);
  // A movement adds two events, one with the deltas and one with zero deltas, which is why moved
  // is read one slot before the newest.
  EXPECT_EQ(window_event_hook(3, -4, 7, nullptr), 0);
  const mouse_event& moved = event_at(mouse_queue.write_index - 1);
  EXPECT_EQ(moved.movement_x, -4);
  EXPECT_EQ(moved.movement_y, 7);
  EXPECT_EQ(moved.x, 100);
  EXPECT_EQ(moved.buttons, 1u);
  EXPECT_EQ(last_event().movement_x, 0);
  EXPECT_EQ(last_event().movement_y, 0);
  EXPECT_EQ(last_event().y, 200);

  // The hook holds on to the very pointer passed in, so each drop is made with new and left to it.
  auto* first = new file_drop{{"a.txt", "b.txt"}};
  EXPECT_EQ(window_event_hook(4, 0, 0, first), 0);
  EXPECT_EQ(held_drop, first);
  EXPECT_EQ(held_drop_count, 2);
  auto* second = new file_drop{{"c.txt"}};
  EXPECT_EQ(window_event_hook(4, 0, 0, second), 0);  // the first is finished
  EXPECT_EQ(held_drop, second);
  EXPECT_EQ(held_drop_count, 1);

  EXPECT_EQ(window_event_hook(5, 0, 0, nullptr), -1);
  EXPECT_EQ(window_event_hook(0, 0, 0, nullptr), -1);
}

}  // namespace
