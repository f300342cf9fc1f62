// Image and page operations: what statements use to make, copy and free
// images, copy one page onto another, and pick the pages that printing
// writes to and reading reads from.
//
// A negative number names an image by minus its slot; a number from 0 up
// names a screen page, made on first use.
#include "console/image_ops.h"

#include <cstdlib>
#include <cstring>

#include "console/image.h"
#include "console/private/console_internal.h"
#include "errors/errors.h"
#include "platform/platform.h"

int32_t dpi_awareness_done = 0;

namespace {

bool has_error() { return new_error.load(std::memory_order_relaxed) != 0; }

// A handle's slot when it names an image in use, else 0. int64 keeps the
// negation of the most negative handle defined.
int32_t handle_slot(int32_t handle) {
  int64_t slot = -static_cast<int64_t>(handle);
  return console_internal::valid_slot(slot) != nullptr ? static_cast<int32_t>(slot) : 0;
}

// Resolves a page or handle; a bad handle raises the given error.
int32_t resolve(int32_t image, int32_t bad_handle_error) {
  if (image >= 0) return page_image(image);
  int32_t slot = handle_slot(image);
  if (slot == 0) raise_error(bad_handle_error);
  return slot;
}

}  // namespace

int32_t new_image(int32_t width, int32_t height, int32_t mode, int32_t mode_given) {
  // Made DPI-aware once, even by a call that fails afterwards.
  if (dpi_awareness_done == 0 && platform::SetProcessDPIAware()) dpi_awareness_done = 1;
  if (has_error()) return 0;
  if (width <= 0 || height <= 0) {
    raise_error(5);
    return 0;
  }
  if (mode_given && !console_internal::mode_accepted(mode)) {
    raise_error(5);
    return 0;
  }
  const image_record* d = destination_image;
  if (!mode_given) {
    if (d == nullptr || !d->valid) {
      raise_error(5);
      return 0;
    }
    mode = d->mode;
  }
  int32_t slot = image_create(width, height, mode);
  if (slot == 0) return -1;
  if (!mode_given) {
    image_record& r = *image_slot(slot);
    if (d->palette != nullptr && r.palette != nullptr)
      std::memcpy(r.palette, d->palette, 256 * sizeof(uint32_t));
    image_set_font(d->font, r);
    r.foreground = d->foreground;
    r.background = d->background;
    r.transparent_colour = d->transparent_colour;
    r.alpha_disabled = d->alpha_disabled;
    r.print_mode = d->print_mode;
  }
  return -slot;
}

int32_t copy_image(int32_t image, int32_t mode, int32_t mode_given) {
  if (has_error()) return 0;
  int32_t from = resolve(image, 258);
  if (from == 0) return 0;
  // Converting an image into another mode, including the hardware images
  // of 32-bit ones, is not something this program does.
  if (mode_given && mode != image_slot(from)->mode) {
    raise_error(5);
    return -1;
  }
  int32_t slot = image_slot_acquire();
  const image_record& original = *image_slot(from);
  image_record& copy = *image_slot(slot);
  copy = original;
  copy.mem_lock = nullptr;
  copy.mem_lock_id = 0;
  copy.buffer = nullptr;
  copy.palette = nullptr;
  copy.ownership &= ~(ownership_buffer | ownership_palette | ownership_screen_page);
  size_t bytes = static_cast<size_t>(original.width) * original.height * original.bytes_per_pixel;
  copy.buffer = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (copy.buffer == nullptr) {
    image_slot_release(slot);
    return -1;
  }
  if (bytes != 0 && original.buffer != nullptr) std::memcpy(copy.buffer, original.buffer, bytes);
  copy.ownership |= ownership_buffer;
  if (original.palette != nullptr) {
    copy.palette = static_cast<uint32_t*>(std::malloc(256 * sizeof(uint32_t)));
    if (copy.palette == nullptr) {
      std::free(copy.buffer);
      image_slot_release(slot);
      return -1;
    }
    std::memcpy(copy.palette, original.palette, 256 * sizeof(uint32_t));
    copy.ownership |= ownership_palette;
  }
  return -slot;
}

void free_image(int32_t handle, int32_t handle_given) {
  if (has_error()) return;
  int32_t slot;
  if (handle_given) {
    if (handle >= 0) {
      raise_error(5);
      return;
    }
    // No hardware images are made by this program, so every negative
    // handle names a slot of the image table.
    slot = handle_slot(handle);
    if (slot == 0) {
      raise_error(258);
      return;
    }
  } else {
    slot = destination_slot;
  }
  image_record* r = console_internal::valid_slot(slot);
  if (r == nullptr || (r->ownership & ownership_screen_page)) {
    raise_error(5);
    return;
  }
  // Never leave a role on a released slot.
  if (slot == destination_slot) console_internal::set_destination_slot(display_slot);
  if (slot == source_slot) console_internal::set_source_slot(display_slot);
  console_internal::image_destroy(slot);
}

void copy_page(int32_t source, int32_t destination) {
  if (has_error()) return;
  int32_t from = resolve(source, 5);
  if (from == 0) return;
  int32_t to = resolve(destination, 5);
  if (to == 0) return;
  if (from == to) return;
  const image_record& s = *image_slot(from);
  image_record& d = *image_slot(to);
  if (s.bytes_per_pixel != d.bytes_per_pixel || s.height != d.height || s.width != d.width ||
      (s.bytes_per_pixel == 1 && d.colour_mask < s.colour_mask)) {
    raise_error(5);
    return;
  }
  if (s.buffer == nullptr || d.buffer == nullptr) return;
  std::memcpy(d.buffer, s.buffer, static_cast<size_t>(s.width) * s.height * s.bytes_per_pixel);
}

void set_destination(int32_t image) {
  if (has_error()) return;
  int32_t slot = resolve(image, 258);
  if (slot != 0) console_internal::set_destination_slot(slot);
}

void set_source(int32_t image) {
  if (has_error()) return;
  int32_t slot = resolve(image, 258);
  if (slot != 0) console_internal::set_source_slot(slot);
}

int32_t get_destination() { return -destination_slot; }
int32_t get_source() { return -source_slot; }
int32_t get_display() { return -display_slot; }

void set_print_area(int32_t top, int32_t bottom, int32_t rows_given) {
  if (has_error()) return;
  image_record* d = destination_image;
  if (d == nullptr || !d->valid) return;
  int32_t rows = console_internal::text_rows(*d);
  if (rows_given) {
    if (top < 1 || top > bottom || bottom > rows) {
      raise_error(5);
      return;
    }
    d->print_top = static_cast<int16_t>(top);
    d->print_bottom = static_cast<int16_t>(bottom);
    d->cursor_row = static_cast<int16_t>(top);
  } else {
    d->print_top = 1;
    d->print_bottom = static_cast<int16_t>(rows);
    d->cursor_row = 1;
  }
  d->cursor_column = 1;
  d->held_newline = 0;
}

void constant_images_startup() {
  // Two small 32-bit images every program starts with; nothing here reads
  // them again. Making the first also makes the process DPI-aware.
  new_image(16, 16, 32, 1);
  new_image(32, 32, 32, 1);
}
