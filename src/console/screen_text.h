// The cells of a text page as text: one string of `width` characters per
// row (character bytes only). Used by tests and the headless driver.
#pragma once
#include <string>
#include <vector>

struct image_record;

std::vector<std::string> screen_rows(const image_record& page);
