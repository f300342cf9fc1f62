// Number conversion on Linux: text to single and extended precision in the
// C locale, so that the decimal point is always a point whatever the
// user's locale says. A file of its own, as the numeric field's rules
// need nothing else of the system.
#include <locale.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {

namespace {

locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

float text_to_single(const char* text) { return strtof_l(text, nullptr, c_locale()); }

long double text_to_extended(const char* text) { return strtold_l(text, nullptr, c_locale()); }

}  // namespace platform
