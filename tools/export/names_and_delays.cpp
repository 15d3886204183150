// Output names: frame-number fields, {name} and {dir}; and frame delays.
#include <algorithm>
#include <cctype>
#include <string>

#include "tools/export/export.h"

namespace korvelin_export {

namespace {

// More digits than a 64-bit frame number has would only pad with zeros.
constexpr int max_digits = 20;

[[noreturn]] void bad_pattern(std::string_view text, const std::string& why) {
    throw failure(status_usage, "output name '" + std::string(text) + "': " + why);
}

}  // namespace

// Splits a name at its frame-number field: 'out/%04d.png' gives prefix 'out/', digits 4 and suffix
// '.png'. Without a field the result is nullopt; a malformed % sequence throws through
// bad_pattern.
std::optional<name_pattern> parse_pattern(std::string_view text) {
    name_pattern pattern;
    bool have_field = false;
    std::string* part = &pattern.prefix;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            part->push_back(c);
            continue;
        }
        if (i + 1 >= text.size()) bad_pattern(text, "a lone % at the end (write %% for a % sign)");
        if (text[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        // %d or %0Nd, N from 1: anything else printf would read differently.
        std::size_t j = i + 1;
        int digits = 0;
        if (text[j] == '0') {
            ++j;
            if (j >= text.size() || text[j] < '1' || text[j] > '9')
                bad_pattern(text, "the frame-number field is %d or %0Nd, N from 1");
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                digits = digits * 10 + (text[j] - '0');
                // Checked after each digit, so a long run of digits throws at the first value
                // above the limit and cannot overflow the int.
                if (digits > max_digits)
                    bad_pattern(text, "a frame number has at most " + std::to_string(max_digits) + " digits");
                ++j;
            }
        }
        if (j >= text.size() || text[j] != 'd')
            bad_pattern(text, "unknown % sequence (the frame-number field is %d or %0Nd; %% is a % sign)");
        if (have_field) bad_pattern(text, "more than one frame-number field");
        have_field = true;
        pattern.digits = digits;
        part = &pattern.suffix;
        i = j;
    }
    if (!have_field) return std::nullopt;
    return pattern;
}

std::string format_name(const name_pattern& pattern, std::uint64_t number) {
    std::string digits = std::to_string(number);
    // pattern.digits is a least width, and 0 (a plain %d) pads nothing: with 4, 7 becomes 0007 and
    // 12345 stays whole.
    if (digits.size() < static_cast<std::size_t>(pattern.digits))
        digits.insert(0, static_cast<std::size_t>(pattern.digits) - digits.size(), '0');
    return pattern.prefix + digits + pattern.suffix;
}

// Builds the output name for one input: 'gifs/{name}.gif' with 'archive/a.b.flc' gives
// 'gifs/a.b.gif'. Inserted text is not scanned again, so braces in an input's name stay as they
// are.
std::string output_for(std::string_view output, const std::string& input) {
    // Only a PNG sequence's name is read for a frame-number field; a bad
    // one is reported by the export of each input.
    auto ends_in = [&](std::string_view extension) {
        if (output.size() < extension.size()) return false;
        return std::equal(extension.begin(), extension.end(), output.end() - extension.size(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    bool numbered = false;
    if (!ends_in(".gif") && !ends_in(".webp")) {
        try {
            numbered = parse_pattern(output).has_value();
        } catch (const failure&) {
        }
    }
    // A numbered name is still a pattern after the fields are filled in, so a % that comes from
    // the input is doubled: the file 100%d.flc inserts 100%%d, which reads as plain text and not
    // as a second field.
    auto literal = [numbered](std::string text) {
        if (!numbered) return text;
        std::string out;
        for (const char c : text) {
            out.push_back(c);
            if (c == '%') out.push_back('%');
        }
        return out;
    };
    const auto slash = input.rfind('/');
    const std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    // The folder as given; "." for a bare name, so "{dir}/x" never turns into "/x".
    std::string dir = slash == std::string::npos ? "." : input.substr(0, slash);
    // For '/a.flc' the substr above is empty, which would lose the root folder.
    if (slash == 0) dir = "/";
    const auto dot = base.rfind('.');
    // Only the last extension goes, and a dot at the very start begins no extension: '.flc' stays
    // whole.
    const std::string name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);

    std::string out;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] != '{') {
            out.push_back(output[i]);
            continue;
        }
        const auto close = output.find('}', i);
        const std::string_view field = output.substr(i, close == std::string_view::npos ? 1 : close - i + 1);
        // The size test also keeps begin + 1 from passing end - 1 when field is a lone '{' with no
        // closing brace after it.
        const bool word = field.size() > 2 && std::all_of(field.begin() + 1, field.end() - 1, [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
                          });
        if (field == "{name}")
            out += literal(name);
        else if (field == "{dir}")
            out += literal(dir);
        else if (!word) {
            // Only the brace is consumed, so a field further in is still found: '{1{name}}' keeps
            // its outer braces and the 1, and fills in {name}.
            out.push_back('{');  // a brace of a name, not a field
            continue;
        } else
            throw failure(status_usage, "output name '" + std::string(output) + "': unknown field " +
                                            std::string(field) + " (the fields are {name} and {dir})");
        i += field.size() - 1;
    }
    return out;
}

// Rounds to whole milliseconds and carries the rounding error into the next call, so the total
// does not drift. Three delays of 16,666,667 ns give 17, 16 and 17, with the error going from
// -333,333 to 333,334 to 1.
std::uint32_t millisecond_carry::next(std::int64_t delay_ns) {
    constexpr std::int64_t ns_per_ms = 1'000'000;
    constexpr std::int64_t shortest = 1, longest = (1 << 24) - 1;
    if (delay_ns < 0) delay_ns = 0;
    const std::int64_t wanted = delay_ns + error_ns_;
    const std::int64_t ms = (wanted + ns_per_ms / 2) / ns_per_ms;
    if (ms < shortest || ms > longest) {
        error_ns_ = 0;
        return static_cast<std::uint32_t>(ms < shortest ? shortest : longest);
    }
    error_ns_ = wanted - ms * ns_per_ms;
    return static_cast<std::uint32_t>(ms);
}

// Works as millisecond_carry does, but in hundredths of a second: delays of 35 ms come out as 4,
// 3, 4, 3.
std::uint16_t delay_carry::next(std::int64_t delay_ns) {
    constexpr std::int64_t ns_per_cs = 10'000'000;
    // Browsers show anything under 2 cs as 10 cs; 65535 is the field's limit.
    constexpr std::int64_t shortest = 2, longest = 65535;
    if (delay_ns < 0) delay_ns = 0;
    const std::int64_t wanted = delay_ns + error_ns_;  // never below -ns_per_cs / 2
    const std::int64_t cs = (wanted + ns_per_cs / 2) / ns_per_cs;
    // A clamped delay drops the error. 14,285,714 ns rounds to 1 and is raised to 2, so a run of
    // such frames plays longer than asked instead of piling up a debt that later frames would pay
    // by being cut short.
    if (cs < shortest || cs > longest) {
        error_ns_ = 0;
        return static_cast<std::uint16_t>(cs < shortest ? shortest : longest);
    }
    error_ns_ = wanted - cs * ns_per_cs;
    return static_cast<std::uint16_t>(cs);
}

}  // namespace korvelin_export
