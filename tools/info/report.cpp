// The reports: text, one fact per line, and the JSON entry of one file.
#include <cstdio>
#include <string>

#include "flic/flic.h"
#include "tools/info/info.h"

namespace korvelin_info {

namespace {

// Rounds to a tenth for the reader: 1428571428 ns gives "1428.6 ms". The JSON entry carries the
// exact nanoseconds instead.
std::string ms(std::int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
    return text;
}

// True once the scan has found an 8-bit FLI or FLC file. inspect sets it before the decoder runs,
// so it can be true while not_decoded holds a reason; both reports then still give the header and
// the records.
bool decodable(const report& r) { return r.read; }

// The four characters of a creator or updater serial, as its writers state
// it (a character constant: the first letter in the high byte), when all
// four are printable.
std::string serial_text(std::uint32_t v) {
    // Takes the bytes from the high one down: 0x464C4942 gives 0x46, 0x4C, 0x49, 0x42, so "FLIB".
    // One unprintable byte makes the whole result empty, never a partial text.
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((v >> shift) & 0xFF);
        // Bytes from 0x80 up are refused whether char is signed or not: they are either negative,
        // so below 0x20, or above 0x7E.
        if (c < 0x20 || c > 0x7E) return {};
        s += c;
    }
    return s;
}

// The role strings of the JSON document, so changing one changes its layout. The views point at
// literals and stay valid after the return.
std::string_view role_name(flic_record_role role) {
    switch (role) {
        case flic_record_role::frame: return "frame";
        case flic_record_role::ring: return "ring";
        case flic_record_role::after_ring: return "after_ring";
    }
    return "frame";
}

// Record 0 stands for the file header, whatever the role says. Record 5 is "frame 5", "ring frame
// (record 5)" or "record 5 (after the ring frame)".
std::string record_label(std::uint32_t record, flic_record_role role) {
    if (record == 0) return "header";
    switch (role) {
        case flic_record_role::frame: return "frame " + std::to_string(record);
        case flic_record_role::ring: return "ring frame (record " + std::to_string(record) + ")";
        case flic_record_role::after_ring: return "record " + std::to_string(record) + " (after the ring frame)";
    }
    return {};
}

// The pointer goes into the scan result's own vector, so it must not outlive that. Null when the
// walk found fewer than two records.
const flic_scan_record* second_record(const flic_scan_result& s) {
    return s.records.size() > 1 ? &s.records[1] : nullptr;
}

// Widened before the product, which could pass 32 bits: 60000 frames of 100000 ms are 6000000000
// ms. The ring frame is not counted, and a header with 0 frames gives 0.
std::uint64_t header_loop_ms(const report& r) { return std::uint64_t{r.scan.header.frames} * r.delay_ms; }

// A type the scanner has no name for is shown as its number in at least four hex digits, so that
// no chunk goes missing from the list.
std::string chunk_label(const flic_scan_chunk& c) {
    const std::string_view name = flic_chunk_name(c.type);
    return name.empty() ? hex(c.type, 4) : std::string(name);
}

}  // namespace

// Builds the report in up to three stages: an unreadable file gets its error alone, a file of
// another kind its type and size, and a decodable one everything else. json stops at the same two
// points, so a new fact should go after the same check in both.
std::string text(const report& r, bool frames) {
    std::string out = r.path + ":\n";
    const auto line = [&](const std::string& key, const std::string& value) {
        out += "  " + key + ": " + value + "\n";
    };
    if (!r.error.empty()) {
        line("error", r.error);
        return out;
    }
    const flic_scan_result& s = r.scan;
    line("type", describe_kind(s));
    if (!decodable(r)) {
        line("size", std::to_string(s.file_size) + " bytes");
        return out;
    }
    const flic_header& h = s.header;
    // From here on the kind is either fli or flc, so this one flag picks the units and wordings.
    const bool fli = s.kind == flic_kind::fli;
    line("size", std::to_string(s.file_size) + " bytes (header: " + std::to_string(h.size) + ")");
    // The header's count and the number of records found are given side by side because they may
    // differ: with 10 frames in the header and a ring frame after them, 11 records are found in an
    // intact file.
    line("frames", std::to_string(h.frames) + " (" + std::to_string(s.records.size()) +
                       (s.records.size() == 1 ? " frame record" : " frame records") + " found" +
                       (s.ring_present ? ", the ring frame included)" : ")"));
    line("picture", std::to_string(h.width) + "x" + std::to_string(h.height) + ", depth " + std::to_string(h.depth));
    // The raw speed keeps the unit of its format, while delay_ms is what the decoder made of it.
    // It stays 0 when the decoder could not open the file, and the loop time from the header is
    // then 0 too.
    line("speed", std::to_string(h.speed) + (fli ? " (1/70 s)" : " (ms)") + ", a frame every " +
                      std::to_string(r.delay_ms) + " ms");
    // These fields are reported for an FLC only. A zero field counts as not set and gets no line.
    if (!fli) {
        const auto serial = [&](const char* key, std::uint32_t v) {
            if (v == 0) return;
            const std::string t = serial_text(v);
            // The raw value is printed even when it cannot be read as text, so nothing the file
            // holds is hidden.
            line(key, hex(v, 8) + (t.empty() ? "" : " (\"" + t + "\")"));
        };
        const auto date = [&](const char* key, std::uint32_t v) {
            if (v == 0) return;
            const std::string d = dos_date_time(v);
            line(key, hex(v, 8) + (d.empty() ? " (not a DOS date and time)" : " (" + d + ")"));
        };
        serial("creator", s.creator);
        serial("updater", s.updater);
        // Left out only when both numbers are zero; a half-filled ratio such as 0:1 is still
        // shown.
        if (h.aspect_x != 0 || h.aspect_y != 0)
            line("aspect", std::to_string(h.aspect_x) + ":" + std::to_string(h.aspect_y));
        date("created", s.created);
        date("updated", s.updated);
    }
    const flic_scan_record* second = second_record(s);
    line("first frame",
         std::to_string(s.first_frame) + (fli ? " (an FLI's first frame follows its header)" : " (header offset 80)"));
    // For an FLC the offset reached by walking stands next to the one the header claims, so a
    // disagreement can be seen. With fewer than two records it reads "none".
    line("second frame", (second ? std::to_string(second->offset) : std::string("none")) +
                             (fli ? " (found by walking)"
                                  : " (found by walking; header offset 84: " + std::to_string(h.second_frame) + ")"));
    line("prefix chunk", s.prefix_chunk ? "yes" : "no");
    std::string ring = s.ring_present ? "yes" : "no";
    // ring_leads_back has three states: empty when decoding did not get as far as the ring frame,
    // else true or false. Emptiness has to be tested before the value is taken.
    if (s.ring_present)
        ring += !r.ring_leads_back
                    ? " (not decoded)"
                    : (*r.ring_leads_back ? ", leads back to frame 1" : ", does not lead back to frame 1");
    line("ring frame", ring);
    // Two times for one loop: frames times delay by arithmetic, and the time measured in a run of
    // the player. inspect leaves a reason in not_played whenever it gives no measured time, so the
    // last part is not blank.
    line("loop", std::to_string(header_loop_ms(r)) + " ms as the header says (" + std::to_string(h.frames) + " x " +
                     std::to_string(r.delay_ms) + " ms); " +
                     (r.player_loop_ns ? ms(*r.player_loop_ns) + " as the player shows it"
                                       : "not timed on the player: " + r.not_played));
    if (!r.not_decoded.empty()) line("not decoded", r.not_decoded);
    if (frames) {
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const flic_scan_record& rec = s.records[i];
            std::string chunks;
            // Joined as name and size in bytes, with the comma put before each chunk but the
            // first.
            for (const flic_scan_chunk& c : rec.chunks)
                chunks += (chunks.empty() ? "" : ", ") + chunk_label(c) + " " + std::to_string(c.size);
            std::string v = "offset " + std::to_string(rec.offset) + ", " + std::to_string(rec.size) +
                            " bytes; chunks: " + (chunks.empty() ? "none" : chunks) + "; ";
            // r.changes has one entry per record or, when the decoder gave up before the first,
            // none at all; hence the bound. The conditional makes a temporary, which the reference
            // keeps alive to the end of the loop body.
            const std::optional<frame_change>& c = i < r.changes.size() ? r.changes[i] : std::nullopt;
            if (!c) {
                v += "not decoded";
            } else {
                // "written, unchanged" means the record has a palette chunk but left all 256
                // entries as they were; plain "unchanged" means it has none.
                v += "palette: " +
                     (c->palette_changed ? std::to_string(c->palette_entries) + " entries changed"
                                         : std::string(rec.palette_chunk ? "written, unchanged" : "unchanged")) +
                     "; pixels changed: " + std::to_string(c->pixels);
            }
            line(record_label(rec.index, rec.role), v);
        }
    }
    // The count comes first, then one line per warning in the order the report holds them, with
    // the kind's name in brackets at the end.
    line("warnings", s.warnings.empty() ? "none" : std::to_string(s.warnings.size()));
    for (const flic_scan_warning& w : s.warnings)
        line("warning", record_label(w.record, w.role) + ", byte " + std::to_string(w.offset) + ": " + w.message +
                            " [" + std::string(flic_warning_name(w.kind)) + "]");
    return out;
}

// Keys are added in stages, so a reader of the entry should look at "read" and "error" before
// expecting the later ones. Where a key is present but its value unknown, the value is null.
nlohmann::json json(const report& r, bool frames) {
    using nlohmann::json;
    // The using-declaration above hides this function's own name, so json means the library's type
    // throughout the body.
    json j;
    j["path"] = r.path;
    j["read"] = r.read;
    if (!r.error.empty()) {
        j["error"] = r.error;
        return j;
    }
    const flic_scan_result& s = r.scan;
    // Indexed by the enum's numeric value, so the list must follow the order of flic_kind and have
    // a string for each kind; a new kind without one would read past the end.
    static constexpr const char* kinds[] = {"fli", "flc", "other_depth", "flx", "not_flic"};
    j["kind"] = kinds[static_cast<int>(s.kind)];
    j["description"] = describe_kind(s);
    j["size"] = s.file_size;
    // The magic is the two bytes at offsets 4 and 5, so a file needs at least 6 bytes to have one.
    if (s.file_size >= 6) j["magic"] = s.word_at_4;
    // The header's fields are given as plain numbers, zeros included, even for a file that is not
    // decoded, such as one of another depth.
    if (s.header_read) {
        const flic_header& h = s.header;
        j["header"] = {{"size", h.size},
                       {"frames", h.frames},
                       {"width", h.width},
                       {"height", h.height},
                       {"depth", h.depth},
                       {"flags", h.flags},
                       {"speed", h.speed},
                       {"created", s.created},
                       {"creator", s.creator},
                       {"updated", s.updated},
                       {"updater", s.updater},
                       {"aspect_x", h.aspect_x},
                       {"aspect_y", h.aspect_y},
                       {"first_frame", h.first_frame},
                       {"second_frame", h.second_frame}};
    }
    if (!decodable(r)) return j;
    const flic_header& h = s.header;
    const bool fli = s.kind == flic_kind::fli;
    j["speed"] = {{"raw", h.speed}, {"unit", fli ? "1/70 s" : "ms"}, {"delay_ms", r.delay_ms}};
    if (!fli) {
        // Made an object at once, so that an FLC with none of these fields set gives {} and not
        // null.
        json flc = json::object();
        const auto serial = [&](const char* key, std::uint32_t v) {
            if (v == 0) return;
            json e = {{"raw", hex(v, 8)}};
            const std::string t = serial_text(v);
            // Both branches are wrapped in json because the conditional needs one type for null
            // and text.
            e["text"] = t.empty() ? json(nullptr) : json(t);
            flc[key] = e;
        };
        const auto date = [&](const char* key, std::uint32_t v) {
            if (v == 0) return;
            const std::string d = dos_date_time(v);
            flc[key] = {{"raw", hex(v, 8)}, {"dos", d.empty() ? json(nullptr) : json(d)}};
        };
        serial("creator", s.creator);
        serial("updater", s.updater);
        if (h.aspect_x != 0 || h.aspect_y != 0) flc["aspect"] = {{"x", h.aspect_x}, {"y", h.aspect_y}};
        date("created", s.created);
        date("updated", s.updated);
        j["flc"] = flc;
    }
    // Counts all the records found, the ring frame and any after it included, so it can exceed the
    // header's "frames".
    j["frame_records"] = s.records.size();
    j["first_frame"] = s.first_frame;
    const flic_scan_record* second = second_record(s);
    j["second_frame"] = second ? json(second->offset) : json(nullptr);
    j["prefix_chunk"] = s.prefix_chunk;
    j["ring_frame"] = {{"present", s.ring_present},
                       {"leads_back", r.ring_leads_back ? json(*r.ring_leads_back) : json(nullptr)}};
    json loop = {{"header_ms", header_loop_ms(r)}};
    if (r.player_loop_ns) {
        // The same time twice: milliseconds as a floating-point number for convenience,
        // nanoseconds as an exact integer.
        loop["player_ms"] = static_cast<double>(*r.player_loop_ns) / 1e6;
        loop["player_ns"] = *r.player_loop_ns;
    } else {
        // Both keys stay, as null, so that a time that was not measured cannot be taken for 0.
        loop["player_ms"] = nullptr;
        loop["player_ns"] = nullptr;
        loop["not_played"] = r.not_played;
    }
    j["loop"] = loop;
    // True when the decoder got as far as the records, even if it stopped at one of them later;
    // the nulls in "frames" show from where.
    j["decoded"] = r.not_decoded.empty();
    if (!r.not_decoded.empty()) j["not_decoded"] = r.not_decoded;
    if (frames) {
        json list = json::array();
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const flic_scan_record& rec = s.records[i];
            json chunks = json::array();
            for (const flic_scan_chunk& c : rec.chunks) {
                const std::string_view name = flic_chunk_name(c.type);
                chunks.push_back({{"type", c.type},
                                  {"name", name.empty() ? json(nullptr) : json(std::string(name))},
                                  {"offset", c.offset},
                                  {"size", c.size}});
            }
            // No entry here turns the three "changed" values below into null, which is different
            // from false or 0: the record was not decoded, so nothing is known of it.
            const std::optional<frame_change>& c = i < r.changes.size() ? r.changes[i] : std::nullopt;
            list.push_back({{"record", rec.index},
                            {"role", role_name(rec.role)},
                            {"offset", rec.offset},
                            {"size", rec.size},
                            {"chunk_count", rec.chunk_count},
                            {"chunks", chunks},
                            {"palette_chunk", rec.palette_chunk},
                            {"palette_changed", c ? json(c->palette_changed) : json(nullptr)},
                            {"palette_entries_changed", c ? json(c->palette_entries) : json(nullptr)},
                            {"pixels_changed", c ? json(c->pixels) : json(nullptr)}});
        }
        j["frames"] = list;
    }
    // Present even when empty, so a reader can loop over it without a check. Record 0 gets the
    // role "header", which role_name does not know.
    json warnings = json::array();
    for (const flic_scan_warning& w : s.warnings)
        warnings.push_back({{"kind", flic_warning_name(w.kind)},
                            {"record", w.record},
                            {"role", w.record == 0 ? "header" : role_name(w.role)},
                            {"offset", w.offset},
                            {"message", w.message}});
    j["warnings"] = warnings;
    return j;
}

// "version" is that of the layout and tells a reader how to parse the document; "program_version"
// is only that of the program. The entries keep the order in which they are passed.
nlohmann::json json_document(const std::vector<nlohmann::json>& files, const std::string& program_version) {
    return {{"version", json_version},
            {"program", "korvelin-info"},
            {"program_version", program_version},
            {"files", files}};
}

}  // namespace korvelin_info
