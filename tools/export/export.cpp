// One export: check the input, find out how many frames there are and
// whether the file loops, then feed the frames to the sink for the output
// kind, from the decoder or from the monitor of a player run.
#include "tools/export/export.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "flic/flic.h"
#include "host/capture.h"
#include "host/signals.h"
#include "player/player.h"
#include "tools/export/frame_sink.h"
#include "tools/export/output_file.h"
#include "tools/export/progress.h"
#include "vga/vga.h"

namespace korvelin_export {

namespace {

constexpr unsigned most_threads = 8;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool ends_with_gif(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".gif";
}

// The decoder on one file, with its buffers, opened as the player opens it.
// flic_state is the decoder's one record: it is cleared on the way in and on
// every way out.
class decoder_session {
public:
    explicit decoder_session(const std::string& path) : file_(dos_open_read(path.c_str())) {
        if (!file_) throw failure(status_failed, "cannot read " + quoted(path) + ": " + std::strerror(errno));
        const int result = flic_open(nullptr, palette_.data(), file_.get());
        if (const int error = dos_stream_error(file_.get()); result != FLIC_OK && error != 0)
            throw failure(status_failed, "cannot read " + quoted(path) + ": " + std::strerror(error));
        if (result == FLIC_BAD_DEPTH)
            throw failure(status_failed, quoted(path) + " has " + std::to_string(header_depth()) +
                                             " bits per pixel; only 8-bit FLI and FLC files can be exported");
        if (result != FLIC_OK) throw failure(status_failed, quoted(path) + " is not a FLI or FLC file");
        width_ = flic_state.width;
        height_ = flic_state.height;
        if (width_ == 0 || height_ == 0)
            throw failure(status_failed, quoted(path) + " has an empty picture (" + std::to_string(width_) + "x" +
                                             std::to_string(height_) + ")");
        try {
            buffer_.assign(static_cast<std::size_t>(width_) * height_, 0);
        } catch (const std::bad_alloc&) {
            throw failure(status_failed, "not enough memory for a " + std::to_string(width_) + "x" +
                                             std::to_string(height_) + " picture");
        }
        flic_state.buffer = buffer_.data();
    }

    ~decoder_session() = default;
    decoder_session(const decoder_session&) = delete;
    decoder_session& operator=(const decoder_session&) = delete;

    bool next_frame() { return flic_next_frame() == 0; }
    const std::uint8_t* pixels() const { return buffer_.data(); }
    const std::uint8_t* palette() const { return palette_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // Only called once flic_open has read the whole header.
    unsigned header_depth() {
        std::uint8_t bytes[FLIC_HEADER_SIZE];
        dos_seek(file_.get(), 0);
        if (dos_read_block(bytes, FLIC_HEADER_SIZE, 1, file_.get()) != 1) return 0;
        return flic_parse_header(bytes).depth;
    }

    struct state_reset {
        state_reset() { flic_state = {}; }
        ~state_reset() { flic_state = {}; }
        state_reset(const state_reset&) = delete;
        state_reset& operator=(const state_reset&) = delete;
    };
    struct file_closer {
        void operator()(dos_stream* f) const { dos_close(f); }
    };
    // Members go in reverse order, also when the constructor throws: the
    // decoder's record is cleared after the file is closed and the buffers freed.
    state_reset reset_;
    std::unique_ptr<dos_stream, file_closer> file_;
    std::array<std::uint8_t, 768> palette_{};
    std::vector<std::uint8_t> buffer_;
    int width_ = 0, height_ = 0;
};

struct file_facts {
    int width = 0, height = 0;
    std::uint16_t frames = 0;
    std::uint32_t delay_ms = 0;
    bool loops = false;           // the ring frame decodes: the frames go on for ever
    std::uint64_t decodable = 0;  // when it does not loop: frames decoded before a record failed
};

// Decodes one record past the last frame: when that one, the ring frame,
// can be read the animation loops; otherwise it ends at its last decodable frame.
file_facts probe(const std::string& path) {
    decoder_session session(path);
    file_facts facts;
    facts.width = session.width();
    facts.height = session.height();
    facts.frames = flic_state.frames;
    facts.delay_ms = flic_state.delay_ms;
    // With a frame count of 0 the first record is still shown, and the
    // second is what repeats.
    const std::uint64_t records = std::max<std::uint64_t>(facts.frames, 1) + 1;
    std::uint64_t decoded = 0;
    while (decoded < records && session.next_frame()) ++decoded;
    facts.loops = decoded == records;
    facts.decodable = decoded;
    return facts;
}

// A stop request is acted on between frames. Should the run not get there
// (a frame that takes very long, or a player stuck polling the display),
// this ends the process anyway, a little later, leaving nothing behind.
class stop_watchdog {
public:
    stop_watchdog() : thread_([this] { watch(); }) {}
    ~stop_watchdog() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    stop_watchdog(const stop_watchdog&) = delete;
    stop_watchdog& operator=(const stop_watchdog&) = delete;

private:
    static constexpr auto poll = std::chrono::milliseconds(50);
    static constexpr auto grace = std::chrono::seconds(3);

    void watch() {
        std::unique_lock<std::mutex> hold(lock_);
        std::chrono::steady_clock::time_point since{};
        bool pending = false;
        while (!wake_.wait_for(hold, poll, [this] { return done_; })) {
            if (!stop_signal_pending()) {
                pending = false;
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!pending) pending = true, since = now;
            if (now - since < grace) continue;
            remove_all_temporaries();
            static const char message[] = "korvelin-export: interrupted; nothing was written\n";
            [[maybe_unused]] const auto n = ::write(STDERR_FILENO, message, sizeof message - 1);
            const int signal = stop_signal_last();
            ::_exit(128 + (signal != 0 ? signal : SIGINT));
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

[[noreturn]] void throw_interrupted() {
    const int signal = stop_signal_last();
    throw failure(128 + (signal != 0 ? signal : SIGINT), "interrupted; nothing was written");
}

void export_decoded(const options& opts, std::uint64_t count, frame_sink& sink, progress_bar& progress) {
    decoder_session session(opts.input);
    const std::int64_t delay_ns = static_cast<std::int64_t>(flic_state.delay_ms) * 1'000'000;
    for (std::uint64_t done = 0; done < count;) {
        if (stop_signal_pending()) throw_interrupted();
        // The file changed since it was probed: it ends here.
        if (!session.next_frame()) break;
        sink.add(session.pixels(), session.palette(), delay_ns);
        progress.update(++done);
    }
}

// A monitor frame's palette as the DAC shows it. Each pixel of the scanout
// also carries its colour, which settles every entry the picture uses.
std::array<std::uint8_t, 768> shown_palette(const vga_frame& frame) {
    std::array<std::uint8_t, 768> palette{};
    const std::uint8_t* dac = vga_dac();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(dac[i] & 0x3F);
        palette[i] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
    }
    const std::size_t pixels = frame.index.size();
    if (frame.rgb.size() == pixels * 3) {
        std::array<bool, 256> seen{};
        for (std::size_t p = 0; p < pixels; ++p) {
            const std::uint8_t i = frame.index[p];
            if (seen[i]) continue;
            seen[i] = true;
            std::memcpy(&palette[3u * i], &frame.rgb[3 * p], 3);
        }
    }
    return palette;
}

// The player on the capture host, on the virtual clock: each flip's picture
// is handed on when the next flip gives its time on screen, so one flip more
// than wanted is waited for, and the scripted key then ends the run.
void export_screen(const options& opts, const file_facts& facts, std::uint64_t count, unsigned threads,
                   const file_identity& input, const std::optional<name_pattern>& pattern, progress_bar& progress) {
    std::unique_ptr<frame_sink> sink;
    std::vector<std::uint8_t> held;
    std::array<std::uint8_t, 768> held_palette{};
    std::int64_t held_time = 0;
    int width = 0, height = 0;
    std::uint64_t flips = 0, done = 0;

    capture_options capture;
    capture.clock = vga_clock_kind::virtual_time;
    capture.keep_frames = false;
    capture.key_after_flips = count < static_cast<std::uint64_t>(LONG_MAX) ? static_cast<long>(count + 1) : LONG_MAX;
    capture.on_flip = [&](const capture_frame& shown) {
        if (flips > count) return;
        ++flips;
        if (stop_signal_pending()) throw_interrupted();
        if (!sink) {
            width = shown.frame.width;
            height = shown.frame.height;
            sink_options sinks;
            sinks.threads = threads;
            if (pattern)
                sink = make_png_sink(*pattern, width, height, sinks, input);
            else
                sink = make_gif_sink(opts.output, width, height, facts.loops, sinks, input);
        } else if (shown.frame.width != width || shown.frame.height != height) {
            throw failure(status_failed, "the screen changed size during playback");
        }
        if (flips > 1) {
            sink->add(held.data(), held_palette.data(), shown.info.time_ns - held_time);
            progress.update(++done);
        }
        if (flips <= count) {
            held = shown.frame.index;
            held_palette = shown_palette(shown.frame);
            held_time = shown.info.time_ns;
        }
    };
    capture_host host(std::move(capture));

    std::string program = "korvelin";
    std::string file = opts.input;
    char* argv[] = {program.data(), file.data(), nullptr};
    korvelin_play(2, argv, host);

    if (done < count) {
        std::string said = host.output();
        while (!said.empty() && said.back() == '\n') said.pop_back();
        const auto line = said.rfind('\n');
        if (line != std::string::npos) said = said.substr(line + 1);
        throw failure(status_failed, "the player stopped after " + std::to_string(done) + " of " +
                                         std::to_string(count) + " frames" + (said.empty() ? "" : ": " + said));
    }
    sink->finish();
}

void run_checked(const options& opts) {
    const bool gif = ends_with_gif(opts.output);
    std::optional<name_pattern> pattern;
    if (!gif) {
        pattern = parse_pattern(opts.output);
        if (!pattern)
            throw failure(status_usage, "output name " + quoted(opts.output) +
                                            " neither ends in .gif nor holds a frame-number field such as %04d");
    }
    if (opts.frames && *opts.frames == 0) throw failure(status_usage, "--frames must be at least 1");

    struct stat st {};
    if (::stat(opts.input.c_str(), &st) != 0)
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": " + std::strerror(EISDIR));
    // The file is read twice (once to learn whether it loops) and by offset.
    if (!S_ISREG(st.st_mode))
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": not a regular file");
    const file_identity input{st.st_dev, st.st_ino};

    // Interrupts end the run between frames, and the sink removes what it wrote.
    stop_signals signals;
    stop_watchdog watchdog;

    const file_facts facts = probe(opts.input);
    const std::uint64_t wanted = opts.frames.value_or(std::max<std::uint64_t>(facts.frames, 1));
    const std::uint64_t count = facts.loops ? wanted : std::min(wanted, facts.decodable);
    if (count == 0) throw failure(status_failed, "no frame of " + quoted(opts.input) + " can be decoded");

    unsigned threads = opts.threads;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, most_threads);

    progress_bar progress(opts.progress, count);
    if (opts.screen) {
        export_screen(opts, facts, count, threads, input, pattern, progress);
        return;
    }
    sink_options sinks;
    sinks.threads = threads;
    std::unique_ptr<frame_sink> sink =
        pattern ? make_png_sink(*pattern, facts.width, facts.height, sinks, input)
                : make_gif_sink(opts.output, facts.width, facts.height, facts.loops, sinks, input);
    export_decoded(opts, count, *sink, progress);
    sink->finish();
}

}  // namespace

void run(const options& opts) {
    try {
        run_checked(opts);
    } catch (const failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw failure(status_failed, "not enough memory");
    } catch (const std::exception& e) {
        throw failure(status_failed, e.what());
    }
}

}  // namespace korvelin_export
