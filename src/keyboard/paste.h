// Pasting: text from the clipboard typed as key presses through the normal
// key intake, so that the line editor takes or refuses each character as
// if it had been typed. The keys go in as a fast typist types them: the
// next one once the program has taken the one before, so that the keys
// the user types meanwhile always find room in the keyboard buffer (they
// go in between the pasted ones) and a wait for a key sees a new press.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The most characters one paste types; the rest is cut.
using platform::paste_character_limit;

// The keys that type a UTF-8 text on a US keyboard: printable ASCII as
// itself, a line end ("\n", "\r\n" or "\r") as Enter (13), a tab as Tab (9);
// every other character has no key and is dropped. Only the first
// paste_character_limit characters count; a broken sequence counts as one
// character without a key.
std::vector<int32_t> paste_keys(const std::string& utf8);

// The most pasted keys that wait to be typed, all pastes together: four
// whole pastes, some four minutes of typing at one key a frame.
constexpr size_t paste_queue_limit = 4 * paste_character_limit;

// Queues a pasted text behind whatever is still being typed (main thread).
// A paste whose keys do not all fit under paste_queue_limit types nothing:
// a storm of pastes cannot queue without bound, and no paste is typed in
// part.
void paste_text(const std::string& utf8);
// Types the next queued key once the keyboard buffer is empty, or once a
// wait for a key has begun since the last pasted key, which that wait
// cannot see (main thread, from the redisplay timer): type_key presses and
// releases one key through the window layer's normal intake.
void paste_feed(void (*type_key)(int32_t key));
size_t paste_keys_waiting();
// Escape stops a paste: pressed while pasted keys wait to be typed, it drops
// them and the pastes still asked for, and is itself not typed (neither its
// press nor its release). Returns true when it took the key event (main
// thread, for every Escape press and release before the key intake sees
// it). cancel drops the pastes asked for whose text has not come yet.
bool paste_stop_key(int32_t key, bool down, void (*cancel)());
void paste_startup();
