// key_code values: characters 1-255, extended keys as scan code x 256,
// 100000 + n for keys without a character, 200000 + n for keypad keys with
// Num Lock off and for lock states.
#pragma once
#include <cstdint>

namespace key {
constexpr int32_t f1 = 0x3B00, f4 = 0x3E00, f10 = 0x4400, f11 = 0x8500, f12 = 0x8600;
constexpr int32_t home = 0x4700, up = 0x4800, page_up = 0x4900, left = 0x4B00;
constexpr int32_t right = 0x4D00, end = 0x4F00, down = 0x5000, page_down = 0x5100;
constexpr int32_t insert = 0x5200, del = 0x5300;
constexpr int32_t pause = 100019;
constexpr int32_t keypad_0 = 100256;  // ... keypad 9 = 100265
constexpr int32_t keypad_point = 100266, keypad_slash = 100267, keypad_star = 100268;
constexpr int32_t keypad_minus = 100269, keypad_plus = 100270, keypad_enter = 100271;
constexpr int32_t ctrl_break_alias = 100296;
constexpr int32_t num_lock = 100300, caps_lock = 100301, scroll_lock = 100302;
constexpr int32_t right_shift = 100303, left_shift = 100304;
constexpr int32_t right_ctrl = 100305, left_ctrl = 100306;
constexpr int32_t right_alt = 100307, left_alt = 100308;
constexpr int32_t sys_req = 100317, brk = 100318;
constexpr int32_t keypad_off_ins = 200000;  // ... keypad_off_del = 200010
constexpr int32_t scroll_lock_on = 200011, insert_on = 200012, null_character = 200013;
}  // namespace key
