// The image table, the start-up screen and the screen pages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "console/fonts.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "errors/errors.h"
#include "runtime/startup.h"
#include "screen_fixture.h"

namespace {

using image_table_test = screen_fixture;

// Counts cells, not bytes: each is a space followed by attribute 7, so count cells read 2 * count
// bytes.
bool cells_blank(const uint8_t* cells, int count) {
  for (int i = 0; i < count; ++i)
    if (cells[2 * i] != 32 || cells[2 * i + 1] != 7) return false;
  return true;
}

TEST_F(image_table_test, start_up_screen_is_eight_blank_pages_in_low_memory) {
  ASSERT_EQ(page_table_count(), 8);
  // Collects the slot of each page; eight distinct values show that no two pages share a record.
  std::set<int32_t> slots;
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE(p);
    image_record& r = *image_slot(page_table_entry(p));
    slots.insert(page_table_entry(p));
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.text, 1);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.width, 80);
    EXPECT_EQ(r.height, 25);
    EXPECT_EQ(r.font, 16u);
    EXPECT_EQ(r.bytes_per_pixel, 2);
    EXPECT_EQ(r.bits_per_pixel, 16);
    EXPECT_EQ(r.colour_mask, 0xFFFFu);
    // A page uses 80 * 25 * 2 = 4000 bytes but starts 4096 after the one before, which leaves a
    // gap of 96 bytes.
    EXPECT_EQ(r.buffer, conventional_memory + 0xB8000 + p * 4096);
    EXPECT_TRUE(r.ownership & ownership_screen_page);
    // The cells lie in conventional memory, so the page must not own, and later free, its buffer.
    EXPECT_FALSE(r.ownership & ownership_buffer);
    EXPECT_TRUE(cells_blank(r.buffer, 2000));
  }
  EXPECT_EQ(slots.size(), 8u);
  // Slots 0 and 1 are kept out of use, which lets 0 stand for "no image".
  EXPECT_EQ(slots.count(0) + slots.count(1), 0u);
  // The whole 64 KiB window holds blank cells, gaps between pages included.
  EXPECT_TRUE(cells_blank(conventional_memory + 0xB8000, 32768));
  // The first byte after the window stays 0, so the blank fill ends exactly at 64 KiB.
  EXPECT_EQ(conventional_memory[0xB8000 + 65536], 0);
  EXPECT_EQ(page_bytes, 4096);
}

TEST_F(image_table_test, start_up_page_zero_plays_every_role) {
  image_record& r = *image_slot(page_table_entry(0));
  EXPECT_EQ(destination_image, &r);
  EXPECT_EQ(source_image, &r);
  EXPECT_EQ(display_page.load(), &r);
  EXPECT_EQ(destination_slot, page_table_entry(0));
  EXPECT_EQ(active_page_number, 0);
  EXPECT_EQ(r.foreground, 7u);
  EXPECT_EQ(r.background, 0u);
  EXPECT_EQ(r.draw_colour, 7u);
  EXPECT_EQ(r.print_top, 1);
  EXPECT_EQ(r.print_bottom, 24);
  EXPECT_EQ(r.cursor_row, 1);
  EXPECT_EQ(r.cursor_column, 1);
  EXPECT_EQ(r.cursor_visible, 0);
  EXPECT_EQ(r.cursor_first_line, 4);
  EXPECT_EQ(r.cursor_last_line, 4);
  EXPECT_EQ(r.held_newline, 0);
  EXPECT_EQ(r.print_mode, 3);
  EXPECT_EQ(r.transparent_colour, -1);
  EXPECT_EQ(r.graphics.draw_scale, 1.0);
  EXPECT_TRUE(r.ownership & ownership_palette);
  ASSERT_NE(r.palette, nullptr);
  EXPECT_EQ(r.palette[0], 0xFF000000u);
  EXPECT_EQ(r.palette[6], 0xFFAA5500u);
  EXPECT_EQ(r.palette[15], 0xFFFFFFFFu);
  // A text page fills only the first 16 palette entries.
  EXPECT_EQ(r.palette[16], 0u);
  EXPECT_EQ(initial_screen_untouched, 1);
}

TEST_F(image_table_test, constant_images_are_32_bit_with_no_palette) {
  // Pages take slots 2 to 9; the two constant images follow.
  const int sizes[2] = {16, 32};
  for (int i = 0; i < 2; ++i) {
    image_record& r = *image_slot(10 + i);
    SCOPED_TRACE(i);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.mode, 32);
    EXPECT_EQ(r.text, 0);
    EXPECT_EQ(r.width, sizes[i]);
    EXPECT_EQ(r.bytes_per_pixel, 4);
    EXPECT_EQ(r.colour_mask, 0xFFFFFFFFu);
    EXPECT_EQ(r.foreground, 0xFFFFFFFFu);
    EXPECT_EQ(r.background, 0xFF000000u);
    EXPECT_EQ(r.palette, nullptr);
    EXPECT_EQ(r.transparent_colour, 0);
    // Nothing but the buffer is owned, in keeping with the null palette.
    EXPECT_EQ(r.ownership, ownership_buffer);
    // 16 / 16 = 1 text row gives a print area of one row, not zero.
    EXPECT_EQ(r.print_bottom, sizes[i] / 16 - 1 < 1 ? 1 : sizes[i] / 16 - 1);
    EXPECT_EQ(r.graphics.viewport_x2, sizes[i] - 1);
    // The graphics cursor starts in the middle: 8 for the 16-pixel image, 16 for the larger one.
    EXPECT_EQ(r.graphics.cursor_x, sizes[i] / 2);
  }
  // Two reserved slots, eight pages and two constant images. This is also the next slot that has
  // not been used yet.
  EXPECT_EQ(image_count, 12);
}

TEST_F(image_table_test, repeated_mode_0_changes_nothing) {
  print("abc", false);
  image_record* before = destination_image;
  // Mask bit 0 marks the mode as given, bit 2 the active page and bit 3 the visible page. Mode 0
  // alone, with no size request waiting, must leave text and cursor as they are.
  screen_set(0, 0, 0, 1);
  EXPECT_EQ(new_error.load(), 0);
  EXPECT_EQ(destination_image, before);
  EXPECT_EQ(row(1).substr(0, 3), "abc");
  EXPECT_EQ(page().cursor_column, 4);
  EXPECT_EQ(initial_screen_untouched, 1);
}

TEST_F(image_table_test, refused_modes_and_pages_raise_5_and_keep_the_screen) {
  struct refused {
    int32_t mode, active, visible, mask;
  };
  // The last case joins a valid mode with a bad page: the page has to be checked before the mode
  // takes effect, or the screen would already be altered when the error is raised.
  const refused cases[] = {
      {3, 0, 0, 1},  {6, 0, 0, 1},  {14, 0, 0, 1}, {32, 0, 0, 1},
      {0, -1, 0, 4}, {0, 0, -2, 8}, {0, -1, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.mode << " " << c.active << " " << c.visible << " " << c.mask);
    reset_console_state();
    print("keep", false);
    image_record* before = destination_image;
    screen_set(c.mode, c.active, c.visible, c.mask);
    EXPECT_EQ(new_error.load(), 5);
    EXPECT_EQ(destination_image, before);
    EXPECT_EQ(display_page.load(), before);
    EXPECT_EQ(row(1).substr(0, 4), "keep");
    EXPECT_EQ(page_table_count(), 8);
    // Anything but mode 0 alone marks the start-up screen as touched.
    EXPECT_EQ(initial_screen_untouched, 0);
  }
}

TEST_F(image_table_test, pending_error_stops_screen_set) {
  new_error.store(9);
  screen_set(0, 1, 0, 4);
  EXPECT_EQ(destination_slot, page_table_entry(0));
}

TEST_F(image_table_test, page_nine_is_made_apart_from_low_memory_and_shares_the_palette) {
  int32_t slot = page_image(9);
  ASSERT_GT(slot, 1);
  EXPECT_EQ(page_table_count(), 10);
  // Making page 9 extends the page table past page 8 without creating that page; its entry stays
  // 0.
  EXPECT_EQ(page_table_entry(8), 0);
  EXPECT_EQ(page_table_entry(9), slot);
  image_record& r = *image_slot(slot);
  image_record& first = *image_slot(page_table_entry(0));
  EXPECT_EQ(r.palette, first.palette);
  // The palette belongs to page 0 and is only borrowed here, so freeing page 9 must leave it
  // alone.
  EXPECT_FALSE(r.ownership & ownership_palette);
  EXPECT_TRUE(r.ownership & ownership_screen_page);
  EXPECT_TRUE(r.ownership & ownership_buffer);
  EXPECT_TRUE(r.buffer < conventional_memory ||
              r.buffer >= conventional_memory + conventional_memory_size);
  EXPECT_TRUE(cells_blank(r.buffer, 2000));
  EXPECT_EQ(r.print_bottom, 24);
  // A second request finds the page already made and returns the same slot.
  EXPECT_EQ(page_image(9), slot);
}

TEST_F(image_table_test, active_and_visible_pages_switch_roles) {
  print("on page 0", false);
  screen_set(0, 1, 0, 4 | 8);
  ASSERT_EQ(new_error.load(), 0);
  EXPECT_EQ(destination_slot, page_table_entry(1));
  EXPECT_EQ(source_slot, page_table_entry(1));
  EXPECT_EQ(display_slot, page_table_entry(0));
  EXPECT_EQ(active_page_number, 1);
  print("on page 1", false);
  // Page 1 starts 4096 bytes into the window. The bytes compared are a character, its attribute
  // and the next character.
  EXPECT_EQ(std::memcmp(conventional_memory + 0xB8000 + 4096, "o\x07n", 3), 0);
  // The active page alone also shows it.
  screen_set(0, 2, 0, 4);
  EXPECT_EQ(display_slot, page_table_entry(2));
  EXPECT_EQ(display_page.load(), image_slot(page_table_entry(2)));
}

TEST_F(image_table_test, released_slots_come_back_last_released_first) {
  // Bare slots: releasing a slot does not free what its image owns.
  int32_t a = image_slot_acquire();
  int32_t b = image_slot_acquire();
  int32_t c = image_slot_acquire();
  // No released slots are waiting at this point, so the three come in sequence from the end of the
  // used range. The checks below rely on that.
  ASSERT_TRUE(a > 1 && b == a + 1 && c == b + 1);
  EXPECT_EQ(image_slot_release(a), 1);
  EXPECT_EQ(image_slot_release(c), 1);
  // A second release is refused. Were it accepted, the slot would be on the free stack twice and
  // be handed out to two images.
  EXPECT_EQ(image_slot_release(c), 0);  // no longer valid
  EXPECT_EQ(image_slot_release(0), 0);
  EXPECT_EQ(image_slot_release(1), 0);
  // The capacity is one past the last slot, the first index out of range.
  EXPECT_EQ(image_slot_release(image_table_capacity()), 0);
  // Released slots form a stack: c went on last and comes off first, then a. b was never released,
  // so the next request takes a fresh slot from the end.
  EXPECT_EQ(image_slot_acquire(), c);
  EXPECT_EQ(image_slot_acquire(), a);
  int32_t fresh = image_count;
  EXPECT_EQ(image_slot_acquire(), fresh);
}

TEST_F(image_table_test, growth_keeps_records_where_they_are) {
  image_record* shown = display_page.load();
  image_record* first = image_slot(page_table_entry(0));
  while (image_count < image_table_capacity()) image_slot_acquire();
  // The table is full here, and this request doubles it from 4096 to 8192. display_page and
  // destination_image hold plain addresses of records, so growth must add room without moving the
  // existing ones.
  int32_t slot = image_slot_acquire();
  EXPECT_EQ(slot, 4096);
  EXPECT_EQ(image_table_capacity(), 8192);
  EXPECT_EQ(image_slot(page_table_entry(0)), first);
  EXPECT_EQ(display_page.load(), shown);
  EXPECT_EQ(destination_image, first);
  // Enough releases of bare slots to grow the free stack past its first
  // block.
  const int32_t first_bare = 12;
  while (image_count < 4200) image_slot_acquire();
  // Slots 12 to 4199 were acquired without an image. Releasing them in rising order puts 4199 on
  // top of the stack, so it comes back first.
  for (int32_t s = first_bare; s < 4200; ++s) ASSERT_EQ(image_slot_release(s), 1) << s;
  EXPECT_EQ(image_slot_acquire(), 4199);
  EXPECT_EQ(image_slot_acquire(), 4198);
}

TEST_F(image_table_test, create_refuses_bad_sizes_and_modes) {
  struct shape {
    int32_t width, height, mode;
  };
  // Covers a zero and a negative side, a width beyond the limit although the image has few pixels,
  // and modes that are unknown or, like 33, not for ordinary images.
  const shape refused[] = {{0, 5, 0},      {5, 0, 0}, {-1, 5, 32},
                           {70000, 1, 32}, {5, 5, 3}, {5, 5, 33}};
  for (const auto& s : refused) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " mode " << s.mode);
    int32_t count = image_count;
    EXPECT_EQ(image_create(s.width, s.height, s.mode), 0);
    EXPECT_EQ(image_count, count);  // no slot was taken
  }
}

TEST_F(image_table_test, created_images_take_their_mode_defaults) {
  int32_t text = image_create(40, 3, 0);
  image_record& t = *image_slot(text);
  EXPECT_TRUE(cells_blank(t.buffer, 120));
  EXPECT_EQ(t.ownership, ownership_buffer | ownership_palette);
  // Three rows, less the last one, which the print area leaves out.
  EXPECT_EQ(t.print_bottom, 2);
  int32_t graphics = image_create(320, 200, 13);
  image_record& g = *image_slot(graphics);
  EXPECT_EQ(g.bytes_per_pixel, 1);
  EXPECT_EQ(g.colour_mask, 0xFFu);
  EXPECT_EQ(g.transparent_colour, -1);
  // The full 256-colour table, not just the text colours.
  EXPECT_EQ(g.palette[40], default_palette_256[40]);
  // The mode starts with a font 8 pixels high: 200 / 8 = 25 rows, so the area ends at 24.
  // Switching to font 16 leaves 12 whole rows, and it ends at 11.
  EXPECT_EQ(g.print_bottom, 200 / 8 - 1);
  image_set_font(16, g);
  EXPECT_EQ(g.print_bottom, 200 / 16 - 1);
  EXPECT_EQ(g.cursor_row, 1);
}

// -1 in a field means no request: the rebuild works that value out from the current screen and the
// other requests.
struct size_request {
  int32_t columns, rows, font;
};

struct rebuild_case {
  const char* name;
  std::vector<size_request> requests;  // one rebuild each, in order
  // bytes is the distance between pages in low memory; pages_held is how many of the eight pages
  // fit into the 64 KiB window.
  int width, height, font, bytes, pages_held;
};

// A size that is not requested is kept from the screen before, so 40 columns after 50 rows gives
// 40 by 50. The font then follows the size unless one is requested, and 80 by 25 overrides even
// that. Page sizes are columns * rows * 2, but the 25-row screens round up: 80 by 25 goes from
// 4000 to 4096, while 40 by 50, also 4000, stays.
TEST_F(image_table_test, rebuilds_choose_the_text_size_from_requests_and_the_old_size) {
  const rebuild_case cases[] = {
      {"50 rows", {{-1, 50, -1}}, 80, 50, 8, 8000, 8},
      {"43 rows", {{-1, 43, -1}}, 80, 43, 14, 6880, 8},
      {"40 columns", {{40, -1, -1}}, 40, 25, 17, 2048, 8},
      {"40 columns on 50 rows", {{-1, 50, -1}, {40, -1, -1}}, 40, 50, 9, 4000, 8},
      {"25 rows after 40 columns", {{40, -1, -1}, {-1, 25, -1}}, 40, 25, 17, 2048, 8},
      {"80 columns on 43 rows", {{-1, 43, -1}, {80, -1, -1}}, 80, 43, 14, 6880, 8},
      {"all three given", {{132, 60, 8}}, 132, 60, 8, 15840, 4},
      {"80 x 25 always takes font 16", {{80, 25, 8}}, 80, 25, 16, 4096, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_console_state();
    print("old", false);
    for (const auto& r : c.requests) {
      requested_columns = r.columns;
      requested_rows = r.rows;
      requested_font = r.font;
      // Repeating mode 0 rebuilds the screen only because requests are waiting. They are reset to
      // -1 afterwards, so the next mode 0 does not rebuild again.
      screen_set(0, 0, 0, 1);
      ASSERT_EQ(new_error.load(), 0);
      EXPECT_EQ(requested_columns, -1);
      EXPECT_EQ(requested_rows, -1);
      EXPECT_EQ(requested_font, -1);
    }
    ASSERT_EQ(page_table_count(), 8);
    for (int p = 0; p < 8; ++p) {
      SCOPED_TRACE(p);
      image_record& r = *image_slot(page_table_entry(p));
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, c.height);
      EXPECT_EQ(r.font, static_cast<uint32_t>(c.font));
      EXPECT_EQ(r.print_bottom, c.height - 1);
      bool in_low_memory = r.buffer == conventional_memory + 0xB8000 + p * c.bytes;
      // At 132 by 60 a page takes 15840 bytes. Four pages need 63360 and fit into 65536, a fifth
      // would not, so pages 4 to 7 get buffers of their own and must own them.
      EXPECT_EQ(in_low_memory, p < c.pages_held);
      EXPECT_EQ(static_cast<bool>(r.ownership & ownership_buffer), p >= c.pages_held);
      EXPECT_TRUE(cells_blank(r.buffer, c.width * c.height));
    }
    EXPECT_EQ(page_bytes, c.bytes);
    EXPECT_EQ(destination_image, image_slot(page_table_entry(0)));
    EXPECT_EQ(display_page.load(), destination_image);
    EXPECT_EQ(page().cursor_row, 1);
  }
}

// Plays the frame snapshot's side of the display hold: grants every
// request and counts them.
class display_hold_granter {
 public:
  display_hold_granter()
      : thread_([this] {
          while (!stop_.load()) {
            // 1 is a request for the hold and 2 is the grant. The count goes up before the grant
            // is stored, so by the time the rebuild sees 2 its request is already counted.
            if (display_lock.load() == 1) {
              grants_.fetch_add(1);
              display_lock.store(2);
            }
            std::this_thread::yield();
          }
        }) {}
  ~display_hold_granter() {
    // The loop ends only through this flag, so it is set before the join. Destroying a thread that
    // was not joined would end the process.
    stop_.store(true);
    thread_.join();
  }
  int grants() const { return grants_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> grants_{0};
  // Declared last because members are initialised in order of declaration: the thread reads stop_
  // and grants_ as soon as it starts, so both must exist by then.
  std::thread thread_;
};

TEST_F(image_table_test, rebuild_holds_the_display_once_the_housekeeping_thread_runs) {
  // With this flag set the rebuild asks for the display hold, which the granter below answers in
  // place of the real display thread.
  housekeeping_started.store(1);
  auto_display.store(1);
  {
    // The inner block stops and joins the granter before the flag is cleared again.
    display_hold_granter granter;
    text_compare_valid.store(1);
    requested_rows = 50;
    screen_set(0, 0, 0, 1);
    // Exactly one hold covers the whole rebuild, all eight pages included. Afterwards the lock is
    // back at 0, and the text comparison is marked invalid so that the next frame is drawn in
    // full.
    EXPECT_EQ(granter.grants(), 1);
    EXPECT_EQ(display_lock.load(), 0);
    EXPECT_EQ(text_compare_valid.load(), 0);
    EXPECT_EQ(page().height, 50);

    // Showing another page is no rebuild: no hold, but a full next frame.
    text_compare_valid.store(1);
    // Mask 8 alone changes the visible page; the mode argument is not used.
    screen_set(0, 0, 3, 8);
    EXPECT_EQ(granter.grants(), 1);
    EXPECT_EQ(display_slot, page_table_entry(3));
    EXPECT_EQ(text_compare_valid.load(), 0);
  }
  // This is global state, so it is put back before another test can ask for a hold that no one
  // would grant.
  housekeeping_started.store(0);
}

}  // namespace

// The first start-up of a process finds memory and the image table empty and
// leaves them alone; a later one in the same process empties what a run wrote.
TEST(start_up_again, empties_conventional_memory_and_the_image_table_written_by_a_run) {
  // No fixture is used here, so the test runs both start-ups itself before it writes anything.
  conventional_memory_startup();
  image_table_startup();
  // The first and the last byte and one between them, so that wiping only a part of memory is
  // noticed.
  conventional_memory[0] = 0x5A;
  conventional_memory[0x46C] = 0x11;
  conventional_memory[conventional_memory_size - 1] = 0xA5;
  const int32_t slot = image_slot_acquire();
  // A nonzero field to look for. The second start-up must wipe the record itself, not just forget
  // that the slot was in use.
  image_slot(slot)->width = 123;
  conventional_memory_startup();
  image_table_startup();
  EXPECT_EQ(conventional_memory[0], 0);
  EXPECT_EQ(conventional_memory[0x46C], 0);
  EXPECT_EQ(conventional_memory[conventional_memory_size - 1], 0);
  // Reads the records directly instead of acquiring slots again, so a leftover value cannot be
  // hidden by whatever acquiring does.
  for (int32_t i = 2; i <= slot; ++i) EXPECT_EQ(image_slot(i)->width, 0) << "slot " << i;
}
