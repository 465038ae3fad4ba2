#pragma once
// A named-pipe server of the virtual device's shape and nothing more: the
// four pipes under a path of its own, one completion port served by one
// thread, instances always listening, what is written on PIPE01 (PIPE03)
// queued and handed to the reads of PIPE00 (PIPE02), any number of
// transfers per open. No script, no log, no packets: the benchmark measures
// the device beside it to see the device's own share of a round trip.
#include <windows.h>

#include <string>

class MinimalServer {
public:
    MinimalServer() = default;
    MinimalServer(const MinimalServer &) = delete;
    MinimalServer &operator=(const MinimalServer &) = delete;
    ~MinimalServer() { Stop(); }

    // Serves \\.\pipe\<name>\PIPE00 to PIPE03. False, with nothing left
    // running, when a pipe or the thread cannot be made.
    bool Start(const std::string &name);
    // Ends the thread and closes every instance: the clients' transfers fail.
    void Stop();
    // "\\.\pipe\<name>", to which a client appends "\PIPE01".
    const std::string &Path() const { return path_; }

private:
    static DWORD WINAPI Thread(void *server);
    std::string path_;
    HANDLE thread_ = nullptr;
    HANDLE port_ = nullptr;
    void *state_ = nullptr; // the instances and queues, the thread's alone
};
