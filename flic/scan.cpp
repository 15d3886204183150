// The scanner: the decoder's walk over records, chunks and packets, on a
// span of bytes, reporting instead of drawing. Each walker below follows the
// decoder function it is named after, read for read, and stops where that
// one stops; where the decoder would read on past a chunk's declared end the
// scanner stops at the end and says so, which keeps the whole scan linear in
// the file's size.
#include "flic/scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <tuple>

namespace {

// Both readers build the value from single bytes, so p needs no alignment and the host's byte
// order plays no part. Neither checks a length: the caller has to know that two (or four) bytes
// are there.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // The high word is widened before the shift: as a promoted int, a word of 0x8000 or more
    // shifted by 16 would not fit. Bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}

// `digits` is a minimum, padded with zeros: 0x12 comes out as "0x0012", and a longer value keeps
// all its digits.
std::string hex(std::uint64_t v, int digits = 4) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}

// A count byte as the decoders take it: two's complement, -128..127.
int signed_byte(int byte) { return byte < 0x80 ? byte : byte - 0x100; }

// Ends are computed in 64 bits and compared with this first; `end % offsets_wrap` is then where
// the decoder's own sum would land.
constexpr std::uint64_t offsets_wrap = std::uint64_t{1} << 32;  // the decoder's offsets are 32 bits
constexpr std::uint16_t prefix_chunk_type = 0xF100;
constexpr std::uint16_t flx_magic = 0xAF44;

// Bytes [pos, end) of the file, read as the decoder's stream reads them. A
// read that does not fit fails and marks the reader as run out.
struct reader {
    // Positions count from the start of the file, not of the chunk, so they go into warnings as
    // they are. The constructor of a reader must give pos <= end, and end no larger than the file;
    // skip() subtracts the two unsigned.
    const std::uint8_t* data;
    std::uint64_t pos;
    std::uint64_t end;
    bool ran_out = false;

    int byte() {
        if (pos >= end) {
            ran_out = true;
            // -1 lies outside 0..255, so a missing byte can't be taken for a real one.
            return -1;
        }
        return data[pos++];
    }
    long word() {
        if (pos + 2 > end) {
            ran_out = true;
            // A lone last byte is used up too, since the decoder reads a word as two bytes. With
            // pos 9 and end 10 the word fails and pos becomes 10.
            pos = end;
            return -1;
        }
        const long v = le16(data + pos);
        pos += 2;
        return v;
    }
    // n bytes passed over; false (and at the end) when fewer are left.
    bool skip(std::uint64_t n) {
        // Compared by what is left rather than by pos + n, which could overflow for a large n.
        if (end - pos < n) {
            ran_out = true;
            pos = end;
            return false;
        }
        pos += n;
        return true;
    }
};

// What a chunk's packets showed.
struct packet_facts {
    // Each count is paired with the file offset of its first occurrence; the offset means
    // something only when the count is not 0.
    std::uint64_t empty_packets = 0, first_empty = 0;
    std::uint64_t zero_runs = 0, first_zero_run = 0;
    std::uint64_t mismatched_rows = 0, first_mismatch = 0;
    // These describe the first mismatched row alone; later ones only raise mismatched_rows.
    std::uint32_t mismatch_row = 0, mismatch_count_byte = 0, mismatch_packets = 0;
    bool ran_out = false;
    std::uint64_t ran_out_at = 0;
};

// flic_decode_runs: BYTE_RUN (delta false) and DELTA_FLI (delta true).
void walk_runs(reader in, std::uint32_t width, std::uint32_t height, bool delta, packet_facts& facts) {
    std::uint32_t y = 0;
    std::uint32_t lines_left = height;
    // Each way out goes through here. A plain return would lose the fact that the data ran out,
    // and the chunk would look complete.
    const auto done = [&] {
        facts.ran_out = in.ran_out;
        facts.ran_out_at = in.pos;
    };
    if (delta) {
        const long skip_lines = in.word();
        const long line_count = in.word();
        if (skip_lines < 0 || line_count < 0) return done();
        // A band starting below the picture is a normal end, not a shortage: ran_out stays false.
        if (static_cast<std::uint32_t>(skip_lines) >= height) return done();
        y = static_cast<std::uint32_t>(skip_lines);
        // With height 200, a skip of 190 and a count of 20, ten rows are walked. The subtraction
        // can't wrap, because y < height was just checked.
        lines_left = std::min(static_cast<std::uint32_t>(line_count), height - y);
    }
    for (; lines_left != 0; --lines_left, ++y) {
        // Taken before the packet count is read, so a mismatch is reported at the count byte
        // itself.
        const std::uint64_t row_at = in.pos;
        const int packet_count = in.byte();
        if (packet_count < 0) return done();
        std::uint32_t packets_left = static_cast<std::uint32_t>(packet_count);
        std::uint32_t packets = 0;
        std::uint32_t x = 0;
        bool last = false;
        // DELTA_FLI rows end by their packet count, BYTE_RUN rows by the width; the BYTE_RUN count
        // is kept only for the comparison after the loop.
        while (delta ? packets_left != 0 : x < width) {
            if (delta) {
                --packets_left;
                const int skip = in.byte();
                if (skip < 0) return done();
                x += static_cast<std::uint32_t>(skip);
                // x == width is still allowed: a skip may lead exactly to the row's end, with an
                // empty packet after it.
                if (x > width) return done();
            }
            const std::uint64_t count_at = in.pos;
            const int count = in.byte();
            if (count < 0) return done();
            if (delta && count == 0) {
                // The old value is tested while the counter goes up, so only the first hit stores
                // its offset. The same idiom serves the other counts.
                if (facts.empty_packets++ == 0) facts.first_empty = count_at;
                continue;
            }
            // Counted before the clamp and the data read, so the packet that is cut at the row's
            // end counts as one that fills it.
            ++packets;
            if (!delta && count == 0 && facts.zero_runs++ == 0) facts.first_zero_run = count_at;
            const int c = signed_byte(count);
            // The two chunk types give the sign opposite meanings; after the flip, negative means
            // literal for both. Count byte 0xFD is -3: three literal bytes in BYTE_RUN, a run of
            // three in DELTA_FLI.
            const int signed_n = delta ? -c : c;
            const bool literal = signed_n < 0;
            std::uint32_t n = literal ? static_cast<std::uint32_t>(-signed_n)
                                      : (signed_n == 0 ? 256u : static_cast<std::uint32_t>(signed_n));
            // At x 300 in a row of 320, a packet of 30 is cut to 20 and becomes the chunk's last.
            if (x + n > width) {
                n = width - x;
                last = true;
            }
            // A literal takes n bytes, already clamped, while a run takes one value byte whatever
            // its length.
            if (!(literal ? in.skip(n) : in.byte() >= 0)) return done();
            // Leaves only the row loop, so the row's packet count is still compared before the
            // chunk ends below.
            if (last) break;
            x += n;
        }
        // The stored count is one byte, so a row that needs more than 255 packets can't match it.
        // Rows that ran out of data have returned before this point and are not compared.
        if (!delta && packets != static_cast<std::uint32_t>(packet_count)) {
            if (facts.mismatched_rows++ == 0) {
                facts.first_mismatch = row_at;
                facts.mismatch_row = y;
                facts.mismatch_count_byte = static_cast<std::uint32_t>(packet_count);
                facts.mismatch_packets = packets;
            }
        }
        if (last) return done();
    }
    done();
}

// flic_decode_word_delta: DELTA_FLC.
void walk_word_delta(reader in, std::uint64_t width, std::uint64_t height, packet_facts& facts) {
    const std::uint64_t size = width * height;
    const auto done = [&] {
        facts.ran_out = in.ran_out;
        facts.ran_out_at = in.pos;
    };
    const long line_count = in.word();
    if (line_count < 0) return done();
    std::uint64_t y = 0;
    for (long lines_left = line_count; lines_left != 0; --lines_left) {
        // Checked at the top of each line, because the step at the bottom may have moved y past
        // the last row while lines are still counted.
        if (y >= height) return done();
        long op = 0;
        for (;;) {
            op = in.word();
            if (op < 0) return done();
            // A word with bit 15 clear is the line's packet count and ends the loop. With bits 15
            // and 14 set it skips rows; with bit 15 alone it takes no further data and only moves
            // the reader on. Each turn reads a word, so the loop ends with the data at the latest.
            if ((op & 0x8000) == 0) break;
            if ((op & 0x4000) != 0) {
                // The skip is the word's negated 16-bit value: 0xFFFF moves down 1 row, 0xFFFE
                // moves down 2.
                y += static_cast<std::uint64_t>(0x10000 - op);
                if (y >= height) return done();
            }
        }
        const std::uint64_t row = y * width;
        std::uint64_t x = 0;
        // A count of 0 is valid: the line has no packets, yet it uses up one of the lines counted.
        for (long packets_left = op; packets_left != 0; --packets_left) {
            const long skip_count = in.word();
            if (skip_count < 0) return done();
            // The skip byte comes first in the file and so is the low half: word 0x0305 skips 5
            // pixels and has count 3.
            const int count = static_cast<int>(skip_count >> 8);
            x += static_cast<std::uint64_t>(skip_count & 0xFF);
            // The repeated word is read before the bounds test below, so a packet that falls
            // outside the image has still used it up when the walk stops.
            if (count >= 0x80 && in.word() < 0) return done();
            if (count == 0) {
                // The word has just been read and the count is its second byte, hence one back
                // from pos.
                if (facts.empty_packets++ == 0) facts.first_empty = in.pos - 1;
                continue;
            }
            const int c = signed_byte(count);
            const std::uint64_t at = row + x;
            // Counts are in words of two bytes: count 3 covers 6 bytes, and 0xFE, which is -2,
            // covers 4.
            const auto bytes = static_cast<std::uint64_t>(c > 0 ? 2 * c : -2 * c);
            // The bound is the end of the whole image, not of the row, so a packet may run on into
            // the next row. At the end a literal still takes the bytes that fit; the test at <
            // size keeps size - at from wrapping when the skip has already gone past.
            if (at + bytes > size) {
                if (c > 0 && at < size) in.skip(size - at);
                return done();
            }
            if (c > 0 && !in.skip(bytes)) return done();
            x += bytes;
        }
        y += 1;
    }
    done();
}

// flic_decode_colors: COLOR_256 and COLOR_64 (only how far they read).
void walk_colors(reader in, packet_facts& facts) {
    const auto done = [&] {
        facts.ran_out = in.ran_out;
        facts.ran_out_at = in.pos;
    };
    const long count = in.word();
    // Takes in both a failed read (-1) and a count of 0; the do-while below needs at least one
    // packet.
    if (count <= 0) return done();
    std::uint32_t packets_left = static_cast<std::uint32_t>(count);
    std::uint32_t index = 0;
    do {
        const int skip = in.byte();
        if (skip < 0) return done();
        index += static_cast<std::uint32_t>(skip);
        // An index of exactly 256 passes: the packet is then cut to no entries and ends the chunk.
        if (index > 256) return done();
        const int count_byte = in.byte();
        if (count_byte < 0) return done();
        std::uint32_t n = count_byte == 0 ? 256 : static_cast<std::uint32_t>(count_byte);
        if (index + n > 256) {
            n = 256 - index;
            // Makes this the last packet, since the loop condition brings it to 0. At index 250 a
            // packet of 10 entries is cut to 6, so 18 bytes are taken.
            packets_left = 1;
        }
        if (!in.skip(3 * std::uint64_t{n})) return done();
        index += n;
    } while (--packets_left != 0);
    done();
}

// Warnings that would repeat in every frame are given once per file: the
// first occurrence, with how often the file holds it.
struct tally {
    // An index and not a pointer, because the vector of warnings may move as it grows. It holds
    // only until the warnings are sorted.
    std::size_t warning;  // index in the result's warnings
    // Occurrences are packets, rows or chunks according to the kind of warning; `chunks` goes up
    // once for each chunk that reports any.
    std::uint64_t occurrences = 0;
    std::uint64_t chunks = 0;
    std::string what;  // the message, before the counts are added
};

// Walks one file and gathers everything in r_. The header decides whether there is anything to
// walk; walk_records then steps from record to record, walk_chunks through each record's chunks,
// and look_into through a chunk's packets, and finish_tallies completes the messages. An object
// serves one run(), which moves the result out. With stop_at_truncation the header checks, the
// packets and the frame counts are left out, and the walk ends at the first truncation.
class scanner {
public:
    scanner(std::span<const std::uint8_t> file, bool stop_at_truncation)
        : file_(file), size_(file.size()), stop_at_truncation_(stop_at_truncation) {}

    flic_scan_result run();

private:
    // Header warnings pass record 0 and all others count from 1, which is what puts the header
    // first in the final sort.
    void warn(flic_warning_kind kind, std::uint32_t record, flic_record_role role, std::uint64_t offset,
              std::string message) {
        r_.warnings.push_back({kind, record, role, offset, std::move(message)});
    }
    // Counted once per file under `key`; the first occurrence is where it is reported.
    void count(flic_warning_kind kind, std::uint32_t key, std::uint32_t record, flic_record_role role,
               std::uint64_t offset, std::uint64_t occurrences, const std::string& what) {
        // The index stored is that of the warning pushed just below, so it must be taken before
        // warn() runs. The key lets one kind be tallied apart for each chunk type, or together
        // under 0.
        auto [it, fresh] = tallies_.try_emplace({kind, key}, tally{r_.warnings.size(), 0, 0, {}});
        if (fresh) {
            it->second.what = what;
            warn(kind, record, role, offset, what);
        }
        it->second.occurrences += occurrences;
        it->second.chunks += 1;
    }
    void truncated(const flic_scan_record& rec, bool in_chunk, std::uint64_t offset) {
        // Only the first truncation is kept, so a record's must be noted before its chunks are
        // walked.
        if (!r_.truncation) r_.truncation = flic_truncation{rec.index, r_.header.frames, rec.role, in_chunk, offset};
    }
    void header_checks();
    void walk_records();
    // False once the walk must stop (a truncation when asked to stop there).
    bool walk_chunks(flic_scan_record& rec, bool record_past_end);
    void look_into(const flic_scan_record& rec, const flic_scan_chunk& chunk, std::uint64_t data_end,
                   bool cut_by_record_or_file);
    void finish_tallies();

    // A view only: the bytes must stay in place until run() has returned.
    std::span<const std::uint8_t> file_;
    std::uint64_t size_;
    bool stop_at_truncation_;
    flic_scan_result r_;
    std::map<std::pair<flic_warning_kind, std::uint32_t>, tally> tallies_;
    bool clean_end_ = true;  // the record walk ended at the end of the file or at a non-record
};

flic_scan_result scanner::run() {
    r_.file_size = size_;
    const std::uint8_t* b = file_.data();
    // The magic lies in bytes 4 and 5, so it can be reported even for a file too short to hold a
    // header.
    if (size_ >= 6) r_.word_at_4 = le16(b + 4);
    r_.header_read = size_ >= FLIC_HEADER_SIZE;
    if (r_.header_read) {
        r_.header = flic_parse_header(b);
        // flic_parse_header does not fill these four fields, so they are read here straight from
        // the bytes.
        r_.created = le32(b + 22);
        r_.creator = le32(b + 26);
        r_.updated = le32(b + 30);
        r_.updater = le32(b + 34);
    }
    const std::uint16_t magic = r_.word_at_4;
    if (!r_.header_read) {
        r_.kind = flic_kind::not_flic;  // the decoder takes nothing shorter than its header
        // The move is written out because returning a member would otherwise copy it.
        return std::move(r_);
    }
    if (magic == FLIC_MAGIC_FLI || magic == FLIC_MAGIC_FLC) {
        r_.kind =
            r_.header.depth != 8 ? flic_kind::other_depth : (magic == FLIC_MAGIC_FLI ? flic_kind::fli : flic_kind::flc);
    } else {
        r_.kind = magic == flx_magic ? flic_kind::flx : flic_kind::not_flic;
    }
    // Other depths and FLX files are named but not walked, so they come back without records or a
    // truncation.
    if (r_.kind != flic_kind::fli && r_.kind != flic_kind::flc) return std::move(r_);

    r_.first_frame = r_.kind == flic_kind::fli ? FLIC_HEADER_SIZE : r_.header.first_frame;
    // The size test comes first because the type word is read beyond the header. The finding is
    // only noted; it does not change where the walk starts.
    r_.prefix_chunk =
        size_ >= FLIC_HEADER_SIZE + FLIC_CHUNK_HEADER_SIZE && le16(b + FLIC_HEADER_SIZE + 4) == prefix_chunk_type;
    if (!stop_at_truncation_) header_checks();
    walk_records();
    finish_tallies();
    return std::move(r_);
}

// Reads the header up to byte 127 with no check of its own; run() calls it only after finding the
// file long enough.
void scanner::header_checks() {
    const std::uint8_t* b = file_.data();
    if (r_.header.speed == 0)
        warn(flic_warning_kind::speed_zero, 0, flic_record_role::frame, 16, "speed 0: no delay between frames");
    // FLI keeps only its speed word after the flags; FLC names more fields
    // and leaves three ranges reserved.
    struct range {
        std::uint32_t from, to;  // [from, to)
    };
    static constexpr std::array<range, 1> fli_reserved{{{18, 128}}};
    static constexpr std::array<range, 3> flc_reserved{{{20, 22}, {42, 80}, {88, 128}}};
    // The two arrays differ in length and so in type; both are turned into spans to give the
    // choice one common type.
    const std::span<const range> reserved =
        r_.kind == flic_kind::fli ? std::span<const range>(fli_reserved) : std::span<const range>(flc_reserved);
    for (const range& rg : reserved) {
        for (std::uint32_t i = rg.from; i < rg.to; ++i) {
            // One warning for each range, placed at its first non-zero byte. If only bytes 50 and
            // 51 are set, the range 42..79 gives "2 set, the first at 50", and the break leaves
            // the rest of the range alone.
            if (b[i] == 0) continue;
            std::uint32_t set = 0;
            for (std::uint32_t j = rg.from; j < rg.to; ++j) set += b[j] != 0 ? 1 : 0;
            std::string what = "reserved header bytes " + std::to_string(rg.from) + ".." + std::to_string(rg.to - 1) +
                               " are not all zero (" + std::to_string(set) + " set, the first at " + std::to_string(i) +
                               ")";
            // The speed is parsed as 32 bits from byte 16, so in an FLI these two bytes are
            // reserved and also change the timing.
            if (r_.kind == flic_kind::fli && rg.from == 18 && (b[18] | b[19]) != 0)
                what += "; bytes 18..19 are the high word of the speed as the decoder reads it";
            warn(flic_warning_kind::reserved_bytes, 0, flic_record_role::frame, i, what);
            break;
        }
    }
}

void scanner::walk_records() {
    const std::uint8_t* b = file_.data();
    // With a header count of 0 the first record is still taken as a frame and the second as the
    // ring.
    const std::uint32_t played = std::max<std::uint32_t>(r_.header.frames, 1);
    std::vector<std::uint64_t> starts;
    std::uint64_t offset = r_.first_frame;
    std::string stopped_by;  // why the walk ended before the end of the file, when it did
    for (std::uint32_t index = 1;; ++index) {
        // With 10 frames in the header, records 1 to 10 are frames, 11 is the ring and 12 onwards
        // come after it.
        const flic_record_role role = index <= played       ? flic_record_role::frame
                                      : index == played + 1 ? flic_record_role::ring
                                                            : flic_record_role::after_ring;
        // Also true when the previous record ended one byte past the file, which is tolerated
        // below; the subtraction in the next test relies on this check.
        if (offset >= size_) break;
        if (size_ - offset < FLIC_FRAME_HEADER_SIZE) {
            // The decoder cannot read this record's header at all.
            if (role != flic_record_role::after_ring) {
                // Built only to hand its index and role to truncated(); it is not added to the
                // records.
                flic_scan_record cut{index, role, static_cast<std::uint32_t>(offset), 0, 0, {}, false};
                warn(flic_warning_kind::past_end_of_file, index, role, offset,
                     "the file ends inside this frame record's 16-byte header (" + std::to_string(size_ - offset) +
                         " bytes left)");
                truncated(cut, false, offset);
                // Keeps the frame-count checks at the end from reporting the same loss a second
                // time.
                clean_end_ = false;
            }
            break;
        }
        const frame_header fh = flic_parse_frame_header(b + offset);
        // Anything but a frame record ends the walk without counting as a truncation; the reason
        // is kept for the frame-count messages.
        if (fh.magic != FLIC_FRAME_MAGIC) {
            stopped_by = "at " + std::to_string(offset) + " the word " + hex(fh.magic) + " stands for the frame magic";
            break;
        }
        flic_scan_record rec{index, role, static_cast<std::uint32_t>(offset), fh.size, fh.chunk_count, {}, false};
        const std::uint64_t end = offset + fh.size;
        // A size the decoder's 32-bit offset cannot move past this record's
        // header on: reported as such below, its chunks not looked into.
        const bool astray = fh.size < FLIC_FRAME_HEADER_SIZE || end >= offsets_wrap;
        // An end one byte past the file is accepted: in a file of 1000 bytes a record may end at
        // 1001, and 1002 is reported.
        const bool past_end = !astray && end > size_ + 1;
        if (past_end) {
            warn(flic_warning_kind::past_end_of_file, index, role, offset,
                 "this frame record of " + std::to_string(fh.size) + " bytes runs " + std::to_string(end - size_) +
                     " bytes past the end of the file");
            truncated(rec, false, offset);
            clean_end_ = false;
        }
        // An astray record counts as "go on" so that its size is still reported below.
        const bool go_on = astray || walk_chunks(rec, past_end);
        // The record is moved away here; what follows uses only fh, index, role and offset.
        r_.records.push_back(std::move(rec));
        if (role == flic_record_role::ring) r_.ring_present = true;
        if (!go_on || (past_end && stop_at_truncation_)) return;
        // Added before the search below, so a size of 0, which leads back to this same record, is
        // found as a cycle.
        starts.push_back(offset);

        // The decoder adds the size to a 32-bit offset.
        const std::uint64_t next = end % offsets_wrap;
        if (astray) {
            clean_end_ = false;
            if (std::find(starts.begin(), starts.end(), next) != starts.end()) {
                warn(flic_warning_kind::size_cycle, index, role, offset,
                     "frame record size " + std::to_string(fh.size) + " leads back to the record at " +
                         std::to_string(next) + ": the walk goes round for ever");
            } else {
                warn(flic_warning_kind::size_backwards, index, role, offset,
                     "frame record size " + std::to_string(fh.size) +
                         (fh.size < FLIC_FRAME_HEADER_SIZE ? " is smaller than its own 16-byte header"
                                                           : " points backwards, to " + std::to_string(next)));
            }
            return;
        }
        if (past_end) return;
        offset = next;
    }
    // Counts are judged only after a full scan whose walk ended cleanly; after a truncation or a
    // bad size the number of records proves nothing.
    if (!clean_end_ || stop_at_truncation_) return;

    std::uint32_t frames_found = 0, after_ring = 0;
    for (const flic_scan_record& rec : r_.records) {
        if (rec.role == flic_record_role::frame) ++frames_found;
        if (rec.role == flic_record_role::after_ring) ++after_ring;
    }
    const std::string why = stopped_by.empty() ? "" : " (" + stopped_by + ")";
    const std::uint64_t where = r_.records.empty() ? r_.first_frame : std::uint64_t{r_.records.back().offset};
    const std::uint32_t last = r_.records.empty() ? 0 : r_.records.back().index;
    const flic_record_role last_role = r_.records.empty() ? flic_record_role::frame : r_.records.back().role;
    // The cases run from most to least basic, and one at most is reported. For a header count of
    // 10, nine records give too few frames, ten a missing ring, eleven nothing, and thirteen two
    // records after the ring. The zero count comes first because `played` was raised to 1 for it.
    if (r_.header.frames == 0 && !r_.records.empty()) {
        warn(flic_warning_kind::frame_count, 0, flic_record_role::frame, 6,
             "the header counts 0 frames, but the file holds " + std::to_string(r_.records.size()) +
                 " frame records; the first is shown and the second repeats");
    } else if (frames_found < played) {
        warn(flic_warning_kind::frame_count, last, last_role, where,
             "the header counts " + std::to_string(r_.header.frames) + " frames, but only " +
                 std::to_string(frames_found) + (frames_found == 1 ? " frame record" : " frame records") +
                 " follow each other" + why);
    } else if (!r_.ring_present) {
        warn(
            flic_warning_kind::ring_missing, last, last_role, where,
            "no ring frame after frame " + std::to_string(frames_found) + why + "; the player stops on the last frame");
    } else if (after_ring != 0) {
        warn(flic_warning_kind::frame_count, last, last_role, where,
             "the header counts " + std::to_string(r_.header.frames) + " frames, but " + std::to_string(after_ring) +
                 " more frame records follow the ring frame; they are never played");
    }
}

// record_past_end says that the record's own overrun is already reported, so chunks cut by the
// same file end stay silent.
bool scanner::walk_chunks(flic_scan_record& rec, bool record_past_end) {
    const std::uint8_t* b = file_.data();
    const std::uint64_t record_end = std::uint64_t{rec.offset} + rec.size;
    std::uint64_t pos = std::uint64_t{rec.offset} + FLIC_FRAME_HEADER_SIZE;
    std::vector<std::uint64_t> starts;
    for (std::uint32_t left = rec.chunk_count; left != 0; --left) {
        // The chunk header must fit both the record and the file before it is parsed; record_end
        // alone may lie beyond the data.
        if (pos + FLIC_CHUNK_HEADER_SIZE > record_end || pos + FLIC_CHUNK_HEADER_SIZE > size_) {
            // The decoder goes on reading chunks wherever the count takes it;
            // here a chunk must start inside its record.
            if (record_past_end && pos + FLIC_CHUNK_HEADER_SIZE > size_) return true;  // reported with the record
            // A record ending one byte past the file is not marked as past the end, yet that
            // missing byte can cut a chunk header; this passes without a warning as well.
            if (pos + FLIC_CHUNK_HEADER_SIZE > size_ && pos < size_ && record_end > size_) return true;
            warn(flic_warning_kind::chunk_outside_record, rec.index, rec.role, pos,
                 "the record's chunk count says " + std::to_string(rec.chunk_count) + ", but only " +
                     std::to_string(rec.chunks.size()) + " chunks fit inside it; the decoder reads on past its end");
            return true;
        }
        const chunk_header ch = flic_parse_chunk_header(b + pos);
        const flic_scan_chunk chunk{static_cast<std::uint32_t>(pos), ch.size, ch.type};
        // Listed before its size is judged, so a chunk with an unusable size still appears in the
        // record.
        rec.chunks.push_back(chunk);
        starts.push_back(pos);
        const std::uint64_t end = pos + ch.size;
        if (ch.size < FLIC_CHUNK_HEADER_SIZE || end >= offsets_wrap) {
            const std::uint64_t next = end % offsets_wrap;
            // This chunk's own start is already in the list, so a size of 0 counts as a cycle.
            if (std::find(starts.begin(), starts.end(), next) != starts.end()) {
                warn(flic_warning_kind::size_cycle, rec.index, rec.role, pos,
                     "chunk size " + std::to_string(ch.size) + " leads back to the chunk at " + std::to_string(next) +
                         ": the decoder goes round the same chunks until the count runs out");
            } else {
                warn(flic_warning_kind::size_backwards, rec.index, rec.role, pos,
                     "chunk size " + std::to_string(ch.size) +
                         (ch.size < FLIC_CHUNK_HEADER_SIZE ? " is smaller than its own 6-byte header"
                                                           : " points backwards, to " + std::to_string(next)));
            }
            // The chunks end here, but the record's own size is still usable, so the walk over
            // records goes on.
            return true;
        }
        // Set when the data are cut for a reason reported elsewhere; look_into then leaves out its
        // own warning about short data.
        bool cut = false;
        if (end > size_ + 1) {
            cut = true;
            // Inside a record that is not past the end, only a chunk larger than its record gets
            // here.
            if (!record_past_end) {
                warn(flic_warning_kind::past_end_of_file, rec.index, rec.role, pos,
                     "this " + std::string(flic_chunk_name(ch.type).empty() ? "chunk" : flic_chunk_name(ch.type)) +
                         " chunk of " + std::to_string(ch.size) + " bytes runs " + std::to_string(end - size_) +
                         " bytes past the end of the file");
                truncated(rec, true, pos);
                clean_end_ = false;
                if (stop_at_truncation_) return false;
            }
        } else if (end > record_end) {
            cut = true;
            warn(flic_warning_kind::chunk_outside_record, rec.index, rec.role, pos,
                 "this chunk of " + std::to_string(ch.size) + " bytes ends " + std::to_string(end - record_end) +
                     " bytes past the end of its frame record");
        }
        if (!stop_at_truncation_) {
            // The packets see only bytes that are in the chunk, the record and the file at once.
            // `data_end < end` also covers the tolerated single byte past the file, where `cut` is
            // still false.
            const std::uint64_t data_end = std::min({end, record_end, size_});
            look_into(rec, chunk, data_end, cut || data_end < end);
        }
        // Goes by the chunk's type alone, whether or not its data are complete.
        if (ch.type == FLIC_COLOR_64 || ch.type == FLIC_COLOR_256) rec.palette_chunk = true;
        pos = end;
    }
    return true;
}

// Runs the walker that fits the chunk's type, then turns its facts into warnings. Most go through
// count(), which merges repeats over the whole file.
void scanner::look_into(const flic_scan_record& rec, const flic_scan_chunk& chunk, std::uint64_t data_end, bool cut) {
    const std::uint32_t width = r_.header.width;
    const std::uint32_t height = r_.header.height;
    const bool empty_image = std::uint64_t{width} * height == 0;
    const reader in{file_.data(), std::uint64_t{chunk.offset} + FLIC_CHUNK_HEADER_SIZE, data_end};
    const std::string name(flic_chunk_name(chunk.type));
    packet_facts facts;
    bool walked = true;
    switch (chunk.type) {
        case FLIC_COLOR_64:
        case FLIC_COLOR_256: {
            // True when both sides agree: COLOR_64 in an FLC, or COLOR_256 in an FLI. The chunk is
            // walked all the same.
            const bool wrong = (chunk.type == FLIC_COLOR_64) == (r_.kind == flic_kind::flc);
            if (wrong)
                count(flic_warning_kind::wrong_color_chunk, chunk.type, rec.index, rec.role, chunk.offset, 1,
                      name + " chunk in an " + (r_.kind == flic_kind::flc ? "FLC" : "FLI") + " file (decoded, with " +
                          (chunk.type == FLIC_COLOR_64 ? "6" : "8") + "-bit components)");
            walk_colors(in, facts);
            break;
        }
        case FLIC_BYTE_RUN:
        case FLIC_DELTA_FLI:
            // Without pixels the decoder returns before it reads any packet, so there is nothing
            // to follow.
            if (empty_image) return;
            walk_runs(in, width, height, chunk.type == FLIC_DELTA_FLI, facts);
            break;
        case FLIC_DELTA_FLC:
            if (empty_image) return;
            if (width % 2 != 0)
                count(flic_warning_kind::odd_width_word_delta, 0, rec.index, rec.role, chunk.offset, 1,
                      "DELTA_FLC chunks in a picture of odd width " + std::to_string(width) +
                          ": word packets cannot end on the last column, which last-byte words must set");
            walk_word_delta(in, width, height, facts);
            break;
        case FLIC_FLI_COPY: {
            if (empty_image) return;
            // A copy, because `in` is const and skip() moves the position. The chunk has no
            // packets, only width * height bytes.
            reader copy = in;
            copy.skip(std::uint64_t{width} * height);
            facts.ran_out = copy.ran_out;
            facts.ran_out_at = copy.pos;
            break;
        }
        case FLIC_BLACK:
        case FLIC_PSTAMP: walked = false; break;
        default:
            walked = false;
            // Keyed by the type, so two different unknown types give two warnings.
            count(flic_warning_kind::unknown_chunk, chunk.type, rec.index, rec.role, chunk.offset, 1,
                  "chunk type " + std::to_string(chunk.type) + " (" + hex(chunk.type) +
                      ") is not one the decoder knows; it is passed over");
            break;
    }
    if (!walked) return;
    // Keyed by chunk type because both delta chunks can hold empty packets; the next two facts
    // come only from BYTE_RUN and share key 0.
    if (facts.empty_packets != 0)
        count(flic_warning_kind::empty_packet, chunk.type, rec.index, rec.role, facts.first_empty, facts.empty_packets,
              name +
                  " packet with count byte 0 (read as an empty packet: nothing is written, the skip still moves "
                  "on)");
    if (facts.zero_runs != 0)
        count(flic_warning_kind::byte_run_count_zero, 0, rec.index, rec.role, facts.first_zero_run, facts.zero_runs,
              "BYTE_RUN packet with count byte 0 (read as a run of 256 pixels, cut at the row's end)");
    if (facts.mismatched_rows != 0)
        count(flic_warning_kind::byte_run_row_count, 0, rec.index, rec.role, facts.first_mismatch,
              facts.mismatched_rows,
              "BYTE_RUN row " + std::to_string(facts.mismatch_row) + " has packet count byte " +
                  std::to_string(facts.mismatch_count_byte) + ", but " + std::to_string(facts.mismatch_packets) +
                  " packets fill it (the row is decoded until it is full)");
    // Cut by the end of the file or the record, the shortfall is reported there.
    if (facts.ran_out && !cut)
        warn(flic_warning_kind::chunk_data_short, rec.index, rec.role, facts.ran_out_at,
             "this " + (name.empty() ? std::string("chunk") : name) + " chunk's data need more than its " +
                 std::to_string(chunk.size) + " bytes; the decoder reads on into what follows");
}

void scanner::finish_tallies() {
    // Must come before the sort below, which moves the warnings and makes the stored indexes
    // useless.
    for (const auto& [key, t] : tallies_) {
        // A single occurrence keeps its message as first written.
        if (t.chunks <= 1 && t.occurrences <= 1) continue;
        std::string& m = r_.warnings[t.warning].message;
        const std::string chunks = std::to_string(t.chunks) + (t.chunks == 1 ? " chunk" : " chunks");
        // Each chunk adds at least one occurrence, so equal numbers mean exactly one in each, and
        // the chunk count says it all. Five packets in two chunks give "5 packets in 2 chunks in
        // all" instead.
        if (t.occurrences == t.chunks)
            m += "; " + chunks + " in all, the first here";
        else
            m += "; " + std::to_string(t.occurrences) +
                 (key.first == flic_warning_kind::byte_run_row_count ? " rows" : " packets") + " in " + chunks +
                 " in all, the first here";
    }
    // In file order, header warnings first.
    std::stable_sort(r_.warnings.begin(), r_.warnings.end(),
                     [](const flic_scan_warning& a, const flic_scan_warning& b) {
                         // Warnings with the same record and offset keep the order in which they
                         // were found, since the sort is stable.
                         return std::tie(a.record, a.offset) < std::tie(b.record, b.offset);
                     });
}

}  // namespace

std::string_view flic_warning_name(flic_warning_kind kind) {
    switch (kind) {
        case flic_warning_kind::empty_packet: return "empty_packet";
        case flic_warning_kind::byte_run_row_count: return "byte_run_row_count";
        case flic_warning_kind::byte_run_count_zero: return "byte_run_count_zero";
        case flic_warning_kind::odd_width_word_delta: return "odd_width_word_delta";
        case flic_warning_kind::past_end_of_file: return "past_end_of_file";
        case flic_warning_kind::size_backwards: return "size_backwards";
        case flic_warning_kind::size_cycle: return "size_cycle";
        case flic_warning_kind::chunk_outside_record: return "chunk_outside_record";
        case flic_warning_kind::chunk_data_short: return "chunk_data_short";
        case flic_warning_kind::unknown_chunk: return "unknown_chunk";
        case flic_warning_kind::wrong_color_chunk: return "wrong_color_chunk";
        case flic_warning_kind::speed_zero: return "speed_zero";
        case flic_warning_kind::frame_count: return "frame_count";
        case flic_warning_kind::reserved_bytes: return "reserved_bytes";
        case flic_warning_kind::ring_missing: return "ring_missing";
        case flic_warning_kind::ring_not_back: return "ring_not_back";
    }
    // Reached only by a value outside the cases above.
    return "unknown";
}

std::string_view flic_chunk_name(std::uint16_t type) {
    switch (type) {
        case FLIC_COLOR_256: return "COLOR_256";
        case FLIC_DELTA_FLC: return "DELTA_FLC";
        case FLIC_COLOR_64: return "COLOR_64";
        case FLIC_DELTA_FLI: return "DELTA_FLI";
        case FLIC_BLACK: return "BLACK";
        case FLIC_BYTE_RUN: return "BYTE_RUN";
        case FLIC_FLI_COPY: return "FLI_COPY";
        case FLIC_PSTAMP: return "PSTAMP";
        // An empty name marks an unknown type; callers test for it and write "chunk" instead.
        default: return {};
    }
}

flic_scan_result flic_scan(std::span<const std::uint8_t> file) { return scanner(file, false).run(); }

// An empty result means only that no truncation was found: files the scanner does not walk, such
// as those of another depth, give the same.
std::optional<flic_truncation> flic_scan_truncation(std::span<const std::uint8_t> file) {
    return scanner(file, true).run().truncation;
}

std::string flic_truncation_text(const flic_truncation& t) {
    switch (t.role) {
        case flic_record_role::frame:
            return "file ends inside frame " + std::to_string(t.record) + " of " + std::to_string(t.frames);
        case flic_record_role::ring:
            return "file ends inside the ring frame (after frame " + std::to_string(t.frames) + ")";
        case flic_record_role::after_ring:
            return "file ends inside frame record " + std::to_string(t.record) + ", after the ring frame";
    }
    return {};
}

// Failure to open, inspect or map the file gives an empty result too, so the caller can't tell it
// from a complete file.
std::optional<flic_truncation> flic_scan_file_truncation(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<flic_truncation> cut;
    struct stat st {};
    // Only a regular file has a size to go by here, and mmap refuses a length of 0.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        // Mapped rather than read: the truncation scan looks only at headers, so the pages between
        // them need not be loaded.
        void* const map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The result holds plain values and no pointer into the mapping, so it outlives the
            // munmap below.
            cut = flic_scan_truncation({static_cast<const std::uint8_t*>(map), size});
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return cut;
}
