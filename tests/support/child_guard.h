// Every process a test starts ends when the test binary ends: after the
// last test, after a failure, after a crash, and after a kill from the test
// runner. Nothing may survive to hold the runner's output pipe or a display.
//
// Three layers, each for what the one before cannot reach:
//  - a started child dies with the test binary (a parent-death signal set
//    in the child between fork and exec), and its standard output goes to
//    /dev/null, never to the runner's pipe;
//  - a fatal signal in the test binary first kills the guarded children and
//    ends the wine session, then takes its normal course;
//  - wine's own processes (its server and the desktop process that it
//    starts) are no children of ours: once a test binary has used wine, a
//    small watcher process ends the wine session when the binary is gone,
//    however it went, SIGKILL included.
#pragma once
#include <sys/types.h>

// In the child, between fork and exec: dies with the parent, reads nothing
// and writes its standard output to /dev/null. parent is getpid() of the
// test binary, taken before the fork.
void child_after_fork(pid_t parent);
// Kills the guarded children if the test binary is ended by a signal.
void guard_child(pid_t pid);
// The child has been reaped; its number may be used again.
void unguard_child(pid_t pid);
// Ends the wine session of this WINEPREFIX when the test binary ends,
// unless the binary has ended it itself (wine_session_ended) since.
void guard_wine_session();
void wine_session_ended();
// Runs a shell command with no input and its output to /dev/null, so that
// nothing it leaves running can hold the runner's pipe. Its exit status.
int run_quietly(const char* command);
