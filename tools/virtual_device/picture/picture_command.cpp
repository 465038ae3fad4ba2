#include "picture_command.h"

#include <cstdio>
#include <fstream>

#include "exchange_log.h"
#include "picture_html.h"

std::string PicturePath(const std::string &log)
{
    const size_t dot = log.find_last_of('.'), slash = log.find_last_of("/\\");
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    std::string path = hasExtension ? log.substr(0, dot) + ".html" : log + ".html";
    // A log named .html keeps its name: the page goes beside it.
    return path == log ? log + ".html" : path;
}

int Picture(const std::string &log, const std::string &html)
{
    std::ifstream in(log, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quorvel_device: cannot read the log %s\n", log.c_str());
        return 1;
    }
    Exchange exchange;
    std::string error;
    if (!ReadExchange(in, &exchange, &error)) {
        std::fprintf(stderr, "quorvel_device: %s is not a device log: %s\n", log.c_str(), error.c_str());
        return 1;
    }
    const std::string path = html.empty() ? PicturePath(log) : html;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        WritePicture(exchange, log, out);
    out.close();
    if (!out) {
        std::fprintf(stderr, "quorvel_device: cannot write the picture %s\n", path.c_str());
        return 1;
    }
    size_t gaps = 0;
    for (const StreamTrack &t : exchange.streams)
        gaps += t.gaps.size();
    std::printf("picture of the exchange: %s (%zu lines, %zu pipe lines, %zu streams, %zu gaps)\n", path.c_str(),
                exchange.lines, exchange.marks.size(), exchange.streams.size(), gaps);
    return 0;
}
