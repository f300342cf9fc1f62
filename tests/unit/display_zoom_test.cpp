// The windowed zoom: how it is chosen, the window size the renderer keeps,
// the view it draws through, and the mouse positions the queue is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/renderer.h"
#include "display/window_callbacks.h"
#include "display/zoom.h"
#include "recorded_window_layer.h"

namespace {

// The setting wins over the desktop scale, and either is held to the number of whole 640 x 400
// frames that fit the room, but at least 1. On 1366 x 700 a scale of 2 becomes 1, since 700/400 is
// 1; on 2560 x 1599 a setting of 4 becomes 3. A room of 0 x 0 counts as unknown and caps nothing.
TEST(ChooseZoom, SettingThenDesktopScaleCappedByTheRoom) {
  const char* refused = "zukunftswert: ZUKUNFTSWERT_ZOOM=\"";
  struct {
    const char* name;
    const char* setting;  // null: unset
    int32_t scale, room_width, room_height;
    int32_t zoom;
    bool complaint;
  } cases[] = {
      {"nothing said", nullptr, 0, 1920, 1080, 1, false},
      {"desktop at 100 %", nullptr, 1, 3840, 2160, 1, false},
      {"desktop at 200 %", nullptr, 2, 3840, 2160, 2, false},
      {"desktop at 300 %", nullptr, 3, 3840, 2160, 3, false},
      {"desktop beyond the largest zoom", nullptr, 6, 7680, 4320, 4, false},
      {"desktop scale on a small screen", nullptr, 2, 1366, 700, 1, false},
      {"room unknown", nullptr, 3, 0, 0, 3, false},
      {"setting over the desktop", "3", 1, 2048, 1536, 3, false},
      {"setting 1 over a scaled desktop", "1", 2, 3840, 2160, 1, false},
      {"setting 4", "4", 0, 2560, 1600, 4, false},
      {"setting capped by the width", "3", 0, 1280, 1024, 2, false},
      {"setting capped by the height", "4", 0, 2560, 1599, 3, false},
      {"exact fit", "2", 0, 1280, 800, 2, false},
      {"room smaller than the frame", "2", 0, 600, 300, 1, false},
      {"empty setting is unset", "", 2, 3840, 2160, 2, false},
      {"zero", "0", 2, 3840, 2160, 1, true},
      {"five", "5", 0, 3840, 2160, 1, true},
      {"two digits", "12", 0, 3840, 2160, 1, true},
      {"fraction", "1.5", 2, 3840, 2160, 1, true},
      {"word", "big", 2, 3840, 2160, 1, true},
      {"blank after", "2 ", 2, 3840, 2160, 1, true},
      {"negative", "-2", 0, 3840, 2160, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::desktop_scale desktop;
    desktop.scale = c.scale;
    desktop.room_width = c.room_width;
    desktop.room_height = c.room_height;
    zoom_choice choice = choose_zoom(c.setting, desktop, 640, 400);
    EXPECT_EQ(choice.zoom, c.zoom);
    // A refused setting gives zoom 1 and does not fall back to the desktop scale: "0" with scale 2
    // yields 1. A setting that is merely capped brings no complaint.
    if (c.complaint) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(choice.complaint.rfind(refused, 0), 0u) << choice.complaint;
      EXPECT_NE(choice.complaint.find(c.setting), std::string::npos) << choice.complaint;
      EXPECT_EQ(choice.complaint.find('\n'), std::string::npos) << "one line";
    } else {
      EXPECT_EQ(choice.complaint, "");
    }
  }
}

// Runs the display code against a recording window layer, so that requests to the window appear as
// strings in calls.
class ZoomedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_cache_startup();
    mouse_queue_startup();
  }
  // The renderer is global and these tests change its sizes and full screen mode, so it is
  // initialised again for whatever runs next.
  void TearDown() override { renderer_cache_startup(); }
  static const mouse_event& last_event() { return mouse_queue.events[mouse_queue.write_index]; }

  recorded_window_layer layer_;
  std::vector<std::string>& calls = recorded_window_layer::calls();
};

TEST_F(ZoomedWindowTest, WindowIsKeptAtTheZoomedFrameAndReturnsThereFromFullScreen) {
  set_window_zoom(2);
  EXPECT_EQ(renderer.client_width, 1280);
  EXPECT_EQ(renderer.client_height, 800);
  // Opened at the zoomed size: nothing to ask.
  on_reshape(1280, 800);
  fit_window_to_frame(640, 400);
  EXPECT_TRUE(calls.empty());
  // Dragged smaller, or to the plain frame's size: asked back to 1280 x 800.
  for (auto [w, h] : {std::pair{900, 600}, std::pair{640, 400}}) {
    // on_reshape plays the window system reporting a size; fit_window_to_frame then compares it
    // with the frame times the zoom, 640 x 2 by 400 x 2, and asks for that size if they differ.
    on_reshape(w, h);
    fit_window_to_frame(640, 400);
    EXPECT_EQ(calls, (std::vector<std::string>{"reshape 1280x800", "post"})) << w << "x" << h;
    calls.clear();
  }
  // Back at the right size first, so that full screen is the only thing left to ask for.
  on_reshape(1280, 800);
  renderer.fullscreen_request = 1;
  fit_window_to_frame(640, 400);
  EXPECT_EQ(calls, (std::vector<std::string>{"full screen"}));
  on_reshape(1920, 1080);
  calls.clear();
  // Full screen is not zoomed: the frame is stretched to the screen.
  fit_window_to_frame(640, 400);
  compute_view();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(renderer.view_x1, 1919);
  // The screen's 1080 lines over the frame's 400; the zoom of 2 plays no part.
  EXPECT_FLOAT_EQ(renderer.scale_y, 2.7f);
  renderer.fullscreen_request = 0;
  fit_window_to_frame(640, 400);
  EXPECT_EQ(calls, (std::vector<std::string>{"reshape 1280x800", "post"}));
  EXPECT_EQ(renderer.fullscreen_mode, 0);
}

// Rectangles include their last pixel, so a cell's far edge is (x1 + 1) * zoom - 1: at zoom 3, x 8
// to 15 becomes 24 to 47. The windowed view follows from frame and zoom, not from the window, so a
// 1000 x 700 window still gets a view ending at 1279, 799.
TEST_F(ZoomedWindowTest, ViewDrawsEachFramePixelAsABlockWithNearestFiltering) {
  struct {
    int32_t zoom, window_width, window_height;
    view_rect view;
    view_rect cell;  // frame cell (8,16)-(15,31) in window pixels
  } cases[] = {
      {1, 640, 400, {0, 0, 639, 399}, {8, 16, 15, 31}},
      {2, 1280, 800, {0, 0, 1279, 799}, {16, 32, 31, 63}},
      {3, 1920, 1200, {0, 0, 1919, 1199}, {24, 48, 47, 95}},
      {4, 2560, 1600, {0, 0, 2559, 1599}, {32, 64, 63, 127}},
      // Not yet at its size: the zoomed frame at the top-left all the same.
      {2, 1000, 700, {0, 0, 1279, 799}, {16, 32, 31, 63}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zoom) + " in " + std::to_string(c.window_width));
    renderer_cache_startup();
    set_window_zoom(c.zoom);
    renderer.frame_width = 640;
    renderer.frame_height = 400;
    on_reshape(c.window_width, c.window_height);
    // Has to come after the zoom and the frame size are set, since the view is worked out from
    // them.
    compute_view();
    EXPECT_EQ(renderer.view_x0, c.view.x0);
    EXPECT_EQ(renderer.view_y0, c.view.y0);
    EXPECT_EQ(renderer.view_x1, c.view.x1);
    EXPECT_EQ(renderer.view_y1, c.view.y1);
    EXPECT_FLOAT_EQ(renderer.scale_x, static_cast<float>(c.zoom));
    EXPECT_FLOAT_EQ(renderer.scale_y, static_cast<float>(c.zoom));
    EXPECT_EQ(renderer.smooth, 0);
    EXPECT_EQ(renderer.bar_mode, 0);
    view_rect cell = map_rect_to_view(8, 16, 15, 31);
    EXPECT_EQ(cell.x0, c.cell.x0);
    EXPECT_EQ(cell.y0, c.cell.y0);
    EXPECT_EQ(cell.x1, c.cell.x1);
    EXPECT_EQ(cell.y1, c.cell.y1);
  }
}

// Window pixels are divided by the zoom and rounded down: 302/3 gives 100, 151/3 gives 50, and the
// last window pixel 1919, 1199 lands on the last frame pixel 639, 399.
TEST_F(ZoomedWindowTest, MouseQueueIsToldFramePixelsWhileWindowed) {
  set_window_zoom(3);
  mouse_button(0, 0, 302, 151);
  EXPECT_EQ(last_event().x, 100);
  EXPECT_EQ(last_event().y, 50);
  mouse_motion(1919, 1199);
  EXPECT_EQ(last_event().x, 639);
  EXPECT_EQ(last_event().y, 399);
  // Dragged past the top-left corner: still rounded down.
  mouse_motion(-1, -4);
  // Rounding towards zero would turn -1 into 0, a column inside the frame, and -4 into -1 instead
  // of -2.
  EXPECT_EQ(last_event().x, -1);
  EXPECT_EQ(last_event().y, -2);
  mouse_wheel(0, 1, 7, 8);
  EXPECT_EQ(last_event().x, 2);
  EXPECT_EQ(last_event().y, 2);
  // Full screen keeps the window's own pixels, as it always has.
  renderer.fullscreen_mode = 1;
  // Divided by 3 this would be 333, 233; setting fullscreen_mode is enough to switch the division
  // off.
  mouse_motion(1000, 700);
  EXPECT_EQ(last_event().x, 1000);
  EXPECT_EQ(last_event().y, 700);
}

}  // namespace
