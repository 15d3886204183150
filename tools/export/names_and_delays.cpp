// Frame-number fields in output names, and GIF delays.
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
    if (digits.size() < static_cast<std::size_t>(pattern.digits))
        digits.insert(0, static_cast<std::size_t>(pattern.digits) - digits.size(), '0');
    return pattern.prefix + digits + pattern.suffix;
}

std::uint16_t delay_carry::next(std::int64_t delay_ns) {
    constexpr std::int64_t ns_per_cs = 10'000'000;
    // Browsers show anything under 2 cs as 10 cs; 65535 is the field's limit.
    constexpr std::int64_t shortest = 2, longest = 65535;
    if (delay_ns < 0) delay_ns = 0;
    const std::int64_t wanted = delay_ns + error_ns_;  // never below -ns_per_cs / 2
    const std::int64_t cs = (wanted + ns_per_cs / 2) / ns_per_cs;
    if (cs < shortest || cs > longest) {
        error_ns_ = 0;
        return static_cast<std::uint16_t>(cs < shortest ? shortest : longest);
    }
    error_ns_ = wanted - cs * ns_per_cs;
    return static_cast<std::uint16_t>(cs);
}

}  // namespace korvelin_export
