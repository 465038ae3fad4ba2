#include "piece_pipe.h"

#include <vector>

namespace {

constexpr int MAX_PENDING = 64;

} // namespace

bool PiecePipe::Start(const std::string &name, size_t piece, int pending)
{
    Stop();
    if (pending < 1 || pending > MAX_PENDING || piece == 0)
        return false;
    path_ = "\\\\.\\pipe\\" + name;
    piece_ = piece;
    pending_ = pending;
    pipe_ = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             0, 0, 0, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE && stop_ != nullptr)
        thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
    if (thread_ != nullptr)
        return true;
    Stop();
    return false;
}

void PiecePipe::Stop()
{
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (pipe_ != INVALID_HANDLE_VALUE)
        CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    if (stop_ != nullptr)
        CloseHandle(stop_);
    stop_ = nullptr;
}

DWORD WINAPI PiecePipe::Thread(void *self)
{
    static_cast<PiecePipe *>(self)->Serve();
    return 0;
}

// The device's way: every write's end comes through one completion port,
// and the next write goes out as one completes.
void PiecePipe::Serve()
{
    HANDLE port = CreateIoCompletionPort(pipe_, nullptr, 1, 1);
    std::vector<OVERLAPPED> writes(static_cast<size_t>(pending_));
    const std::string piece(piece_, '\x5a');
    OVERLAPPED connect = {};
    connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The connect's end comes through the port too: the event, set as well,
    // is what this thread waits on beside stop.
    bool connected = port != nullptr && connect.hEvent != nullptr &&
                     (ConnectNamedPipe(pipe_, &connect) || GetLastError() == ERROR_PIPE_CONNECTED);
    if (!connected && port != nullptr && GetLastError() == ERROR_IO_PENDING) {
        HANDLE both[2] = {stop_, connect.hEvent};
        DWORD n = 0;
        connected = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
                    GetOverlappedResult(pipe_, &connect, &n, FALSE);
        if (!connected) {
            CancelIo(pipe_);
            GetOverlappedResult(pipe_, &connect, &n, TRUE);
        }
    }
    int out = 0;
    const auto issue = [&](OVERLAPPED &write) {
        write = OVERLAPPED{};
        if (!WriteFile(pipe_, piece.data(), DWORD(piece.size()), nullptr, &write) && GetLastError() != ERROR_IO_PENDING)
            return false;
        ++out;
        return true;
    };
    bool serving = connected;
    for (size_t i = 0; serving && i < writes.size(); ++i)
        serving = issue(writes[i]);
    while (serving && WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
        DWORD n = 0;
        ULONG_PTR key = 0;
        OVERLAPPED *done = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(port, &n, &key, &done, 100);
        if (done == nullptr)
            continue; // the wait's time-out: look at stop again
        if (done == &connect)
            continue;
        --out;
        serving = ok && issue(*done);
    }
    // Every write ends before its record and buffer go.
    CancelIo(pipe_);
    while (out > 0) {
        DWORD n = 0;
        ULONG_PTR key = 0;
        OVERLAPPED *done = nullptr;
        GetQueuedCompletionStatus(port, &n, &key, &done, INFINITE);
        if (done != nullptr && done != &connect)
            --out;
    }
    DisconnectNamedPipe(pipe_);
    if (connect.hEvent != nullptr)
        CloseHandle(connect.hEvent);
    if (port != nullptr)
        CloseHandle(port);
}
