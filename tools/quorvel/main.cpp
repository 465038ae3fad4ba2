// quorvel.exe: a console tool for Quorvel.DLL's device (quorvel --help).
// wmain (linked with -municode): the arguments as typed, in UTF-16.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"
#include "ports.h"
#include "text.h"

int wmain(int argc, wchar_t **argv)
{
    // Whatever a command did not foresee ends with one line, not an
    // unhandled-exception dialog.
    try {
        std::vector<std::string> utf8;
        for (int i = 0; i < argc; ++i)
            utf8.push_back(Utf8(argv[i]));
        std::vector<char *> pointers;
        for (std::string &argument : utf8)
            pointers.push_back(&argument[0]);
        pointers.push_back(nullptr);
        const int code = RunCommandLine(argc, pointers.data());
        EndSession();
        return code;
    } catch (const std::exception &e) {
        return Failure(e.what());
    }
}
