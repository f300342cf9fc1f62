#include "console/screen_text.h"

#include "console/image.h"

std::vector<std::string> screen_rows(const image_record& page) {
  std::vector<std::string> rows;
  // Only text pages have cells; a released or pixel image reads as nothing.
  if (!page.text || page.buffer == nullptr) return rows;
  rows.reserve(page.height);
  for (int r = 0; r < page.height; ++r) {
    std::string row(page.width, ' ');
    for (int c = 0; c < page.width; ++c)
      row[c] = static_cast<char>(page.buffer[2 * (r * page.width + c)]);
    rows.push_back(row);
  }
  return rows;
}
