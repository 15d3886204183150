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
#include <string_view>

// --- Binary streams -------------------------------------------------------
//
// A stream reads a file, or a block of memory, through a window of bytes it
// holds: reads and seeks that stay inside the window touch no system call.
// The layout is in dos/stream_inline.h, which the hot reads need; callers
// hold a dos_stream* and use only the calls below.
//
// A stream is read from one thread at a time.
struct dos_stream;

// The bytes a file stream holds at once: the decoder makes many small reads,
// and a window this size holds many frame records of a typical animation,
// and all of a small one, so that going round the loop again reads nothing
// more from the file (with 64 KB, a 76 KB file was read afresh on every
// loop, a sixth of its decoding time). Not larger: the window and a 640 x 480
// display buffer still fit in the second-level cache of the machine we
// measure on, and with 256 KB a file of busy 640 x 480 frames decoded
// slower.
inline constexpr std::size_t dos_stream_window_bytes = std::size_t{128} << 10;

// Opens a file for reading. Null on failure, with errno saying why.
dos_stream* dos_open_read(const char* path);
// A stream over `size` bytes at `data`, read in place, not copied: they must
// outlive the stream, and a change to them shows in later reads. Null only
// when out of memory.
dos_stream* dos_open_memory(const void* data, std::size_t size);
// Closes a stream either open gave, and frees all it made; null is ignored.
void dos_close(dos_stream* s);
// Any offset is accepted, past the end too: that shows at the next read, which
// finds nothing. 0 (success) always; the result is kept for callers that
// check it.
inline int dos_seek(dos_stream* s, std::uint32_t offset);
inline std::uint32_t dos_tell(const dos_stream* s);
// The errno of the last read that failed (not at the end of the file but with
// an error), or 0; stays until the stream is closed.
inline int dos_stream_error(const dos_stream* s);
// The decoder reads its records, palettes and copied rows through these
// three. The run-length chunks, thousands of tiny reads in a row, go through
// a dos_cursor over the stream's window instead (dos/stream_inline.h), which
// keeps the position in locals.
inline int dos_read_byte(dos_stream* s);            // 0..255, -1 at end of file or on an error
inline std::uint16_t dos_read_word(dos_stream* s);  // little-endian; 0xFFFF if either byte is missing
// Items of `size` bytes: the number read whole. A part of an item at the end
// of the file is still read (and stored), as fread does.
inline std::size_t dos_read_block(void* dst, std::size_t size, std::size_t n, dos_stream* s);

// --- Console, output and process end --------------------------------------

// What a host provides behind the console services.
//
// read_key gives one code 0..255, or a whole BIOS key word (scan code << 8 |
// character) for a key with an extended code; dos_read_key turns a word whose
// character is 00h or E0h into the two codes 0 and the scan code. A host may
// also deliver the 0 and the scan code itself, one per call. key_waiting must
// turn false once every waiting key has been read: the player drains them all.
// read_key returns -1 when no key can ever come (a script with nothing left,
// or standard input once its end has been delivered as a key).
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
// that is there is read ahead for the next read. End of input (or an error)
// brings exactly one key, once: end_of_input_key, as DOS reads Ctrl-Z at the
// end of a redirected file. So `korvelin f.flc < /dev/null`, or a script whose
// input ends, stops playback and the drain after it at once. After that key
// no key comes again. Used when no console is installed, and by the headless
// host.
class dos_stdin_keys {
public:
    static constexpr int end_of_input_key = 0x1A;

    bool waiting();
    int read();  // the next byte; waits for one if none is there; then end_of_input_key once; then -1

private:
    int ahead_ = -1;
    bool ended_ = false;
    bool end_key_given_ = false;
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
