#pragma once
// Where the runner (crash_watch) cannot see the program's crashes, makes a
// crash anywhere in a test program end it at once, with a line that names
// the exception and what was running, and with the exception's code as its
// exit status: while a 64-bit program hides the debugger (its tests, from
// WatchForCrashes to ShowTheDebugger: crash_report.cpp says why), and in a
// program run without the runner. Where the runner sees the program, it is
// the one judge of a crash, by the same rule (tools/crash_watch/).
//
// Under Wine a crash can otherwise go unseen: the loader swallows an
// exception raised in a DLL's entry point (a DLL that faults as the process
// exits leaves status 0), and a process that faults again while handling a
// fault can end with status 0 and no "wine: Unhandled" line. A vectored
// handler runs before any of those, the loader's included.

// Installs the handler, unless the runner sees the program.
void WatchForCrashes();
// What is running now, for the crash line ("in Suite.Test", "after the
// closing line, as the process exits"). Copied; the last call wins.
void NoteWhatRuns(const char *what);
// Sets the PEB's BeingDebugged again where the program found it set (a
// 64-bit program hides it while its tests run: crash_report.cpp says why),
// so that the debugger hears of every crash as the process exits, and then
// takes the handler out: the runner judges from there. Called after the
// closing line.
void ShowTheDebugger();
// Ends the reporting thread, once nothing but the process's exit is left:
// the handler then reports on the crashing thread itself. WatchForCrashes
// registers it as the program's first exit handler, so that it runs last.
//
// ExitProcess kills every thread but its own before the DLLs' detach, and
// under load the ends of the killed threads raced a detach that overflowed
// its stack: Wine's process died of SIGSEGV, the fault never became an
// exception, and the program ended with status 0 and no word (one loaded
// run in 100 to 300; CHANGELOG.md, 1.3.0). No thread of the suite's own is
// left for it to kill.
void EndCrashReporter();
