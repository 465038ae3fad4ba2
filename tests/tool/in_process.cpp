/*
 * Runs the command line as a plain function call and hands back its exit code, escaped exception
 * and printed lines. Descriptors 1 and 2 point at two temp files during the call, then go back,
 * and only then are the files read. The descriptors are process-wide and the file names fixed, so
 * runs must not overlap.
 */
#include "in_process.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

#include "quorvel/command_line.h"

namespace {

std::string TempFile(const char *name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name;
}

// Blank lines are kept and a last line needs no newline: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Points the C runtime's descriptor fd at a file while it lives, and back
// at what it was after; stdout and stderr write through these descriptors.
class Redirect {
public:
    Redirect(int fd, const std::string &path) : fd_(fd)
    {
        // Text still buffered belongs to the old target; flushed after the switch, it would land
        // in the file.
        std::fflush(fd == 1 ? stdout : stderr);
        saved_ = _dup(fd);
        const int file = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (file >= 0) {
            _dup2(file, fd);
            // fd now holds its own duplicate, so this descriptor is spare.
            _close(file);
        }
    }
    ~Redirect()
    {
        std::fflush(fd_ == 1 ? stdout : stderr);
        if (saved_ >= 0) {
            _dup2(saved_, fd_);
            _close(saved_);
        }
    }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

private:
    int fd_;
    int saved_ = -1;
};

} // namespace

InProcessRun RunInProcess(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words = {"quorvel"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    // argv points into words, which must not grow or change from here on.
    argv.push_back(nullptr);

    InProcessRun run;
    const std::string outPath = TempFile("quorvel_in_process_out.txt");
    const std::string errPath = TempFile("quorvel_in_process_err.txt");
    {
        // The inner scope ends both redirections, flushing the last output, before Lines reads the
        // files.
        Redirect out(1, outPath), err(2, errPath);
        try {
            run.exitCode = RunCommandLine(int(words.size()), argv.data());
        } catch (const std::exception &e) {
            // exitCode stays -1 here.
            run.exception = e.what();
        }
    }
    run.out = Lines(outPath);
    run.err = Lines(errPath);
    return run;
}
