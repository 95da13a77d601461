#pragma once
// The end requests the system sends a desktop program as signals: SIGTERM (kill, shutdown,
// the session's end), SIGHUP (the terminal or the session went away) and SIGINT (Ctrl+C).
// The handler only writes the signal's number into a pipe (the one thing a signal handler may
// safely do); the program watches the pipe's reading end in its event loop and ends in order
// there, never inside the handler.

// Installs the handlers for SIGTERM, SIGHUP and SIGINT. Returns the pipe's reading end
// (non-blocking, close-on-exec), or -1 when the pipe could not be made (the signals then keep
// their default action). Later calls return the same descriptor.
int InstallEndSignals();

// Reads every pending signal number from the pipe; returns the last one, 0 when none waited.
int TakeEndSignal(int readEnd);
