// The decoder's speed on the benchmark animations: every frame record of the
// file (300 frames and the ring frame) per iteration, through the player's
// stream, into the display and palette buffers.
//
//   decode_file          the main animation, from a real file
//   decode_memory        the main animation, from a block of memory
//   decode_small_changes the animation in which only the sprites move, from a
//                        real file: small records, so reading them weighs more
//   decode_everywhere_flc / _fli  every pixel of every frame changes, in
//                        DELTA_FLC or DELTA_FLI chunks, from a real file
//
// The animations are generated into a temporary folder; decode_file takes
// the file named by KORVELIN_BENCH_FILE instead when it is set (so that other
// tools can decode the very same file).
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
    const char* p = std::getenv("KORVELIN_BENCH_FILE");  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    return (p != nullptr && *p != '\0') ? p : nullptr;
}

std::filesystem::path scratch_dir() {
    return std::filesystem::temp_directory_path() / ("korvelin-bench-" + std::to_string(::getpid()));
}

// Writes the animation once, on first use.
std::string generated(bench::scene what, const char* name,
                      flicwriter::delta_kind delta = flicwriter::delta_kind::automatic) {
    std::filesystem::create_directories(scratch_dir());
    std::string path = (scratch_dir() / name).string();
    if (!std::filesystem::exists(path) && !flicwriter::save_file(path, bench::make_animation(what, delta))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);  // NOLINT(concurrency-mt-unsafe): the benchmark cannot go on without its file
    }
    return path;
}

std::string main_animation() {
    if (const char* p = given_file()) return p;
    return generated(bench::scene::band_and_sprites, "bench.flc");
}

void remove_generated() {
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir(), ec);
}

// Every frame record of the stream per iteration.
void decode_stream(benchmark::State& state, dos_stream* s, std::uint64_t bytes) {
    std::vector<std::uint8_t> palette(768);
    if (flic_open(nullptr, palette.data(), s) != FLIC_OK) {
        state.SkipWithError("not a FLIC file");
        return;
    }
    std::vector<std::uint8_t> buffer(std::size_t{flic_state.width} * flic_state.height);
    const std::uint32_t first = flic_state.next_offset;
    const int records = flic_state.frames + 1;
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    flic_state = {};
}

void decode_path(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    const std::uint64_t bytes = std::filesystem::file_size(path, ec);
    dos_stream* s = dos_open_read(path.c_str());
    if (s == nullptr || ec) {
        state.SkipWithError(("cannot open " + path).c_str());
        dos_close(s);
        return;
    }
    decode_stream(state, s, bytes);
    dos_close(s);
}

void decode_file(benchmark::State& state) { decode_path(state, main_animation()); }

void decode_memory(benchmark::State& state) {
    const flicwriter::bytes file = bench::make_animation();
    dos_stream* s = dos_open_memory(file.data(), file.size());
    if (s == nullptr) {
        state.SkipWithError("out of memory");
        return;
    }
    decode_stream(state, s, file.size());
    dos_close(s);
}

void decode_small_changes(benchmark::State& state) {
    decode_path(state, generated(bench::scene::sprites, "sprites.flc"));
}

void decode_everywhere_flc(benchmark::State& state) {
    decode_path(state, generated(bench::scene::everywhere, "everywhere_flc.flc"));
}

void decode_everywhere_fli(benchmark::State& state) {
    decode_path(state, generated(bench::scene::everywhere, "everywhere_fli.flc", flicwriter::delta_kind::delta_fli));
}

BENCHMARK(decode_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decode_memory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decode_small_changes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decode_everywhere_flc)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decode_everywhere_fli)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_generated();
    return 0;
}
