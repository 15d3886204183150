// The player's own words for standard error and for --help and --version:
// why a file cannot be played, in the form Unix tools use
// ("korvelin: NAME: reason"), and the texts the two options print.
//
// None of this is the emulated program's output: its standard output and
// exit statuses stay exactly what it prints and returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// "korvelin: NAME: reason\n", the name as given but with control bytes and
// backslashes written as escapes, so a hostile file name cannot send the
// terminal a sequence.
std::string player_diagnostic(std::string_view name, std::string_view reason);
// "korvelin: reason\n", for a line about no file in particular.
std::string player_diagnostic(std::string_view reason);

// What errno `error` means ("Is a directory"), in a buffer of the caller's
// own rather than strerror's shared one.
std::string error_text(int error);

// Why the header cannot be played, from the bytes at the start of the file
// (fewer than a header's 128 when the file is that short): a short file, the
// word at offset 4 when it is not a FLI or FLC magic, or the depth. Empty
// when the header would open.
std::string flic_header_problem(std::span<const std::uint8_t> start);

// What the display buffer of a width x height animation asks for.
std::string buffer_problem(std::uint16_t width, std::uint16_t height);

// The texts of --help and --version (after the banner, on standard output).
std::string_view player_usage();
std::string player_version();
