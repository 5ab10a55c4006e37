// The thread count a run takes when --jobs does not say.  The cases are
// designs measured with bench/jobs.sh, fresh and as re-runs: one thread for
// sources under 16 KiB (the rule before) ran 1.2 to 1.6 times slower than
// the fastest count on five cores, one-line units included; three threads
// there ran the realistic design 1.2 times slower than four; on two cores
// two threads ran units of 3 to 21 KB 1.15 to 1.4 times faster than one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "driver/driver.h"
#include "driver/preflight.h"

namespace {

run_plan Plan(size_t units, uint64_t bytes) {
  run_plan plan;
  plan.units.resize(units);
  plan.source_bytes = bytes;
  return plan;
}

TEST(DefaultJobs, MeasuredDesigns) {
  struct {
    const char *design;
    size_t units;
    uint64_t bytes;
    int cores;
    int jobs;
  } const cases[] = {
      // Five cores: three threads beside the numbering and main threads for
      // small units, whose streams' kernel work spreads over them; four for
      // larger ones, where numbering and the commits keep one core busy.
      {"20000 one-line units, 5 cores", 20000, 788890, 5, 3},
      {"1100 units of 3.1 KB, 5 cores", 1100, 3456208, 5, 3},
      {"50 units of 6.8 KB, 5 cores", 50, 341820, 5, 4},
      {"100 units of 16 KB, 5 cores", 100, 1600539, 5, 4},
      {"100 units of 21 KB, 5 cores", 100, 2091136, 5, 4},
      {"1000 units of 65 KB, 5 cores", 1000, 65183783, 5, 4},
      // Two cores: the numbering and main threads leave room for a second
      // scanning thread only where a unit's bytes outweigh its hand-offs.
      {"20000 one-line units, 2 cores", 20000, 788890, 2, 1},
      {"1100 units of 3.1 KB, 2 cores", 1100, 3456208, 2, 2},
      {"50 units of 6.8 KB, 2 cores", 50, 341820, 2, 2},
      {"100 units of 16 KB, 2 cores", 100, 1600539, 2, 2},
      {"1000 units of 65 KB, 2 cores", 1000, 65183783, 2, 2},
      // Many cores: at most 8.
      {"1000 units of 65 KB, 15 cores", 1000, 65183783, 15, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.design);
    EXPECT_EQ(DefaultJobs(Plan(c.units, c.bytes), c.cores), c.jobs);
  }
}

TEST(DefaultJobs, NeverMoreThanTheUnitsOrCoresCanUse) {
  const uint64_t kMiB = uint64_t{1} << 20;
  // No threads for one core, or for fewer than two units, however large.
  EXPECT_EQ(DefaultJobs(Plan(1000, 1000 * kMiB), 1), 1);
  EXPECT_EQ(DefaultJobs(Plan(1, 1000 * kMiB), 15), 1);
  EXPECT_EQ(DefaultJobs(Plan(0, 0), 15), 1);
  // At most one thread a unit, and 8 in all.
  EXPECT_EQ(DefaultJobs(Plan(3, 300 * kMiB), 15), 3);
  EXPECT_EQ(DefaultJobs(Plan(100, UINT64_MAX), 1024), 8);
  // Larger units, or more cores, never get fewer threads.
  for (int cores = 1; cores <= 16; ++cores) {
    int before = 1;
    for (uint64_t kib = 0; kib <= 1024; kib = kib ? kib * 2 : 1) {
      SCOPED_TRACE(testing::Message() << cores << " cores, units of " << kib << " KiB");
      const int jobs = DefaultJobs(Plan(100, 100 * kib * 1024), cores);
      EXPECT_GE(jobs, before);
      EXPECT_GE(jobs, cores > 1 ? DefaultJobs(Plan(100, 100 * kib * 1024), cores - 1) : 1);
      EXPECT_LE(jobs, std::max(1, cores));
      before = jobs;
    }
  }
}

}  // namespace
