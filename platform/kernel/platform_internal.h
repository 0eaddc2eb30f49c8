// Kernel services the rest of the platform (and the process entry) uses.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "kernel/kernel_state.h"

// Records the process arguments; GetCommandLineA rebuilds the command line
// from them. The process entry calls it before anything else.
void PlatformSetCommandLine(int argc, char** argv);

namespace platform {

// Milliseconds on the platform clock: monotonic, never wrapping, including
// the test offset. GetTickCount is its low 32 bits.
uint64_t NowMs();

// Moves the platform clock forward (tests).
void AdvanceClockMs(uint64_t ms);

// A number from the environment, read whole: decimal digits only (no sign,
// blank or suffix), from lo to hi. Anything else, a number of any length
// too, is false and leaves *value alone; the caller says so in one line.
bool ReadWholeNumber(const char* text, long lo, long hi, long* value);

// Text from outside (an environment value, a file name) fit for a one-line
// message: control characters, backslashes and bytes that are not UTF-8
// are written as C escapes (\n, \t, \\, \x1b); the rest stays as it is.
std::string Printable(std::string_view text);

// Opens a file the user named, refusing anything but a regular file (or a
// name that O_CREAT in flags creates) and never blocking: a folder, a FIFO,
// a socket or a device is not opened, and a FIFO put there meanwhile cannot
// hold the open. Close-on-exec. -1 when refused, with errno and *why (a
// short reason for a message: "it is a FIFO, not a regular file").
int OpenRegularFile(const char* path, int flags, mode_t mode, std::string* why);

// errno as the reason a file cannot be reached, for a message.
std::string FileErrorReason(int err);

Family CurrentFamily();
void SetFamily(Family f);

// Registers the exit handler that flushes the capture (the display calls
// it when it opens).
void InstallExitHandler();

// SIGTERM, SIGINT and SIGHUP as requests to end (signals.cpp). Watching
// starts with the first message retrieval and stops when a loop takes
// WM_QUIT. EndSignalFd is readable while a signal waits to be taken (-1
// when not watching); EndSignalPending says a signal came that was not
// taken yet (a wait must not block then); TakeEndSignal returns the latest
// signal's number once for every batch that arrived since it last looked,
// else 0.
void WatchEndSignals();
void UnwatchEndSignals();
int EndSignalFd();
bool EndSignalPending();
int TakeEndSignal();

// Writes what must survive the process's end (the offscreen capture).
// ExitProcess and the exit handler call it; running it twice is harmless.
void FlushAtExit();

}  // namespace platform
