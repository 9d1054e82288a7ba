// SIGINT and SIGTERM as a request to close the program the way its own close does; a second one, or
// SIGHUP, ends the process at once, as the signal's default would, after the clean-ups registered for
// that end. A signal ignored when the program started stays ignored (a shell's background job, started
// with SIGINT ignored, is stopped by its shell).
#pragma once

namespace win {

// Installs the handlers and gives the descriptor that becomes readable when the close is asked for (the
// program's event loop watches it); -1 when it cannot be made, and the signals then end the process at
// once. Once a process.
int WatchStopSignals();

// An async-signal-safe function to run before a signal ends the process at once (at most four at a
// time); installs the handlers for that end if nothing did yet.
void AtStopSignalEnd(void (*cleanup)());
void ForgetAtStopSignalEnd(void (*cleanup)());

}  // namespace win
