// One file inspected: its bytes scanned, its frames decoded on a private
// buffer, one loop played on the virtual clock; and the reports made of that.
#include "tools/info/info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <tuple>

#include "dos/dos.h"
#include "flic/flic.h"
#include "host/capture.h"
#include "player/diagnostics.h"
#include "player/player.h"

namespace korvelin_info {

std::string hex(std::uint64_t v, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}

namespace {

// The file's bytes, or the reason they cannot be had.
bool read_all(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = error_text(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = error_text(EISDIR);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = error_text(errno);
        return false;
    }
    std::uint8_t block[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, f.get());
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) break;
    }
    if (std::ferror(f.get())) {
        error = error_text(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// The decoder's record is one per process: cleared on the way in and out.
// The decoder reads the very bytes the scanner saw, through a memory stream,
// so the two cannot see different files.
struct decoder_scope {
    dos_stream* stream;
    explicit decoder_scope(const std::vector<std::uint8_t>& bytes)
        : stream(dos_open_memory(bytes.data(), bytes.size())) {
        flic_state = {};
    }
    ~decoder_scope() {
        if (stream != nullptr) dos_close(stream);
        flic_state = {};
    }
    decoder_scope(const decoder_scope&) = delete;
    decoder_scope& operator=(const decoder_scope&) = delete;
};

// Decodes the records the player walks (frames, then the ring frame) and
// compares each image and palette with those before it.
void decode(report& r, const std::vector<std::uint8_t>& bytes) {
    decoder_scope scope(bytes);
    std::uint8_t palette[768];
    if (scope.stream == nullptr || flic_open(nullptr, palette, scope.stream) != FLIC_OK) {
        r.not_decoded = "the decoder could not open the file";
        return;
    }
    r.delay_ms = flic_state.delay_ms;
    const std::uint64_t pixels = std::uint64_t{flic_state.width} * flic_state.height;
    if (pixels > most_pixels) {
        r.not_decoded = "a picture of " + std::to_string(pixels) + " pixels is more than " +
                        std::to_string(most_pixels) + " (2^28)";
        return;
    }
    std::vector<std::uint8_t> image, before, first_image;
    std::uint8_t palette_before[768], first_palette[768];
    try {
        image.assign(pixels, 0);
        before.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        r.not_decoded = "not enough memory for the picture";
        return;
    }
    flic_state.buffer = image.empty() ? nullptr : image.data();
    r.changes.assign(r.scan.records.size(), std::nullopt);
    for (std::size_t i = 0; i < r.scan.records.size(); ++i) {
        const flic_scan_record& rec = r.scan.records[i];
        if (rec.role == flic_record_role::after_ring) break;
        // The scanner stops where sizes go astray; the decoder would go on
        // elsewhere, and what it finds there is no longer this record.
        if (flic_state.next_offset != rec.offset) break;
        std::copy(image.begin(), image.end(), before.begin());
        std::memcpy(palette_before, palette, sizeof palette);
        if (flic_next_frame() != 0) break;
        frame_change c;
        for (std::size_t p = 0; p < pixels; ++p) c.pixels += image[p] != before[p] ? 1 : 0;
        for (std::size_t e = 0; e < 256; ++e)
            c.palette_entries += std::memcmp(palette + 3 * e, palette_before + 3 * e, 3) != 0 ? 1 : 0;
        c.palette_changed = c.palette_entries != 0;
        r.changes[i] = c;
        if (i == 0) {
            first_image = image;
            std::memcpy(first_palette, palette, sizeof palette);
        }
        if (rec.role == flic_record_role::ring)
            r.ring_leads_back = image == first_image && std::memcmp(palette, first_palette, sizeof palette) == 0;
    }
}

// One loop on the emulated screen: the player on the capture host, on the
// virtual clock, until the first frame has come round again. The loop's
// time is that from the flip that shows frame 1 to the one that shows the
// ring frame's picture, N flips later (N = the header's frame count, at
// least 1, as the player walks it).
void play(report& r) {
    const std::uint32_t played = std::max<std::uint32_t>(r.scan.header.frames, 1);
    std::int64_t first = 0, last = 0;
    std::uint32_t flips = 0;
    capture_options capture;
    capture.clock = vga_clock_kind::virtual_time;
    capture.keep_frames = false;
    capture.key_after_flips = static_cast<long>(played) + 1;
    capture.on_flip = [&](const capture_frame& shown) {
        ++flips;
        if (flips == 1) first = shown.info.time_ns;
        if (flips == played + 1) last = shown.info.time_ns;
    };
    capture_host host(std::move(capture));
    std::string program = "korvelin";
    std::string file = r.path;
    char* argv[] = {program.data(), file.data(), nullptr};
    const int status = korvelin_play(2, argv, host);
    if (status != 0 || flips < played + 1) {
        r.not_played = "the player stopped after " + std::to_string(flips) + " flips";
        return;
    }
    r.player_loop_ns = last - first;
}

// Whether the decoder read every record up to and including the ring frame.
bool comes_round(const report& r) {
    if (!r.scan.ring_present) return false;
    for (std::size_t i = 0; i < r.scan.records.size(); ++i) {
        if (!r.changes[i]) return false;
        if (r.scan.records[i].role == flic_record_role::ring) return true;
    }
    return false;
}

}  // namespace

std::string describe_kind(const flic_scan_result& scan) {
    const std::string magic = " (magic " + hex(scan.word_at_4, 4) + ")";
    switch (scan.kind) {
        case flic_kind::fli: return "FLI" + magic;
        case flic_kind::flc: return "FLC" + magic;
        case flic_kind::other_depth: {
            const unsigned depth = scan.header.depth;
            const std::string base = scan.word_at_4 == FLIC_MAGIC_FLI ? "FLI" : "FLC";
            std::string what = base + " with " + std::to_string(depth) + " bits per pixel";
            if (base == "FLC" && (depth == 15 || depth == 16))
                what = "FLH (FLC with " + std::to_string(depth) + " bits per pixel)";
            if (base == "FLC" && depth == 24) what = "FLT (FLC with 24 bits per pixel)";
            return what + magic + "; only 8 bits per pixel are decoded";
        }
        case flic_kind::flx: return "FLX" + magic + "; not decoded";
        case flic_kind::not_flic:
            if (scan.file_size < 6) return "not a FLIC file (only " + std::to_string(scan.file_size) + " bytes)";
            if (!scan.header_read && (scan.word_at_4 == FLIC_MAGIC_FLI || scan.word_at_4 == FLIC_MAGIC_FLC))
                return "not a FLIC file: a FLIC magic (" + hex(scan.word_at_4, 4) + "), but only " +
                       std::to_string(scan.file_size) + " bytes, less than the 128-byte header";
            return "not a FLIC file (the word at offset 4 is " + hex(scan.word_at_4, 4) + ")";
    }
    return {};
}

std::string dos_date_time(std::uint32_t value) {
    const unsigned date = value >> 16, time = value & 0xFFFF;
    const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    static constexpr unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return {};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > days[month - 1] || (month == 2 && day == 29 && !leap)) return {};
    if (hour > 23 || minute > 59 || second > 59) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    return text;
}

report inspect(const std::string& path, const options& opts) {
    report r;
    r.path = path;
    std::vector<std::uint8_t> bytes;
    if (!read_all(path, bytes, r.error)) return r;
    r.scan = flic_scan(bytes);
    if (r.scan.kind != flic_kind::fli && r.scan.kind != flic_kind::flc) return r;
    r.read = true;
    decode(r, bytes);
    if (!r.changes.empty() && r.scan.ring_present && r.ring_leads_back == false) {
        const auto ring = std::find_if(r.scan.records.begin(), r.scan.records.end(),
                                       [](const flic_scan_record& rec) { return rec.role == flic_record_role::ring; });
        r.scan.warnings.push_back({flic_warning_kind::ring_not_back, ring->index, ring->role, ring->offset,
                                   "the ring frame does not lead back to frame 1: the loop shows another picture or "
                                   "palette there"});
        std::stable_sort(r.scan.warnings.begin(), r.scan.warnings.end(), [](const auto& a, const auto& b) {
            return std::tie(a.record, a.offset) < std::tie(b.record, b.offset);
        });
    }
    if (!opts.play) {
        r.not_played = "not asked for";
    } else if (!r.not_decoded.empty()) {
        r.not_played = r.not_decoded;
    } else if (!comes_round(r)) {
        // The player would go on retrying the record it cannot read, and
        // frame 1 would never come back: there is no loop to time.
        r.not_played = "the player never comes back to frame 1 (a frame record or the ring frame cannot be read)";
    } else {
        play(r);
    }
    return r;
}

}  // namespace korvelin_info
