// Renderer decisions that need no window: the view for each window size and
// full-screen mode, the mapping of frame rectangles, texture padding, the
// frame the renderer takes, and the window sizing requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/frame_ring.h"
#include "display/renderer.h"
#include "display/window_callbacks.h"
#include "recorded_window_layer.h"

namespace {

// The renderer's state and the frame ring are globals, so SetUp starts both afresh for each test.
// Window calls go to the recorded layer, which notes them as strings instead of needing a window.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_cache_startup();
    frame_ring_startup();
  }
  recorded_window_layer layer_;
  // This is a reference to the layer's own list, not a copy: clearing it in a test empties the
  // list that the layer writes to.
  std::vector<std::string>& calls = recorded_window_layer::calls();
};

TEST_F(RendererTest, ViewAndMappingForWindowAndFullScreenModes) {
  struct {
    const char* name;
    int window_width, window_height;
    int fullscreen_mode, fullscreen_smooth;
    view_rect view;
    float scale_x, scale_y;
    int smooth, bar_mode;
    view_rect cell;  // frame cell (8,16)-(15,31) in window pixels
  } cases[] = {
      {"windowed 640x400", 640, 400, 0, 0, {0, 0, 639, 399}, 1.0f, 1.0f, 0, 0, {8, 16, 15, 31}},
      {"dragged to 800x500", 800, 500, 0, 0, {0, 0, 639, 399}, 1.0f, 1.0f, 0, 0, {8, 16, 15, 31}},
      {"mode 1 on 1920x1080",
       1920,
       1080,
       1,
       0,
       {0, 0, 1919, 1079},
       3.0f,
       2.7f,
       0,
       0,
       {24, 43, 47, 86}},
      {"mode 1 smooth", 1920, 1080, 1, 1, {0, 0, 1919, 1079}, 3.0f, 2.7f, 1, 0, {24, 43, 47, 86}},
      {"mode 2 on 1920x1080",
       1920,
       1080,
       2,
       0,
       {96, 0, 1823, 1079},
       2.7f,
       2.7f,
       0,
       1,
       {118, 43, 139, 86}},
      {"mode 2 on 1280x1024",
       1280,
       1024,
       2,
       1,
       {0, 112, 1279, 911},
       2.0f,
       2.0f,
       1,
       2,
       {16, 144, 31, 175}},
      {"mode 2 at the frame's aspect",
       1280,
       800,
       2,
       0,
       {0, 0, 1279, 799},
       2.0f,
       2.0f,
       0,
       0,
       {16, 32, 31, 63}},
      {"full screen of the frame's size",
       640,
       400,
       1,
       1,
       {0, 0, 639, 399},
       1.0f,
       1.0f,
       0,
       0,
       {8, 16, 15, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.frame_width = 640;
    renderer.frame_height = 400;
    renderer.client_width = c.window_width;
    renderer.client_height = c.window_height;
    renderer.fullscreen_mode = c.fullscreen_mode;
    renderer.fullscreen_smooth = c.fullscreen_smooth;
    // compute_view reads the sizes and modes set above and leaves its result in renderer.
    // map_rect_to_view works from that result, so it can only be asked afterwards.
    compute_view();
    EXPECT_EQ(renderer.view_x0, c.view.x0);
    EXPECT_EQ(renderer.view_y0, c.view.y0);
    EXPECT_EQ(renderer.view_x1, c.view.x1);
    EXPECT_EQ(renderer.view_y1, c.view.y1);
    EXPECT_FLOAT_EQ(renderer.scale_x, c.scale_x);
    EXPECT_FLOAT_EQ(renderer.scale_y, c.scale_y);
    // Smoothing needs a real change of scale: in the last case it is requested, but at scale 1 the
    // result is 0.
    EXPECT_EQ(renderer.smooth, c.smooth);
    EXPECT_EQ(renderer.bar_mode, c.bar_mode);
    // The whole frame lands exactly on the view.
    view_rect whole = map_rect_to_view(0, 0, 639, 399);
    EXPECT_EQ(whole.x0, c.view.x0);
    EXPECT_EQ(whole.y0, c.view.y0);
    EXPECT_EQ(whole.x1, c.view.x1);
    EXPECT_EQ(whole.y1, c.view.y1);
    // Rectangles include their last pixel, so at scale 3 columns 8 to 15 become 8 * 3 = 24 to 16 *
    // 3 - 1 = 47. A top edge of 16 * 2.7 = 43.2 lands on 43.
    view_rect cell = map_rect_to_view(8, 16, 15, 31);
    EXPECT_EQ(cell.x0, c.cell.x0);
    EXPECT_EQ(cell.y0, c.cell.y0);
    EXPECT_EQ(cell.x1, c.cell.x1);
    EXPECT_EQ(cell.y1, c.cell.y1);
  }
}

// Bars and view share the window without gap or overlap: a view from 96 to 1823 leaves 0 to 95 and
// 1824 to 1919. The left or upper bar comes first in the array, which must have room for two.
TEST_F(RendererTest, BarsCoverExactlyTheMarginsOutsideTheView) {
  renderer.frame_width = 640;
  renderer.frame_height = 400;
  renderer.fullscreen_mode = 2;
  renderer.client_width = 1920;
  renderer.client_height = 1080;
  compute_view();
  view_rect bars[2];
  ASSERT_EQ(view_bars(bars), 2);
  EXPECT_EQ(bars[0].x0, 0);
  EXPECT_EQ(bars[0].x1, 95);
  EXPECT_EQ(bars[1].x0, 1824);
  EXPECT_EQ(bars[1].x1, 1919);
  EXPECT_EQ(bars[0].y1, 1079);

  // Only the window size changes here. The view has to be computed again before view_bars, or the
  // bars would still belong to the old window.
  renderer.client_width = 1280;
  renderer.client_height = 1024;
  compute_view();
  ASSERT_EQ(view_bars(bars), 2);
  EXPECT_EQ(bars[0].y0, 0);
  EXPECT_EQ(bars[0].y1, 111);
  EXPECT_EQ(bars[1].y0, 912);
  EXPECT_EQ(bars[1].y1, 1023);
}

TEST_F(RendererTest, PaddingToPowersOfTwoRepeatsTheLastColumnAndRow) {
  // y * 1000 + x gives each pixel its own value, since x stays below 1000, so a pixel copied from
  // the wrong row or column cannot pass unnoticed.
  std::vector<uint32_t> pixels(640 * 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = static_cast<uint32_t>(y * 1000 + x);
  int32_t width = 0, height = 0;
  const uint32_t* padded = pad_to_power_of_two(640, 400, pixels.data(), width, height);
  // Each side grows to the next power of two: 640 to 1024 and 400 to 512. The returned rows are
  // therefore 1024 pixels apart, which is the stride in the checks below.
  ASSERT_EQ(width, 1024);
  ASSERT_EQ(height, 512);
  ASSERT_NE(padded, pixels.data());
  for (int y : {0, 1, 200, 399})
    for (int x : {0, 1, 320, 639})
      EXPECT_EQ(padded[y * 1024 + x], pixels[y * 640 + x]) << x << "," << y;
  // Column 640 repeats column 639, row 400 repeats row 399, and their corner repeats the last
  // pixel. A texture filter that reads one texel past the picture then meets the edge colour
  // instead of something foreign.
  for (int y : {0, 123, 399}) EXPECT_EQ(padded[y * 1024 + 640], pixels[y * 640 + 639]) << y;
  for (int x : {0, 500, 639}) EXPECT_EQ(padded[400 * 1024 + x], pixels[399 * 640 + x]) << x;
  EXPECT_EQ(padded[400 * 1024 + 640], pixels[399 * 640 + 639]);

  std::vector<uint32_t> square(64 * 32, 7);
  // Both sides are powers of two already, so nothing is copied and the caller gets its own pointer
  // back. The result may therefore be the source buffer itself and live no longer than it.
  EXPECT_EQ(pad_to_power_of_two(64, 32, square.data(), width, height), square.data());
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
}

TEST_F(RendererTest, RendererTakesOnlyTheNewestReadyFrame) {
  EXPECT_EQ(take_newest_frame().chosen, -1);  // nothing was ever made

  // The newest frame is put in the middle entry, so the choice has to go by serial and not by
  // position in the ring.
  frame_ring[0] = {frame_displaying, 3};
  frame_ring[1] = {frame_ready, 5};
  frame_ring[2] = {frame_ready, 4};
  frame_choice choice = take_newest_frame();
  EXPECT_EQ(choice.chosen, 1);
  // displayed is 0 when the chosen frame is taken for the first time and 1 when it was on display
  // before the call.
  EXPECT_EQ(choice.displayed, 0);
  EXPECT_EQ(frame_ring[0].state, frame_empty);
  EXPECT_EQ(frame_ring[1].state, frame_displaying);
  EXPECT_EQ(frame_ring[2].state, frame_empty);  // ready but never drawn

  // Nothing newer: the displayed frame stays.
  choice = take_newest_frame();
  EXPECT_EQ(choice.chosen, 1);
  EXPECT_EQ(choice.displayed, 1);
  EXPECT_EQ(frame_ring[1].state, frame_displaying);

  // A frame being built is left alone.
  frame_ring[0] = {frame_building, 6};
  choice = take_newest_frame();
  EXPECT_EQ(choice.chosen, 1);
  EXPECT_EQ(frame_ring[0].state, frame_building);
}

// The drag to 800x500 makes the next fit ask the window layer for 640x400 again and sets
// reshape_pending. That request replaces the redraw that was owed, so force_redraw drops to 0. The
// steps then go from window to full screen, change the mode within it, and come back.
TEST_F(RendererTest, WindowFollowsTheFrameAndFullScreenStepsCallTheWindowLayer) {
  // Start-up: window and frame 640 x 400, no reshape seen yet.
  fit_window_to_frame(640, 400);
  EXPECT_TRUE(calls.empty());

  // The first reshape arrives; then the user drags the window larger.
  on_reshape(640, 400);
  on_reshape(800, 500);
  EXPECT_EQ(renderer.force_redraw, 1);
  fit_window_to_frame(640, 400);
  EXPECT_EQ(calls, (std::vector<std::string>{"reshape 640x400", "post"}));
  EXPECT_EQ(renderer.reshape_pending, 1);
  EXPECT_EQ(renderer.force_redraw, 0);
  // This stands for the window system's answer to the reshape request, which the recorded layer
  // does not deliver by itself.
  on_reshape(640, 400);
  calls.clear();

  struct step {
    int request;  // -1: Alt+Enter only changed the smoothing
    std::vector<std::string> expected;
    int mode_after;
  } steps[] = {
      {1, {"full screen"}, 1},
      {-1, {}, 1},
      {2, {}, 2},
      {-1, {}, 2},
      {0, {"reshape 640x400", "post"}, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.request);
    calls.clear();
    renderer.fullscreen_request = s.request;
    fit_window_to_frame(640, 400);
    // Going from mode 1 to 2 makes no window call, since the window fills the screen already; only
    // the mode changes. Leaving with 0 asks for the frame's size again.
    EXPECT_EQ(calls, s.expected);
    EXPECT_EQ(renderer.fullscreen_mode, s.mode_after);
    // -1 means that no request is open, so a request is used up by the call that acts on it.
    EXPECT_EQ(renderer.fullscreen_request, -1);
    // Entering full screen brings a reshape to the screen's size. It is sent by hand, so that the
    // following steps start from a 1920x1080 window.
    if (s.request == 1) on_reshape(1920, 1080);
  }
}

// A request made before the first reshape is kept, not dropped: it stays 1 through the first call
// and is carried out by the first call after the reshape.
TEST_F(RendererTest, FullScreenRequestWaitsForTheFirstReshape) {
  renderer.fullscreen_request = 1;
  fit_window_to_frame(640, 400);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(renderer.fullscreen_request, 1);
  on_reshape(640, 400);
  fit_window_to_frame(640, 400);
  EXPECT_EQ(calls, (std::vector<std::string>{"full screen"}));
}

TEST_F(RendererTest, WouldDrawOnlyWhenAFrameIsNewOrARedrawIsOwed) {
  // The displayed frame 1 was drawn as the last ready one; each case
  // changes one thing from there.
  struct {
    const char* name;
    // A lambda without captures converts to a plain function pointer. That is enough here, because
    // the changes touch only globals.
    void (*change)();
    bool draws;
  } cases[] = {
      {"nothing new", [] {}, false},
      {"a newer frame is ready",
       [] {
         frame_ring[1] = {frame_ready, 2};
       },
       true},
      {"an older ready frame only",
       [] {
         frame_ring[1] = {frame_ready, 0};
       },
       false},
      {"a frame still being built",
       [] {
         frame_ring[1] = {frame_building, 2};
       },
       false},
      {"a frame ready since the last drawing", [] { last_ready_serial.store(2); }, true},
      {"an expose or reshape", [] { renderer.force_redraw = 1; }, true},
      {"a full-screen request", [] { renderer.fullscreen_request = 1; }, true},
      {"no frame ever made", [] { frame_ring[0] = {}; }, false},
      {"the window closed",
       [] {
         frame_ring[1] = {frame_ready, 2};
         window_closed.store(1);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renderer_cache_startup();
    frame_ring_startup();
    // In this starting state entry 0 is displayed and its serial 1 is both the last ready and the
    // last drawn, so no drawing is owed until the case changes something.
    frame_ring[0] = {frame_displaying, 1};
    last_ready_serial.store(1);
    renderer.last_drawn_serial = 1;
    calls.clear();
    c.change();
    // The states are noted after the change and before the question, because
    // render_frame_would_draw must only look, while take_newest_frame would alter them.
    const int32_t states[3] = {frame_ring[0].state, frame_ring[1].state, frame_ring[2].state};
    EXPECT_EQ(render_frame_would_draw(), c.draws);
    // Asking marks no frame.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame_ring[i].state, states[i]) << i;
    // Where it says no, the renderer itself returns without a window call.
    if (!c.draws) {
      render_frame();
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(renderer.reentry_guard, 0);
    }
  }
}

// Both early returns must leave reentry_guard at 0, with no frame at all and with a closed window.
// In the second part a ready frame is waiting, which shows that the closed window is checked
// before any frame is taken.
TEST_F(RendererTest, RenderFrameDoesNothingWithoutAFrameOrAfterTheWindowClosed) {
  render_frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(renderer.reentry_guard, 0);
  frame_ring[0] = {frame_ready, 1};
  window_closed.store(1);
  render_frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(frame_ring[0].state, frame_ready);  // not even taken
}

}  // namespace
