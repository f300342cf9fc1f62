// Frame snapshot costs. A full 640 x 400 text frame runs beside a memcpy of
// the same 1,024,000 bytes, a one-cell incremental frame beside the full
// frame, and a pass over an unchanged page beside both; the ratios are
// printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/fonts.h"
#include "console/image.h"
#include "display/frame_ring.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"

namespace {

// A page of our own with text in every row, shown by the snapshot.
struct bench_page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  uint32_t palette[256] = {};
  image_record record{};

  bench_page() {
    font_tables_startup();
    palette_tables_startup();
    glyph_tables_startup();
    frame_ring_startup();
    frame_snapshot_startup();
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = static_cast<uint8_t>(32 + (i / 2) % 95);
      cells[i + 1] = static_cast<uint8_t>(0x07 + (i / 160) % 8 * 0x10);
    }
    std::memcpy(palette, default_text_palette, sizeof default_text_palette);
    record.valid = 1;
    record.text = 1;
    record.width = 80;
    record.height = 25;
    record.bytes_per_pixel = 2;
    record.font = 16;
    record.buffer = cells.data();
    record.palette = palette;
    record.cursor_first_line = 4;
    record.cursor_last_line = 4;
    display_page.store(&record);
  }
  ~bench_page() { display_page.store(nullptr); }
};

// One snapshot pass followed by the renderer's take, as the program runs.
void pass() {
  frame_snapshot();
  take_newest_frame();
}

void full_text_frame(benchmark::State& state) {
  bench_page page;
  for (auto _ : state) {
    text_compare_valid.store(0);  // as after a screen change: draw every cell
    pass();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(full_text_frame);

void memcpy_frame_bytes(benchmark::State& state) {
  std::vector<uint32_t> from(640 * 400, 0xFFAAAAAA), to(640 * 400);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(memcpy_frame_bytes);

void one_cell_frame(benchmark::State& state) {
  bench_page page;
  pass();
  uint8_t c = 'a';
  for (auto _ : state) {
    page.cells[2 * (12 * 80 + 40)] = c;
    c = c == 'a' ? 'b' : 'a';
    pass();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(one_cell_frame);

void unchanged_page_pass(benchmark::State& state) {
  bench_page page;
  pass();
  for (auto _ : state) {
    pass();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(unchanged_page_pass);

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
  void ratio(const char* text, const char* measured, const char* baseline) const {
    auto m = times.find(measured), b = times.find(baseline);
    if (m != times.end() && b != times.end() && b->second > 0)
      std::printf("%s: %.3f\n", text, m->second / b->second);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("full text frame / memcpy of 640 x 400 x 4 bytes", "full_text_frame",
                 "memcpy_frame_bytes");
  reporter.ratio("one-cell frame / full text frame", "one_cell_frame", "full_text_frame");
  reporter.ratio("unchanged-page pass / full text frame", "unchanged_page_pass", "full_text_frame");
  benchmark::Shutdown();
  return 0;
}
