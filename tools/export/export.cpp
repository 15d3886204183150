// One export: check the input, find out how many frames there are and
// whether the file loops, check the sizes against the limits, then feed the
// frames to the sink for the output kind (through the scaler when the
// picture is enlarged), from the decoder or from the monitor of a player run.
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
#include "flic/scan.h"
#include "host/capture.h"
#include "host/signals.h"
#include "player/diagnostics.h"
#include "player/player.h"
#include "tools/export/frame_sink.h"
#include "tools/export/output_file.h"
#include "tools/export/progress.h"
#include "vga/vga.h"

namespace korvelin_export {

namespace {

constexpr unsigned most_threads = 8;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool ends_with(const std::string& name, std::string_view extension) {
    if (name.size() < extension.size()) return false;
    std::string tail = name.substr(name.size() - extension.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == extension;
}

enum class output_kind { gif, webp, png_sequence, sheet };

// The longest side each format holds: GIF and WebP in their headers; PNG's
// 31 bits.
std::uint64_t longest_side(output_kind kind) {
    switch (kind) {
        case output_kind::gif: return 65535;
        case output_kind::webp: return 16383;
        default: return 0x7FFFFFFF;
    }
}
const char* format_name(output_kind kind) {
    switch (kind) {
        case output_kind::gif: return "a GIF";
        case output_kind::webp: return "a WebP";
        default: return "a PNG";
    }
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A picture of width x height is refused above `most` pixels: the decoder,
// the player and the encoders each hold several.
void check_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t most, const std::string& what) {
    const std::uint64_t pixels = width * height;  // both below 2^32: no overflow
    if (pixels > most)
        throw failure(status_failed, what + " is " + size_text(width, height) + ", " + std::to_string(pixels) +
                                         " pixels; more than " + std::to_string(most) +
                                         " are refused (--max-pixels sets the limit)");
}

// The decoder on one file, with its buffers, opened as the player opens it.
// flic_state is the decoder's one record: it is cleared on the way in and on
// every way out.
class decoder_session {
public:
    decoder_session(const std::string& path, std::uint64_t max_pixels) : file_(dos_open_read(path.c_str())) {
        if (!file_) throw failure(status_failed, "cannot read " + quoted(path) + ": " + error_text(errno));
        const int result = flic_open(nullptr, palette_.data(), file_.get());
        if (const int error = dos_stream_error(file_.get()); result != FLIC_OK && error != 0)
            throw failure(status_failed, "cannot read " + quoted(path) + ": " + error_text(error));
        if (result == FLIC_BAD_DEPTH)
            throw failure(status_failed, quoted(path) + " has " + std::to_string(header_depth()) +
                                             " bits per pixel; only 8-bit FLI and FLC files can be exported");
        if (result != FLIC_OK) throw failure(status_failed, quoted(path) + " is not a FLI or FLC file");
        width_ = flic_state.width;
        height_ = flic_state.height;
        if (width_ == 0 || height_ == 0)
            throw failure(status_failed, quoted(path) + " has an empty picture (" + std::to_string(width_) + "x" +
                                             std::to_string(height_) + ")");
        check_pixels(static_cast<std::uint64_t>(width_), static_cast<std::uint64_t>(height_), max_pixels,
                     "the picture of " + quoted(path));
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
    dos_stream* stream() const { return file_.get(); }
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

// Whether the ring frame can be read, found without decoding a pixel: a
// record fails to decode only when its 16-byte header cannot be read whole
// or does not hold the frame magic, and the next record starts where the
// record's size says (added with 32-bit wrap-round, as the decoder adds
// it). The decoder's jump back to the second record comes only after the
// ring frame, the last record walked here, so the walk goes straight on.
// The decoder's record stays as flic_open set it, for the export to decode
// from frame 1. With a frame count of 0 the first record is still shown,
// and the second is what repeats.
file_facts probe(dos_stream* file) {
    file_facts facts;
    facts.width = flic_state.width;
    facts.height = flic_state.height;
    facts.frames = flic_state.frames;
    facts.delay_ms = flic_state.delay_ms;
    const std::uint64_t records = std::max<std::uint64_t>(facts.frames, 1) + 1;
    std::uint32_t next = flic_state.next_offset;
    std::uint64_t readable = 0;
    for (; readable < records; ++readable) {
        std::uint8_t bytes[FLIC_FRAME_HEADER_SIZE];
        dos_seek(file, next);
        if (dos_read_block(bytes, FLIC_FRAME_HEADER_SIZE, 1, file) != 1) break;
        const frame_header record = flic_parse_frame_header(bytes);
        if (record.magic != FLIC_FRAME_MAGIC) break;
        next += record.size;
    }
    facts.loops = readable == records;
    facts.decodable = readable;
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

// The damage a reader is told about: a record or chunk that runs past the
// end of the file by more than a byte.
std::optional<std::string> damage_of(const std::string& path) {
    const auto cut = flic_scan_file_truncation(path.c_str());
    if (!cut) return std::nullopt;
    return flic_truncation_text(*cut);
}

// What the frames are turned into, and how large.
struct plan {
    output_kind kind = output_kind::gif;
    std::optional<name_pattern> pattern;  // a PNG sequence
    std::uint64_t first = 1;              // the first frame (or flip) written
    std::uint64_t count = 0;              // how many are written
    bool loops = false;
    unsigned threads = 1;
    std::string json_path;  // the sprite sheet's JSON
};

struct output_size {
    int width = 0, height = 0;
};

output_size scaled_size(const options& opts, int width, int height) {
    const auto w = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(opts.scale);
    // A 4:3 picture: the height that width makes, rounded half up.
    const std::uint64_t h =
        opts.aspect_4_3 ? (w * 3 + 2) / 4 : static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(opts.scale);
    // Both below 2^16 times a scale the command line keeps small.
    return {static_cast<int>(w), static_cast<int>(h)};
}

// Refuses an output the format cannot hold or that is too large.
void check_output(const options& opts, const plan& p, const output_size& size) {
    std::uint64_t w = static_cast<std::uint64_t>(size.width), h = static_cast<std::uint64_t>(size.height);
    std::string what = "the output picture";
    if (p.kind == output_kind::sheet) {
        const auto columns = static_cast<std::uint64_t>(opts.sheet_columns);
        const std::uint64_t rows = p.count / columns + (p.count % columns != 0 ? 1 : 0);
        // A product past 64 bits stops at the largest: far past every limit below.
        auto times = [](std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
        w = times(w, columns);
        h = times(h, rows);
        what = "the sprite sheet";
    }
    const std::uint64_t longest = longest_side(p.kind);
    if (w > longest || h > longest)
        throw failure(status_failed, what + " would be " + size_text(w, h) + "; " + format_name(p.kind) +
                                         " picture is at most " + std::to_string(longest) + " pixels wide and high");
    if (w > UINT32_MAX || h > UINT32_MAX || w * h > opts.max_pixels)
        throw failure(status_failed,
                      what + " would be " + size_text(w, h) + ", " +
                          (w > UINT32_MAX || h > UINT32_MAX ? std::string("too many") : std::to_string(w * h)) +
                          " pixels; more than " + std::to_string(opts.max_pixels) +
                          " are refused (--max-pixels sets the limit)");
}

std::unique_ptr<frame_sink> make_sink(const options& opts, const plan& p, int width, int height,
                                      const file_identity& input) {
    const output_size out = scaled_size(opts, width, height);
    check_output(opts, p, out);
    sink_options sinks;
    sinks.threads = p.threads;
    sinks.transparent = opts.transparent;
    std::unique_ptr<frame_sink> sink;
    switch (p.kind) {
        case output_kind::gif: sink = make_gif_sink(opts.output, out.width, out.height, p.loops, sinks, input); break;
        case output_kind::webp: sink = make_webp_sink(opts.output, out.width, out.height, p.loops, sinks, input); break;
        case output_kind::png_sequence: sink = make_png_sink(*p.pattern, out.width, out.height, sinks, input); break;
        case output_kind::sheet: {
            sheet_layout layout;
            layout.columns = opts.sheet_columns;
            layout.frames = p.count;
            layout.json_path = p.json_path;
            const auto slash = opts.input.rfind('/');
            layout.label = slash == std::string::npos ? opts.input : opts.input.substr(slash + 1);
            layout.first_number = p.first;
            sink = make_sheet_sink(opts.output, out.width, out.height, layout, sinks, input);
            break;
        }
    }
    return make_scaled_sink(std::move(sink), width, height, out.width, out.height);
}

// The session stands where the probe left it: before frame 1.
void export_decoded(const options& opts, const plan& p, const file_facts& facts, const file_identity& input,
                    decoder_session& session, progress_bar& progress) {
    std::unique_ptr<frame_sink> sink = make_sink(opts, p, facts.width, facts.height, input);
    const std::int64_t delay_ns = static_cast<std::int64_t>(flic_state.delay_ms) * 1'000'000;
    // Frames before the first one written are decoded all the same: each
    // frame is drawn over the one before.
    for (std::uint64_t skipped = 1; skipped < p.first; ++skipped) {
        if (stop_signal_pending()) throw_interrupted();
        if (!session.next_frame()) throw failure(status_failed, quoted(opts.input) + " changed during the export");
    }
    for (std::uint64_t done = 0; done < p.count;) {
        if (stop_signal_pending()) throw_interrupted();
        // The file changed since it was probed: it ends here.
        if (!session.next_frame()) break;
        sink->add(session.pixels(), session.palette(), delay_ns);
        progress.update(++done);
    }
    sink->finish();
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
            std::memcpy(&palette[3 * std::size_t{i}], &frame.rgb[3 * p], 3);
        }
    }
    return palette;
}

// The player on the capture host, on the virtual clock: each flip's picture
// is handed on when the next flip gives its time on screen, so one flip more
// than wanted is waited for, and the scripted key then ends the run. Flips
// before the first one written are played but not kept.
void export_screen(const options& opts, const plan& p, const file_identity& input, progress_bar& progress) {
    std::unique_ptr<frame_sink> sink;
    std::vector<std::uint8_t> held;
    std::array<std::uint8_t, 768> held_palette{};
    std::int64_t held_time = 0;
    int width = 0, height = 0;
    std::uint64_t flips = 0, done = 0;
    // The last flip wanted, and the one after it that gives its time.
    const std::uint64_t last = p.first - 1 + p.count < p.first ? UINT64_MAX - 1 : p.first - 1 + p.count;

    capture_options capture;
    capture.clock = vga_clock_kind::virtual_time;
    capture.keep_frames = false;
    capture.key_after_flips = last < static_cast<std::uint64_t>(LONG_MAX) ? static_cast<long>(last + 1) : LONG_MAX;
    capture.on_flip = [&](const capture_frame& shown) {
        if (flips > last) return;
        ++flips;
        if (stop_signal_pending()) throw_interrupted();
        if (!sink) {
            width = shown.frame.width;
            height = shown.frame.height;
            sink = make_sink(opts, p, width, height, input);
        } else if (shown.frame.width != width || shown.frame.height != height) {
            throw failure(status_failed, "the screen changed size during playback");
        }
        if (flips > p.first) {
            sink->add(held.data(), held_palette.data(), shown.info.time_ns - held_time);
            progress.update(++done);
        }
        if (flips >= p.first && flips <= last) {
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
    if (host.failure()) std::rethrow_exception(host.failure());

    if (done < p.count) {
        std::string said = host.output();
        while (!said.empty() && said.back() == '\n') said.pop_back();
        const auto line = said.rfind('\n');
        if (line != std::string::npos) said = said.substr(line + 1);
        throw failure(status_failed, "the player stopped after " + std::to_string(done) + " of " +
                                         std::to_string(p.count) + " frames" + (said.empty() ? "" : ": " + said));
    }
    sink->finish();
}

plan plan_output(const options& opts) {
    plan p;
    if (opts.sheet_columns > 0) {
        if (!ends_with(opts.output, ".png"))
            throw failure(status_usage, "with --sheet the output is one PNG, NAME.png, not " + quoted(opts.output));
        if (parse_pattern(opts.output))
            throw failure(status_usage,
                          "with --sheet the output is one PNG; " + quoted(opts.output) + " holds a frame-number field");
        p.kind = output_kind::sheet;
        p.json_path = opts.output.substr(0, opts.output.size() - 4) + ".json";
    } else if (ends_with(opts.output, ".gif")) {
        p.kind = output_kind::gif;
    } else if (ends_with(opts.output, ".webp")) {
        p.kind = output_kind::webp;
    } else {
        p.kind = output_kind::png_sequence;
        p.pattern = parse_pattern(opts.output);
        if (!p.pattern)
            throw failure(status_usage, "output name " + quoted(opts.output) +
                                            " neither ends in .gif or .webp nor holds a frame-number field such as "
                                            "%04d");
    }
    if (opts.frames && *opts.frames == 0) throw failure(status_usage, "--frames must be at least 1");
    if (opts.from == 0) throw failure(status_usage, "--from counts frames from 1");
    if (opts.scale < 1) throw failure(status_usage, "--scale must be at least 1");
    if (opts.transparent > 255) throw failure(status_usage, "--transparent takes a palette index from 0 to 255");
    if (opts.aspect_4_3 && opts.screen)
        throw failure(status_usage, "--aspect does not go with --screen: the screen is 320x240, already 4:3");
    if (opts.max_pixels == 0) throw failure(status_usage, "--max-pixels must be at least 1");
    return p;
}

outcome run_checked(const options& opts) {
    plan p = plan_output(opts);

    struct stat st {};
    if (::stat(opts.input.c_str(), &st) != 0)
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": " + error_text(errno));
    if (S_ISDIR(st.st_mode))
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": " + error_text(EISDIR));
    // The file is read by offset: the probe walks ahead to the ring frame
    // and comes back, and the loop goes back to the second record.
    if (!S_ISREG(st.st_mode))
        throw failure(status_failed, "cannot read " + quoted(opts.input) + ": not a regular file");
    const file_identity input{st.st_dev, st.st_ino};

    // Interrupts end the run between frames, and the sink removes what it wrote.
    stop_signals signals;
    stop_watchdog watchdog;

    // One decoder on the file for both the probe and the export; the player
    // of --screen opens the file itself, so there it is closed first.
    auto session = std::make_unique<decoder_session>(opts.input, opts.max_pixels);
    const file_facts facts = probe(session->stream());
    if (opts.screen) session.reset();
    // By default one loop: from the first frame written to the end of the
    // pass through the file it is in.
    const std::uint64_t loop = std::max<std::uint64_t>(facts.frames, 1);
    const std::uint64_t wanted = opts.frames.value_or(loop - (opts.from - 1) % loop);
    p.first = opts.from;
    p.loops = facts.loops;
    if (facts.loops) {
        p.count = wanted;
    } else {
        if (facts.decodable == 0) throw failure(status_failed, "no frame of " + quoted(opts.input) + " can be decoded");
        if (opts.from > facts.decodable)
            throw failure(status_failed, "--from " + std::to_string(opts.from) + ": " + quoted(opts.input) +
                                             " does not loop and has " + std::to_string(facts.decodable) +
                                             " frames that decode");
        p.count = std::min(wanted, facts.decodable - opts.from + 1);
    }
    p.threads = opts.threads;
    if (p.threads == 0) p.threads = std::clamp(std::thread::hardware_concurrency(), 1u, most_threads);
    // Refused before any frame is decoded; the screen's size is known only
    // once the player shows it, and is checked then.
    if (!opts.screen) check_output(opts, p, scaled_size(opts, facts.width, facts.height));

    outcome result;
    if (const auto damage = damage_of(opts.input)) result.warnings.push_back(opts.input + ": " + *damage);

    progress_bar progress(opts.progress, p.count);
    if (opts.screen)
        export_screen(opts, p, input, progress);
    else
        export_decoded(opts, p, facts, input, *session, progress);
    return result;
}

}  // namespace

outcome run(const options& opts) {
    try {
        return run_checked(opts);
    } catch (const failure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw failure(status_failed, "not enough memory");
    } catch (const std::exception& e) {
        throw failure(status_failed, e.what());
    }
}

}  // namespace korvelin_export
