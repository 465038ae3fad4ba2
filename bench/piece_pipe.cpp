#include "piece_pipe.h"

#include <vector>

namespace {

// WaitForMultipleObjects takes 64 handles: the stop event and the writes'.
constexpr int MAX_PENDING = MAXIMUM_WAIT_OBJECTS - 1;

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

void PiecePipe::Serve()
{
    std::vector<HANDLE> events(size_t(pending_) + 1, nullptr);
    std::vector<OVERLAPPED> writes(static_cast<size_t>(pending_));
    const std::string piece(piece_, '\x5a');
    events[0] = stop_;
    for (size_t i = 1; i < events.size(); ++i)
        events[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The connect, on the first write's event.
    OVERLAPPED connect = {};
    connect.hEvent = events[1];
    bool connected = ConnectNamedPipe(pipe_, &connect) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (!connected && GetLastError() == ERROR_IO_PENDING) {
        HANDLE both[2] = {stop_, events[1]};
        DWORD n = 0;
        connected = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
                    GetOverlappedResult(pipe_, &connect, &n, FALSE);
        if (!connected)
            CancelIo(pipe_);
    }
    std::vector<bool> out(writes.size(), false);
    const auto issue = [&](size_t i) {
        writes[i] = OVERLAPPED{};
        writes[i].hEvent = events[i + 1];
        ResetEvent(events[i + 1]);
        out[i] = WriteFile(pipe_, piece.data(), DWORD(piece.size()), nullptr, &writes[i]) ||
                 GetLastError() == ERROR_IO_PENDING;
        return out[i];
    };
    bool serving = connected;
    for (size_t i = 0; serving && i < writes.size(); ++i)
        serving = issue(i);
    while (serving) {
        const DWORD which = WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 || which >= WAIT_OBJECT_0 + events.size())
            break;
        const size_t i = which - WAIT_OBJECT_0 - 1;
        DWORD n = 0;
        out[i] = false;
        serving = GetOverlappedResult(pipe_, &writes[i], &n, FALSE) && issue(i);
    }
    // Every write ends before its record and buffer go.
    CancelIo(pipe_);
    for (size_t i = 0; i < writes.size(); ++i) {
        DWORD n = 0;
        if (out[i])
            GetOverlappedResult(pipe_, &writes[i], &n, TRUE);
    }
    DisconnectNamedPipe(pipe_);
    for (size_t i = 1; i < events.size(); ++i)
        CloseHandle(events[i]);
}
