// The decoder's speed on the benchmark animation: every frame record of the
// file (300 frames and the ring frame) per iteration, from a real file
// through the C stream, into the display and palette buffers.
//
// The animation is generated into a temporary folder, or taken from the file
// named by KORVELIN_BENCH_FILE (so that other tools can decode the very same
// file).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/animation.h"
#include "dos/dos.h"
#include "flic/flic.h"

namespace {

// The file named by KORVELIN_BENCH_FILE, or null when the benchmark makes its own.
const char* given_file() {
    const char* p = std::getenv("KORVELIN_BENCH_FILE");
    return (p != nullptr && *p != '\0') ? p : nullptr;
}

std::string animation_path() {
    if (const char* p = given_file()) return p;
    static const std::string generated = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("korvelin-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string path = (dir / "bench.flc").string();
        if (!flicwriter::save_file(path, bench::make_animation())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        return path;
    }();
    return generated;
}

void remove_generated() {
    if (given_file() != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(animation_path()).parent_path(), ec);
}

void decode_file(benchmark::State& state) {
    const std::string path = animation_path();
    std::FILE* f = dos_open_read(path.c_str());
    if (f == nullptr) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
    }
    std::vector<std::uint8_t> palette(768);
    if (flic_open(nullptr, palette.data(), f) != FLIC_OK) {
        state.SkipWithError("not a FLIC file");
        dos_close(f);
        return;
    }
    std::vector<std::uint8_t> buffer(std::size_t{flic_state.width} * flic_state.height);
    const std::uint32_t first = flic_state.next_offset;
    const int records = flic_state.frames + 1;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    for (auto _ : state) {
        flic_state.buffer = buffer.data();
        flic_state.next_offset = first;
        flic_state.frame_index = 0;
        for (int r = 0; r < records; ++r) flic_next_frame();
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames"] = records;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    dos_close(f);
}

BENCHMARK(decode_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_generated();
    return 0;
}
