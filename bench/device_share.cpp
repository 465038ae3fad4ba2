// The virtual device's share of a round trip: the same raw client (the
// library's sequence of calls, written out: open, write, close; open, read,
// close) against the device and against the minimal server of its shape,
// interleaved, by size; and the same with both pipes held open. Prints
// figures only: scripts/bench-device.sh runs it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "minimal_server.h"
#include "quorvel.h"
#include "virtual_device.h"

namespace {

// Microseconds since an arbitrary origin, so only the difference of two calls means anything. The
// counter's frequency is asked for once, on the first call, and kept: at 10,000,000 ticks a
// second, 25 ticks come out as 2.5.
double NowUs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1e6 / double(frequency.QuadPart);
}

// Sorts its own copy, so the caller's samples stay in the order they were taken. An even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3. No samples give 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The flags decide which helper the handle fits: 0 for Write, which blocks, and
// FILE_FLAG_OVERLAPPED for Read, which needs it to give up after a time. The caller closes the
// handle.
HANDLE Open(const std::string &path, DWORD flags)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Passes no OVERLAPPED, so the pipe must have been opened without FILE_FLAG_OVERLAPPED. A write
// that takes fewer bytes than given counts as failed.
bool Write(HANDLE pipe, const std::string &data)
{
    DWORD written = 0;
    return WriteFile(pipe, data.data(), DWORD(data.size()), &written, nullptr) && written == data.size();
}

// Reads exactly size bytes (a reply may come in parts), each read waiting up to 5 s.
bool Read(HANDLE pipe, HANDLE event, std::string *back, size_t size)
{
    size_t got = 0;
    while (got < size) {
        // A fresh OVERLAPPED for each part. With size 100 and a first part of 60, the second read
        // asks for 40 bytes at offset 60, so back must already hold at least size bytes.
        OVERLAPPED ov = {};
        ov.hEvent = event;
        DWORD n = 0;
        if (!ReadFile(pipe, &(*back)[got], DWORD(size - got), &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) {
                CancelIo(pipe);
                // CancelIo only asks for the end of the read. Waiting for it here keeps the system
                // from writing into ov or the caller's buffer after this function has returned.
                GetOverlappedResult(pipe, &ov, &n, TRUE);
                return false;
            }
            // The event is set, so the read is over and this call only fetches its count, without
            // waiting.
            if (!GetOverlappedResult(pipe, &ov, &n, FALSE))
                return false;
        }
        got += n;
    }
    return true;
}

// One round trip, its two halves in microseconds.
struct Sample {
    double write = 0, read = 0;
    bool ok = false;
};

// Per call: each transfer opens its pipe and closes it, as 1.2's exports do.
Sample PerCall(const std::string &base, const std::string &data, std::string *back, HANDLE event)
{
    Sample s;
    const double t0 = NowUs();
    HANDLE w = Open(base + "\\PIPE01", 0);
    const bool wrote = w != INVALID_HANDLE_VALUE && Write(w, data);
    if (w != INVALID_HANDLE_VALUE)
        CloseHandle(w);
    // Taken after the write pipe is closed: the write's time covers its open, transfer and close,
    // and the read's time likewise.
    const double t1 = NowUs();
    HANDLE r = Open(base + "\\PIPE00", FILE_FLAG_OVERLAPPED);
    const bool read = r != INVALID_HANDLE_VALUE && Read(r, event, back, data.size());
    if (r != INVALID_HANDLE_VALUE)
        CloseHandle(r);
    const double t2 = NowUs();
    s.write = t1 - t0;
    s.read = t2 - t1;
    // back is reused between samples and may still hold an equal block from an earlier one, so the
    // comparison counts only together with a read that succeeded. It comes after the last time
    // stamp and costs the figures nothing.
    s.ok = wrote && read && *back == data;
    return s;
}

// Times the transfers alone. w must be a blocking handle and r an overlapped one; both stay open
// and belong to the caller.
Sample HeldOpen(HANDLE w, HANDLE r, const std::string &data, std::string *back, HANDLE event)
{
    Sample s;
    const double t0 = NowUs();
    const bool wrote = Write(w, data);
    const double t1 = NowUs();
    const bool read = Read(r, event, back, data.size());
    s.write = t1 - t0;
    s.read = NowUs() - t1;
    s.ok = wrote && read && *back == data;
    return s;
}

struct Figures {
    std::vector<double> write, read, total;
    int failures = 0;
    void Add(const Sample &s)
    {
        write.push_back(s.write);
        read.push_back(s.read);
        total.push_back(s.write + s.read);
        // A failed round trip adds to the count, but its times stay among the samples.
        failures += !s.ok;
    }
};

void Print(const char *how, size_t size, const Figures &device, const Figures &minimal)
{
    // The share is the part of the device's time that the minimal server does not need: 200 us
    // against 150 us gives 25%, and a slower minimal server gives a negative share. The medians of
    // the halves need not add up to the median of the totals.
    const double d = Median(device.total), m = Median(minimal.total);
    std::printf("| %s | %zu | %.0f (%.0f + %.0f) | %.0f (%.0f + %.0f) | %.1f%% | %d/%d |\n", how, size, d,
                Median(device.write), Median(device.read), m, Median(minimal.write), Median(minimal.read),
                100.0 * (d - m) / d, device.failures, minimal.failures);
    std::fflush(stdout);
}

// A stream of numbered 64-byte packets at 19 a millisecond (USB full
// speed's bulk rate), read through the library in 4 KiB ReadPort2Ex calls
// as an acquisition program would: every packet's number checked.
int Stream(int seconds)
{
    std::FILE *script = std::fopen("bench_stream.txt", "w");
    std::fputs("stream data on PIPE02 counter numbered rate 19000 per second running\n", script);
    std::fclose(script);
    char full[MAX_PATH];
    GetFullPathNameA("bench_stream.txt", MAX_PATH, full, nullptr);
    VirtualDevice device;
    if (!device.Plug(std::string("--script \"") + full + "\"") || USBInit() != 0) {
        std::fprintf(stderr, "the device did not come up\n");
        return 1;
    }
    std::vector<char> buffer(4096);
    // The number the next packet should carry.
    uint32_t expected = 0;
    uint64_t lost = 0, repeated = 0, reads = 0, failed = 0, packets = 0;
    double longest = 0;
    const double start = NowUs();
    double last = start;
    while (NowUs() - start < seconds * 1e6) {
        unsigned long got = 0;
        if (ReadPort2Ex(buffer.data(), 4096, 1000, &got) != 0) {
            // A failed read leaves last alone, so the gap up to the next good read includes the
            // time spent failing.
            ++failed;
            continue;
        }
        const double now = NowUs();
        longest = std::max(longest, now - last);
        last = now;
        ++reads;
        // Only whole packets are looked at: 4096 bytes hold 64 of them, and a tail shorter than 64
        // bytes is passed over.
        for (unsigned long at = 0; at + 64 <= got; at += 64) {
            uint32_t number;
            std::memcpy(&number, &buffer[at], 4);
            if (number > expected)
                lost += number - expected;
            else if (number < expected)
                ++repeated;
            // Never moves back. If 10 is due and 13 comes, 3 are lost and 14 is due next; an 11
            // after that counts as repeated and 14 stays due.
            expected = std::max(expected, number + 1);
            ++packets;
        }
    }
    const double ms = (NowUs() - start) / 1000;
    std::printf("| %d s | %llu packets | %.2f packets/ms (%.2f MB/s) | %llu reads, %.1f packets a read | longest between "
                "reads %.1f ms | lost %llu | repeated %llu | failed reads %llu |\n",
                seconds, (unsigned long long)packets, packets / ms, packets * 64 / ms / 1000, (unsigned long long)reads,
                reads ? double(packets) / reads : 0.0, longest / 1000, (unsigned long long)lost,
                (unsigned long long)repeated, (unsigned long long)failed);
    device.Unplug();
    DeleteFileA("bench_stream.txt");
    // Failed reads are printed but do not change the exit code; lost or repeated packets do.
    return lost == 0 && repeated == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--stream")
        return Stream(std::atoi(argv[2]));
    const bool held = argc > 1 && std::string(argv[1]) == "--held-open";
    VirtualDevice device;
    MinimalServer minimal;
    if (!device.Plug() || !minimal.Start("QuorvelMinimalServer")) {
        std::fprintf(stderr, "the device or the minimal server did not come up\n");
        return 1;
    }
    const std::string deviceBase = "\\\\.\\pipe";
    // One manual-reset event serves every read, since no two reads are ever in flight together.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::printf("| transfers | bytes | device us (write + read) | minimal server us (write + read) | device's share | "
                "failures device/minimal |\n|---|---|---|---|---|---|\n");
    for (size_t size : {size_t(64), size_t(4096), size_t(1 << 20)}) {
        // The shifted term makes each 256-byte stretch differ from the one before: byte 0 is 0 and
        // byte 256 is 1, so a block put together in the wrong order shows up in the comparison.
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = char(i * 131 + (i >> 8));
        std::string back(size, '\0');
        const int reps = size >= (1 << 20) ? 60 : 600;
        Figures onDevice, onMinimal;
        if (!held) {
            for (int i = 0; i < reps; ++i) {
                const bool deviceFirst = i % 2 == 0;
                for (int k = 0; k < 2; ++k) {
                    // On odd rounds deviceFirst is false, so k = 0 goes to the minimal server and
                    // k = 1 to the device. Neither side always runs first.
                    const bool toDevice = (k == 0) == deviceFirst;
                    (toDevice ? onDevice : onMinimal)
                        .Add(PerCall(toDevice ? deviceBase : minimal.Path(), data, &back, event));
                }
            }
            Print("per call", size, onDevice, onMinimal);
            continue;
        }
        // Opened once per size, outside the timed part. A handle that failed to open makes its
        // transfers fail, and they show in the failure counts.
        HANDLE dw = Open(deviceBase + "\\PIPE01", 0), dr = Open(deviceBase + "\\PIPE00", FILE_FLAG_OVERLAPPED);
        HANDLE mw = Open(minimal.Path() + "\\PIPE01", 0), mr = Open(minimal.Path() + "\\PIPE00", FILE_FLAG_OVERLAPPED);
        for (int i = 0; i < reps; ++i) {
            const bool deviceFirst = i % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool toDevice = (k == 0) == deviceFirst;
                (toDevice ? onDevice : onMinimal)
                    .Add(toDevice ? HeldOpen(dw, dr, data, &back, event) : HeldOpen(mw, mr, data, &back, event));
            }
        }
        for (HANDLE h : {dw, dr, mw, mr})
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        Print("held open", size, onDevice, onMinimal);
    }
    CloseHandle(event);
    minimal.Stop();
    device.Unplug();
    return 0;
}
