// Micro-benchmarks of the lexeme registry: lookups of names already
// registered, and registrations of new names, with 10 k, 100 k and 1 M
// entries in the list.  Each benchmark starts from an empty registry whose
// identifier and constant files go to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/textio.h"
#include "registry/lexutils.h"

namespace {

text_stream *null_file = nullptr;

// Releases every record and starts over with an empty list; the index sees
// the new head on its next use and is rebuilt.
void ResetRegistry() {
  ResetLexemeList(0);
  if (!null_file) null_file = StdioStream(fopen("/dev/null", "w"));
  idfile = null_file;
  consfile = null_file;
}

// Names that look like a design's: a stem, a number, a suffix.
std::string NameOf(long i, const char *tag) {
  static const char *const stems[] = {"data", "addr", "ctrl", "fifo_rd", "state", "cnt"};
  return std::string(stems[i % 6]) + "_" + tag + std::to_string(i) + "_q";
}

std::vector<std::string> Names(long n, const char *tag) {
  std::vector<std::string> v;
  v.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v.push_back(NameOf(i, tag));
  return v;
}

void Fill(const std::vector<std::string> &names) {
  for (const auto &n : names) VHDL_Identifier(n.c_str());
}

// Lookups of registered names, in a scattered order.
void BM_LookupExisting(benchmark::State &state) {
  const long n = state.range(0);
  ResetRegistry();
  auto names = Names(n, "x");
  Fill(names);
  std::vector<const char *> order;
  for (long i = 0; i < n; ++i) order.push_back(names[static_cast<size_t>((i * 7919) % n)].c_str());
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(VHDL_Identifier(order[k]));
    if (++k == order.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  ResetRegistry();
}

// Registrations of new names in a list that already holds N entries: each
// iteration adds a batch of 10000 names, then the list is brought back to N
// entries (untimed).
void BM_InsertNew(benchmark::State &state) {
  const long n = state.range(0);
  constexpr long kBatch = 10000;
  auto base = Names(n, "x");
  auto fresh = Names(kBatch, "new");
  for (auto _ : state) {
    state.PauseTiming();
    ResetRegistry();
    Fill(base);
    state.ResumeTiming();
    Fill(fresh);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns_per_insert"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ResetRegistry();
}

// Registration of N new names from an empty list: the cost per name with the
// index growth included, as a run that meets N distinct lexemes pays it.
void BM_FillFromEmpty(benchmark::State &state) {
  const long n = state.range(0);
  auto names = Names(n, "x");
  for (auto _ : state) {
    state.PauseTiming();
    ResetRegistry();
    state.ResumeTiming();
    Fill(names);
  }
  state.SetItemsProcessed(state.iterations() * n);
  ResetRegistry();
}

// Literals: registration with the constant record of a new decimal integer.
void BM_ConstantNew(benchmark::State &state) {
  const long n = state.range(0);
  std::vector<std::string> literals;
  for (long i = 0; i < n; ++i) literals.push_back(std::to_string((i * 2654435761L) & 0x7fffffff));
  for (auto _ : state) {
    state.PauseTiming();
    ResetRegistry();
    state.ResumeTiming();
    for (const auto &l : literals) benchmark::DoNotOptimize(VHDL_Constant(l.c_str(), 1));
  }
  state.SetItemsProcessed(state.iterations() * n);
  ResetRegistry();
}

BENCHMARK(BM_LookupExisting)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_InsertNew)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillFromEmpty)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantNew)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
