/*
 * Turns the fake platform's call log into short lines, in the order of the calls, leaving out
 * bookkeeping. A single pass does it: CreateFileA and CreateEventA record a name for the handle
 * they return, and later calls look their handle up, so one the log never saw created reads "?". A
 * handle value that is handed out again takes the name of its latest creation.
 */
#include "story.h"

#include <map>

#include "fake_platform.h"

namespace {

std::string PipeOf(const std::string &path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Ms(uintptr_t ms)
{
    return ms == INFINITE ? std::string("INFINITE") : std::to_string(ms);
}

} // namespace

std::vector<std::string> Story()
{
    std::map<uintptr_t, std::string> names;
    auto name = [&](uintptr_t h) {
        auto it = names.find(h);
        return it == names.end() ? std::string("?") : it->second;
    };
    std::vector<std::string> lines;
    for (const fake::Call &c : fake::Calls()) {
        const std::string &f = c.fn;
        if (f == "CreateFileA") {
            const std::string pipe = PipeOf(c.text);
            // A path whose last part does not begin with "PIPE" counts as the device itself.
            const bool isPipe = pipe.rfind("PIPE", 0) == 0;
            names[c.result] = isPipe ? "pipe" : "device";
            std::string line = isPipe ? "open " + pipe : std::string("open device");
            // args follows the parameter order of the Windows function, from 0, so args[5] is
            // dwFlagsAndAttributes.
            if (c.args[5] & FILE_FLAG_OVERLAPPED)
                line += " overlapped";
            if (c.result == uintptr_t(INVALID_HANDLE_VALUE))
                line += " fails";
            lines.push_back(line);
        } else if (f == "CreateEventA") {
            names[c.result] = "event";
            lines.push_back(c.result ? "event" : "event fails");
        } else if (f == "ReadFile") {
            lines.push_back("read " + name(c.args[0]) + " " + std::to_string(c.args[2]));
        } else if (f == "WriteFile") {
            lines.push_back("write " + name(c.args[0]) + " " + std::to_string(c.args[2]));
        } else if (f == "WaitForSingleObject") {
            lines.push_back("wait " + name(c.args[0]) + " " + Ms(c.args[1]));
        } else if (f == "CancelIo") {
            lines.push_back("cancel " + name(c.args[0]));
        } else if (f == "GetOverlappedResult") {
            lines.push_back("result " + name(c.args[0]) + (c.args[3] ? " wait" : ""));
        } else if (f == "DeviceIoControl") {
            std::string line = c.args[1] == 0x220008 ? "recover " : "ioctl ";
            line += name(c.args[0]);
            if (c.args[7] != 0)
                line += " overlapped";
            lines.push_back(line);
        } else if (f == "CloseHandle") {
            lines.push_back("close " + name(c.args[0]));
        } else if (f == "HeapAlloc") {
            lines.push_back("alloc " + std::to_string(c.args[2]) + (c.result ? "" : " fails"));
        } else if (f == "HeapFree") {
            lines.push_back("free");
        } else if (!fake::IsBookkeeping(f)) {
            // Other calls show by their bare name, so an unexpected one makes an exact comparison
            // of the story fail.
            lines.push_back(f);
        }
    }
    return lines;
}
