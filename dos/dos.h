// Stand-ins for the DOS services the player and the decoder rely on: binary
// stream reads, the console keyboard, the millisecond wait, 32-bit
// allocation, printing to standard output and ending the process.
//
// The console, the output and the clock behind them belong to a host
// (host/host.h); the player entry installs one for the length of a run.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// --- Binary streams (C stdio, opened "rb") --------------------------------

std::FILE* dos_open_read(const char* path);        // null on failure
void dos_close(std::FILE* f);                      // closes a stream dos_open_read gave
int dos_seek(std::FILE* f, std::uint32_t offset);  // 0 on success
std::uint32_t dos_tell(std::FILE* f);
// The decoder reads every pixel run through these three, so they are inline
// (dos/stream_inline.h).
inline int dos_read_byte(std::FILE* f);            // 0..255, -1 at end of file
inline std::uint16_t dos_read_word(std::FILE* f);  // little-endian; 0xFFFF if either byte is missing
inline std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, std::FILE* f);  // complete items

// --- Console, output and process end --------------------------------------

// What a host provides behind the console services.
//
// read_key gives one code 0..255, or a whole BIOS key word (scan code << 8 |
// character) for a key with an extended code; dos_read_key turns a word whose
// character is 00h or E0h into the two codes 0 and the scan code. A host may
// also deliver the 0 and the scan code itself, one per call. key_waiting must
// turn false once every waiting key has been read: the player drains them all.
// read_key returns -1 when no key can ever come (end of a scripted or piped
// input).
struct dos_console {
    virtual ~dos_console() = default;
    virtual bool key_waiting() = 0;                        // without consuming the key
    virtual int read_key() = 0;                            // one code; waits for a key if none is waiting
    virtual void write_output(std::string_view text) = 0;  // standard output
    // True while a request to stop (SIGINT, SIGTERM, a closed window) is
    // pending: a long frame delay is cut short so the run ends promptly.
    virtual bool interrupt_pending() { return false; }
};

// Installs the console used by the calls below (null: standard input/output).
void dos_set_console(dos_console* console);

// Keys from standard input, each byte one key. The test never blocks: a byte
// that is there is read ahead for the next read; end of input (or an error)
// brings no key, now or later. Used when no console is installed, and by the
// headless host.
class dos_stdin_keys {
public:
    bool waiting();
    int read();  // the next byte; waits for one if none is there; -1 at end of input

private:
    int ahead_ = -1;
    bool ended_ = false;
};

bool dos_key_waiting();
int dos_read_key();                    // extended keys: 0, then the scan code
void dos_wait_ms(std::uint16_t ms);    // 0 returns at once; sleeps, never spins
void* dos_alloc(std::uint32_t bytes);  // the whole block (cleared) or null
// Gives back every block dos_alloc handed out, as the end of the process does;
// the player entry calls it when a run ends.
void dos_free_all();
// The most dos_alloc hands out at once, in bytes, as a machine with that much
// free memory would; beyond it dos_alloc yields null. No limit by default.
inline constexpr std::uint64_t dos_heap_unlimited = ~std::uint64_t{0};
void dos_set_heap_limit(std::uint64_t bytes);
void dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ending the process goes through here, so that a test (or the player entry)
// can observe the status: dos_exit throws dos_exit_request, which the player
// entry catches and turns into its result.
struct dos_exit_request {
    int status;
};
[[noreturn]] void dos_exit(int status);

#include "dos/stream_inline.h"
