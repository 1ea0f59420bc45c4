// SPDX-License-Identifier: BSD-3-Clause
// Benchmark of the planner: the size query and Init alone, for large masks of many runs
// (stripes, checkers, random cells), on images as large as the mask so that all of it is in reach.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zripp.h"

namespace {

// Cells are row-major, side * side of them, 1 where the mask is set; the name ends in the side and
// becomes part of the benchmark's name.
struct planner_mask {
    std::string name;
    int side;
    std::vector<uint8_t> cells;
};

// Stripes and checkers never set two neighbouring cells of a row, so side 64 gives 32 runs of one
// cell in each row. The generator is seeded with the side, so a random mask is the same in every
// process.
planner_mask make_mask(const std::string &shape, int side) {
    planner_mask m{shape + std::to_string(side), side, std::vector<uint8_t>(size_t(side) * side, 0)};
    std::mt19937 rng{static_cast<uint32_t>(side)};
    for (int q = 0; q < side; ++q)
        for (int p = 0; p < side; ++p) {
            uint8_t on = 0;
            if (shape == "stripes") on = p % 2 == 0;
            if (shape == "checker") on = (p + q) % 2 == 0;
            if (shape == "random") on = rng() % 2 == 0;
            m.cells[size_t(q) * side + p] = on;
        }
    return m;
}

void bench_init(benchmark::State &state, const planner_mask &mask) {
    const zripp_size roi{mask.side, mask.side}, extent{mask.side, mask.side};
    int spec_size = 0, buffer_size = 0;
    // Queried once before the timing because both allocations need the sizes; a refusal returns
    // before anything is allocated.
    if (ippiMorphologyBorderGetSize_8u_C1R(roi, extent, &spec_size, &buffer_size) != zripp_ok) {
        state.SkipWithError("the size query refused the mask");
        return;
    }
    auto *spec = reinterpret_cast<zripp_morph_spec *>(ippsMalloc_8u(spec_size));
    uint8_t *buffer = ippsMalloc_8u(buffer_size);
    for (auto _ : state) {
        // The query is timed together with Init; its arguments do not change, so the buffers
        // allocated above serve every iteration.
        ippiMorphologyBorderGetSize_8u_C1R(roi, extent, &spec_size, &buffer_size);
        ippiMorphologyBorderInit_8u_C1R(roi, mask.cells.data(), extent, spec, buffer);
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = double(mask.side) * mask.side;
    // Inverted rate: measured time / (iterations * cells), in seconds. At side 1024, 2 ms per
    // iteration gives about 1.9e-9.
    state.counters["ns_per_cell"] = benchmark::Counter(double(mask.side) * mask.side,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    ippsFree(buffer);
    ippsFree(spec);
}

}  // namespace

int main(int argc, char **argv) {
    static std::vector<planner_mask> masks;
    for (const char *shape : {"stripes", "checker", "random"})
        for (int side : {64, 256, 1024}) masks.push_back(make_mask(shape, side));
    for (const planner_mask &mask : masks)
        benchmark::RegisterBenchmark(("init/uint8/" + mask.name).c_str(), bench_init, mask)
            ->Unit(benchmark::kMillisecond);
    // Initialize takes the flags it knows out of argv, so whatever remains is reported as
    // unrecognized and ends the run with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
