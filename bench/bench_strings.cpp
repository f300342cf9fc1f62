// Strings and numbers: the per-statement hot path of the store, number to
// text beside one snprintf of the same value, concatenation and appends.
// Ratios against the baselines are printed after the run, from the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "strings/number_text.h"
#include "strings/rt_string.h"

namespace {

void start_store() {
  string_store_startup();
  low_memory_startup();
  permanent_strings_startup();
}

// What every printing statement does with its text.
void BM_statement_hot_path(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  static const char literal[] = "Anfangskapital";
  for (auto _ : state) {
    rt_string* work = string_new(0, 0);
    string_assign(work, string_from_chars(literal, static_cast<int32_t>(sizeof literal - 1)));
    benchmark::DoNotOptimize(work->chars);
    string_free(work);
    release_temporaries(mark, 0);
  }
}
BENCHMARK(BM_statement_hot_path);

// Values of both forms: fixed (most money amounts) and exponent.
std::vector<float> sample_singles() {
  std::vector<float> v;
  for (int i = 0; i < 1024; ++i) {
    v.push_back(static_cast<float>(i) * 17.31f + 0.25f);  // fixed, with decimals
    v.push_back(static_cast<float>(i + 1) * 1.3e9f);      // exponent form
  }
  return v;
}

void BM_single_to_text(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  const std::vector<float> values = sample_singles();
  size_t i = 0;
  for (auto _ : state) {
    rt_string* s = single_to_text(values[i++ & (values.size() - 1)]);
    benchmark::DoNotOptimize(s->chars);
    release_temporaries(mark, 0);
  }
}
BENCHMARK(BM_single_to_text);

void BM_snprintf_single(benchmark::State& state) {
  const std::vector<float> values = sample_singles();
  char buffer[32];
  size_t i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "% .6E",
                          static_cast<double>(values[i++ & (values.size() - 1)]));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_snprintf_single);

void BM_double_to_text(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  size_t i = 0;
  for (auto _ : state) {
    rt_string* s = double_to_text(static_cast<double>(i++ & 1023) / 7.0);
    benchmark::DoNotOptimize(s->chars);
    release_temporaries(mark, 0);
  }
}
BENCHMARK(BM_double_to_text);

void BM_snprintf_double(benchmark::State& state) {
  char buffer[40];
  size_t i = 0;
  for (auto _ : state) {
    int n = std::snprintf(buffer, sizeof buffer, "% .15E", static_cast<double>(i++ & 1023) / 7.0);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_snprintf_double);

// Two short owning temporaries joined, then the statement's sweep.
void BM_concat_two_short_temporaries(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  for (auto _ : state) {
    rt_string* a = string_new(7, 1);
    std::memcpy(a->chars, "1647.02", 7);
    rt_string* b = string_new(1, 1);
    b->chars[0] = ' ';
    rt_string* s = string_concat(a, b);
    benchmark::DoNotOptimize(s->chars);
    release_temporaries(mark, 0);
  }
}
BENCHMARK(BM_concat_two_short_temporaries);

// v = v + "x", as a program appends: the concatenation's buffer is taken
// over by the variable. The variable starts over every 64 characters.
void BM_append_to_variable(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  rt_string* v = string_new(0, 0);
  int length = 0;
  for (auto _ : state) {
    string_assign(v, string_concat(v, string_from_chars("x", 1)));
    release_temporaries(mark, 0);
    if (++length == 64) {
      string_assign(v, string_from_chars("", 0));
      length = 0;
    }
  }
  benchmark::DoNotOptimize(v->chars);
}
BENCHMARK(BM_append_to_variable);

// Assigning ever longer literal text to the newest variable: it grows in
// place into the free space behind it.
void BM_grow_newest_variable_in_place(benchmark::State& state) {
  start_store();
  const uint32_t mark = temporary_mark();
  static const char text[] = "0123456789012345678901234567890123456789012345678901234567890123";
  rt_string* v = string_new(0, 0);
  int32_t length = 0;
  for (auto _ : state) {
    length = length == 64 ? 1 : length + 1;
    string_assign(v, string_from_chars(text, length));
    release_temporaries(mark, 0);
  }
  benchmark::DoNotOptimize(v->chars);
}
BENCHMARK(BM_grow_newest_variable_in_place);

// Keeps each benchmark's time per iteration for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        ns_per_iteration[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns_per_iteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    auto x = reporter.ns_per_iteration.find(a), y = reporter.ns_per_iteration.find(b);
    if (x == reporter.ns_per_iteration.end() || y == reporter.ns_per_iteration.end() ||
        y->second <= 0)
      return;
    std::printf("ratio %s / %s = %.2f\n", a, b, x->second / y->second);
  };
  ratio("BM_single_to_text", "BM_snprintf_single");
  ratio("BM_double_to_text", "BM_snprintf_double");
  benchmark::Shutdown();
  return 0;
}
