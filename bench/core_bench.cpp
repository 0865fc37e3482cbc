// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Speed of the core: reading, display, the equations, and Calculate from
// the five texts to the three result texts.
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel/design.h"
#include "quorvel/number_text.h"

namespace {

// Cycling through the five texts averages the cost over plain decimals, exponent forms and a
// signed number with no digit before its point.
void BM_ReadNumber(benchmark::State& state) {
  const std::string texts[] = {"0.707106781", "10000", "1E-5", "4.7e3", "-.5"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvel::ReadNumber(texts[i++ % 5]));
  }
}
BENCHMARK(BM_ReadNumber);

void BM_FormatScientific(benchmark::State& state) {
  // 999.996 exercises the rounding carry: five significant digits give 1.0000e3, so the text is
  // "100.00E+01". 1e-100 needs a three-digit exponent, "100.00E-102".
  const double values[] = {2.2507908e-8, 9952.6231, 1.5e-8, 999.996, 1e-100};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quorvel::FormatScientific(values[i++ % 5], quorvel::kComponentPattern, "."));
  }
}
BENCHMARK(BM_FormatScientific);

void BM_ComputeComponents(benchmark::State& state) {
  double zeta = 0.707106781, ft = 1000, a = 6, r = 10000, ra = 10000;
  for (auto _ : state) {
    // Without this the compiler could treat the inputs as known constants and work out part of the
    // equations ahead of the loop.
    benchmark::DoNotOptimize(zeta);
    benchmark::DoNotOptimize(ft);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(quorvel::ComputeComponents(zeta, ft, a, r, ra));
  }
}
BENCHMARK(BM_ComputeComponents);

void BM_Calculate(benchmark::State& state) {
  quorvel::FieldTexts fields;
  fields.text1 = "0.707106781";
  fields.text2 = "1000";
  fields.text3 = "6";
  fields.text4 = "10000";
  fields.text5 = "10000";
  // Calculate writes only the result labels, so the five inputs stay valid and each pass repeats
  // the full path.
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvel::Calculate(fields, "."));
    benchmark::DoNotOptimize(fields.label13.data());
  }
}
BENCHMARK(BM_Calculate);

}  // namespace

BENCHMARK_MAIN();
