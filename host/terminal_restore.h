// The terminal host's crash restoring. While the terminal is ours (raw mode,
// alternate screen, cursor hidden), a fatal signal first gives it back, then
// goes on to whatever had the signal before: a sanitizer's report, a crash
// reporter, or the default death with its core dump. Without this a crash
// would leave the user's shell on a blank screen with echo off.
//
// One record for the whole process: a signal handler can reach nothing but
// statics, and a process has one terminal.
#pragma once

#include <termios.h>

#include <csignal>

// The signals that end the process and that the terminal is given back for.
// The drawing thread leaves them unblocked, so that its own crash is caught too.
inline constexpr int terminal_fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// Takes the fatal signals for the terminal behind `fd`, our own descriptor of it. `modes`: standard
// input's modes to put back, null when they are not changed.
void terminal_crash_restore_arm(int fd, const termios* modes);

// Gives the fatal signals back to the handlers they had before; from then on
// a crash leaves the terminal alone.
void terminal_crash_restore_disarm();
