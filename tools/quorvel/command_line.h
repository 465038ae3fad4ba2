#pragma once
// Parses quorvel.exe's command line and runs the command it names; answers
// the exit code (exit_codes.h).
int RunCommandLine(int argc, char **argv);
