// Printing and scrolling on the text page. A scroll of the 24-row print
// area runs beside a plain memmove of the same 24 rows, and the ratio of
// the two is printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/fonts.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "errors/errors.h"
#include "strings/rt_string.h"

namespace {

void start_console() {
  new_error.store(0);
  font_tables_startup();
  image_table_startup();
  string_store_startup();
  conventional_memory_startup();
  low_memory_startup();
  permanent_strings_startup();
  palette_tables_startup();
  glyph_tables_startup();
  screen_set(0, 0, 0, 1);
  initial_screen_untouched = 1;
  constant_images_startup();
}

void print_32_characters(benchmark::State& state) {
  start_console();
  rt_string* text = string_from_literal("Zukunftswert     12345678.90 DM ");
  image_record& page = *destination_image;
  for (auto _ : state) {
    page.cursor_row = 1;
    page.cursor_column = 1;
    print_text(text, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * text->length);
}
BENCHMARK(print_32_characters);

void scroll_print_area(benchmark::State& state) {
  start_console();
  image_record& page = *destination_image;
  for (auto _ : state) {
    page.cursor_row = page.print_bottom;
    print_newline();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(scroll_print_area);

// The same bytes as a scroll: 23 rows moved up by one, one row filled.
void memmove_24_rows(benchmark::State& state) {
  start_console();
  uint8_t* cells = destination_image->buffer;
  const size_t row_bytes = 160;
  for (auto _ : state) {
    std::memmove(cells, cells + row_bytes, 23 * row_bytes);
    std::memset(cells + 23 * row_bytes, 0x20, row_bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(memmove_24_rows);

// Prints the table as usual and keeps each benchmark's time per iteration.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto scroll = reporter.times.find("scroll_print_area");
  auto baseline = reporter.times.find("memmove_24_rows");
  if (scroll != reporter.times.end() && baseline != reporter.times.end() && baseline->second > 0)
    std::printf("scroll of the print area / memmove of 24 rows: %.2f\n",
                scroll->second / baseline->second);
  benchmark::Shutdown();
  return 0;
}
