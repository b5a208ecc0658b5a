#include <benchmark/benchmark.h>

#include "base/timestamp.h"

// Every row the store writes carries one or more of these, and every summary parses several.
static void BM_FormatTimestamp(benchmark::State& state) {
    const auto instant = base::now_instant();
    for (auto _ : state) benchmark::DoNotOptimize(base::format_timestamp(instant));
}
BENCHMARK(BM_FormatTimestamp);

static void BM_ParseRfc3339(benchmark::State& state) {
    const std::string text = "2025-03-04T05:06:07.123456+00:00";
    for (auto _ : state) benchmark::DoNotOptimize(base::parse_rfc3339(text));
}
BENCHMARK(BM_ParseRfc3339);
