// quorvel.exe: a console tool for Quorvel.DLL's device (quorvel --help).
#include <cstdio>
#include <exception>

#include "command_line.h"
#include "exit_codes.h"

int main(int argc, char **argv)
{
    // Whatever a command did not foresee ends with one line, not an
    // unhandled-exception dialog.
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::exception &e) {
        return Failure(e.what());
    }
}
