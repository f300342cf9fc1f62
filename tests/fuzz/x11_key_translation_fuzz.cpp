// The X11 key translation with invented key events, one after another
// through one dead-key state as the window loop keeps it: every delivery
// is one the keyboard callbacks know, a release leaves a waiting accent
// alone, Ctrl types only control characters, and code page 1252 is the
// same table here as in the terminal's decoder.
//
// Each event is 17 bytes: flags (bit 0 pressed, bit 1 Caps Lock, bits 2-4
// Shift, Ctrl, Alt, bits 5-6 the layout group), then four keysyms of four
// bytes each (symbol, level 3, base, shifted). A keysym's first byte picks
// where it comes from, so that the fuzzer meets real keysyms often: Latin-1,
// the dead keys' page, the function keys' page, Unicode, the legacy pages,
// or any value at all.
#define XK_PUBLISHING
#include <X11/keysym.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/private/x11_key_translation.h"
#include "terminal/key_decoder.h"

namespace {

using platform::key_delivery_kind;

unsigned long keysym_from(const uint8_t* b) {
  const unsigned long low = b[1], mid = b[2], high = b[3];
  switch (b[0] % 6) {
    case 0: return low;
    case 1: return 0xFE00 | low;
    case 2: return 0xFF00 | low;
    case 3: return 0x1000000 + ((mid << 8) | low);
    case 4: return (mid << 8) | low;
    default: return (static_cast<unsigned long>(b[0] >> 3) << 24) | (high << 16) | (mid << 8) | low;
  }
}

std::string describe(const platform::key_input& key, const platform::key_deliveries& out,
                     const platform::dead_key_state& before) {
  std::string s = "symbol " + std::to_string(key.symbol) + " level3 " +
                  std::to_string(key.level3_symbol) + " base " + std::to_string(key.base_symbol) +
                  " shifted " + std::to_string(key.shifted_symbol) + " modifiers " +
                  std::to_string(key.modifiers) + (key.caps_lock ? " caps" : "") + " group " +
                  std::to_string(key.group) + (key.down ? " down" : " up") + "; accent before " +
                  std::to_string(before.accent) + " -> deliveries";
  for (int i = 0; i < out.count && i < 2; ++i)
    s += " (" + std::to_string(static_cast<int>(out.items[i].kind)) + "," +
         std::to_string(out.items[i].value) + ")";
  return s;
}

bool is_special_key(int32_t v) {
  return (v >= 1 && v <= 12) || (v >= 100 && v <= 108) || v == 0x6D || v == 0x6E ||
         (v >= 112 && v <= 117);
}

// Code page 1252 as the decoder of terminal input has it: a keysym's
// character must be the same byte.
void check_code_page(unsigned long symbol) {
  const int32_t c = platform::cp1252_of(symbol);
  auto what = [&] { return "keysym " + std::to_string(symbol) + " -> " + std::to_string(c); };
  FUZZ_REQUIRE(c == -1 || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF), what());
  unsigned long unicode = 0;
  if (symbol >= 0x20 && symbol <= 0xFF)
    unicode = symbol;  // Latin-1 keysyms are their code points
  else if (symbol >= 0x1000020 && symbol <= 0x110FFFF)
    unicode = symbol - 0x1000000;
  if (unicode != 0 && unicode != 0x7F)
    FUZZ_REQUIRE(c == unicode_to_cp1252(static_cast<char32_t>(unicode)), what());
}

void check_event(const platform::key_input& key, const platform::dead_key_state& before,
                 const platform::dead_key_state& after, const platform::key_deliveries& out) {
  // Built only when a property is broken: the checks run for every event.
  auto what = [&] { return describe(key, out, before); };
  FUZZ_REQUIRE(out.count >= 0 && out.count <= 2, what());
  for (int i = 0; i < out.count; ++i) {
    const platform::key_delivery& d = out.items[i];
    switch (d.kind) {
      case key_delivery_kind::character:
        FUZZ_REQUIRE(d.value >= 0 && d.value <= 255, what());
        break;
      case key_delivery_kind::special: FUZZ_REQUIRE(is_special_key(d.value), what()); break;
      case key_delivery_kind::pause_break:
        FUZZ_REQUIRE(d.value == 100019 || d.value == 100318, what());
        break;
      case key_delivery_kind::none: FUZZ_REQUIRE(!"a delivery of nothing", what()); break;
    }
  }
  // AltGr is two special keys; otherwise a second delivery is a waiting
  // accent written out before the key that followed it.
  if (out.count == 2 && key.symbol != XK_ISO_Level3_Shift)
    FUZZ_REQUIRE(key.down && before.accent != 0 && before.group == key.group, what());
  if (!key.down) {
    FUZZ_REQUIRE(after.accent == before.accent && after.group == before.group, what());
    FUZZ_REQUIRE(out.count <= 1 || key.symbol == XK_ISO_Level3_Shift, what());
  }
  FUZZ_REQUIRE(
      after.accent == 0 || (after.accent >= XK_dead_grave && after.accent <= XK_dead_greek),
      what());
  // Ctrl (not AltGr's Ctrl+Alt on a key with a third level) gives control
  // characters only, where no accent waits to be written first.
  const bool ctrl = (key.modifiers & platform::key_ctrl) != 0;
  const bool alt_gr = ctrl && (key.modifiers & platform::key_alt) != 0 &&
                      (key.modifiers & platform::key_shift) == 0 && key.level3_symbol != 0;
  const bool accent_waits = before.accent != 0 && before.group == key.group;
  if (key.down && ctrl && !alt_gr && !accent_waits && out.count > 0) {
    const platform::key_delivery& last = out.items[out.count - 1];
    if (last.kind == key_delivery_kind::character)
      FUZZ_REQUIRE(last.value <= 32 || last.value == 127, what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t event_size = 17;
  platform::dead_key_state dead;
  for (size_t at = 0; at + event_size <= size; at += event_size) {
    const uint8_t* e = data + at;
    platform::key_input key;
    key.down = (e[0] & 1) != 0;
    key.caps_lock = (e[0] & 2) != 0;
    key.modifiers = (e[0] >> 2) & 7;
    key.group = (e[0] >> 5) & 3;
    key.symbol = keysym_from(e + 1);
    key.level3_symbol = keysym_from(e + 5);
    key.base_symbol = keysym_from(e + 9);
    key.shifted_symbol = keysym_from(e + 13);
    const platform::dead_key_state before = dead;
    const platform::key_deliveries out = platform::translate_key_event(key, dead);
    check_event(key, before, dead, out);
    for (unsigned long s : {key.symbol, key.level3_symbol, key.base_symbol, key.shifted_symbol})
      check_code_page(s);
  }
  return 0;
}
