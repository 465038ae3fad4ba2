#pragma once
// The reference for the device's stream throughput: a byte pipe without
// buffers, of the device's shape, whose server thread keeps a fixed number
// of writes of one piece size pending at once and writes the next as each
// completes; a raw reader on the same pipe gets what the pipe itself can
// carry in such pieces, with no script, queue or log behind it.
#include <windows.h>

#include <string>

class PiecePipe {
public:
    PiecePipe() = default;
    PiecePipe(const PiecePipe &) = delete;
    PiecePipe &operator=(const PiecePipe &) = delete;
    ~PiecePipe() { Stop(); }

    // Serves \\.\pipe\<name> with writes of piece bytes, pending of them
    // pending at once. False, with nothing left running, on failure.
    bool Start(const std::string &name, size_t piece, int pending);
    void Stop();
    const std::string &Path() const { return path_; }

private:
    static DWORD WINAPI Thread(void *self);
    void Serve();
    std::string path_;
    size_t piece_ = 0;
    int pending_ = 0;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};
