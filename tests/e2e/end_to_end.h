#pragma once
// What the end-to-end tests share: a virtual device unplugged after each
// test, and small helpers.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel.h"
#include "virtual_device.h"

inline double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Bytes that differ at every offset, so a shifted or partial copy shows.
inline std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The full path of a file in the test's folder, as the device's options
// take it (the device runs in a folder of its own).
inline std::string FullPathOf(const std::string &file)
{
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, n) : file;
}

// " 01 a0 ff": bytes as the device's log writes them.
inline std::string HexOf(const std::string &bytes)
{
    std::string out;
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, " %02x", c);
        out += two;
    }
    return out;
}

// The device log's lines without their times; each must start with one.
inline std::vector<std::string> LogLines(const std::string &path)
{
    std::istringstream in(ReadWholeFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // written in text mode
        std::istringstream words(line);
        double ms = -1;
        std::string rest;
        words >> ms;
        std::getline(words >> std::ws, rest);
        EXPECT_GE(ms, 0.0) << "each line starts with its time: " << line;
        lines.push_back(rest);
    }
    return lines;
}

// How many times text occurs in a log (a transfer's line holds it once).
inline size_t LinesWith(const std::string &log, const std::string &text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Waits until the device's log holds text; the device writes each line as
// it happens, so this waits on what the device did, not on a clock.
inline bool LogShows(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 1000; ++i) {
        if (ReadWholeFile(path).find(text) != std::string::npos)
            return true;
        Sleep(10);
    }
    return false;
}

// A stream of numbered 64-byte packets read from port 2, 4 KiB a read:
// counts them and those out of place (a number not the next, or a read of
// no whole packets).
struct NumberedPackets {
    uint32_t expected = 0; // the next packet's number; so far, the packets read
    int bad = 0;
    // One read with this time-out; false when it answered -1.
    bool Take(unsigned long timeout);
};

inline bool NumberedPackets::Take(unsigned long timeout)
{
    std::vector<char> block(4096);
    unsigned long got = 0;
    if (ReadPort2Ex(block.data(), 4096, timeout, &got) != 0)
        return false;
    for (unsigned long at = 0; at + 64 <= got; at += 64) {
        uint32_t number;
        std::memcpy(&number, &block[at], 4);
        bad += number != expected++;
    }
    bad += got % 64 != 0;
    return true;
}

class EndToEnd : public ::testing::Test {
protected:
    void TearDown() override { device.Unplug(); }
    VirtualDevice device;
};
