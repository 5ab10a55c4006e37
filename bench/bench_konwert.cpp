// Micro-benchmarks of the literal conversions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "convert/konwert.h"

namespace {

// Takes ownership of the converted string, which must not be null because its first character is
// read. That read keeps the optimizer from dropping the result, and the free is part of each timed
// iteration.
void Consume(char *digits) {
  benchmark::DoNotOptimize(digits[0]);
  free(digits);
}

void BM_AnytobinDecimal(benchmark::State &state) {
  for (auto _ : state) Consume(anytobin("1_234_567", 10));
}

void BM_AnytobinHex(benchmark::State &state) {
  for (auto _ : state) Consume(anytobin("DEAD_BEEF", 16));
}

void BM_AnytobinOverflow(benchmark::State &state) {
  for (auto _ : state) Consume(anytobin("123456789012345678901234567890", 10));
}

// An exponent's zeros counted, not built: 1E6 and a huge 7E2000000000.
void BM_AnytobinPadded(benchmark::State &state) {
  const unsigned long long zeros = static_cast<unsigned long long>(state.range(0));
  for (auto _ : state) Consume(anytobin_padded("7", 10, zeros));
}

// Bit strings of 8, 64 and 4096 hexadecimal digits.
void BM_Bithextobin(benchmark::State &state) {
  std::string digits;
  for (long i = 0; i < state.range(0); ++i) {
    // The sixteen digits repeat in order, with an underscore after each group of four, so an
    // argument of 8 builds 0123_4567_ before timing starts.
    digits += "0123456789ABCDEF"[i % 16];
    if (i % 4 == 3) digits += '_';
  }
  for (auto _ : state) Consume(bithextobin(digits.c_str()));
  // Throughput counts underscores as well as digits: the 8-digit case is 10 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(digits.size()));
}

BENCHMARK(BM_AnytobinDecimal);
BENCHMARK(BM_AnytobinHex);
BENCHMARK(BM_AnytobinOverflow);
BENCHMARK(BM_AnytobinPadded)->Arg(6)->Arg(2000000000);
BENCHMARK(BM_Bithextobin)->Arg(8)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
