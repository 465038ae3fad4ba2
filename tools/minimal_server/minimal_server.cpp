#include "minimal_server.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// Listening instances per pipe: as one connects the next is made, so a
// client never finds the pipe busy.
constexpr int SPARE = 8;
// A write of up to this many bytes is taken by one read; a longer one in
// reads that double what was taken.
constexpr DWORD CHUNK = 64 * 1024;
constexpr ULONG_PTR STOP_KEY = ~ULONG_PTR(0);

struct Instance {
    OVERLAPPED connect{}, io{}, watch{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    int pipe = 0;
    bool gone = false, watching = false;
    int pending = 0;
    std::string buffer;                  // write pipes: what one read takes
    std::string taken;                   // write pipes: the write so far
    std::shared_ptr<std::string> offer;  // read pipes: the block being handed over
    char scratch[1];
};

struct State {
    std::string path;
    HANDLE port = nullptr;
    std::vector<Instance *> all;
    std::deque<std::shared_ptr<std::string>> queue[4];
    std::deque<Instance *> line[4]; // read pipes' connected instances, idle
    int listening[4] = {};
};

void Post(State &s, Instance *in, OVERLAPPED &op, BOOL started)
{
    // Every outcome comes back through the port: a call that failed at once
    // is posted there with its error in Internal. A read that ends at once
    // with ERROR_MORE_DATA has completed, and Wine queues its packet too.
    ++in->pending;
    const DWORD error = started ? 0 : GetLastError();
    if (!started && error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
        op.Internal = error;
        PostQueuedCompletionStatus(s.port, 0, ULONG_PTR(in), &op);
    }
}

void Connect(State &s, Instance *in)
{
    ++s.listening[in->pipe];
    in->connect = OVERLAPPED{};
    const BOOL ok = ConnectNamedPipe(in->handle, &in->connect);
    if (!ok && GetLastError() == ERROR_PIPE_CONNECTED) {
        ++in->pending;
        PostQueuedCompletionStatus(s.port, 0, ULONG_PTR(in), &in->connect);
        return;
    }
    Post(s, in, in->connect, ok);
}

bool Listen(State &s, int pipe)
{
    const std::string name = s.path + "\\PIPE0" + char('0' + pipe);
    const DWORD mode = pipe % 2 == 1 ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
    HANDLE h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, mode | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    Instance *in = new Instance;
    in->handle = h;
    in->pipe = pipe;
    if (CreateIoCompletionPort(h, s.port, ULONG_PTR(in), 0) == nullptr) {
        CloseHandle(h);
        delete in;
        return false;
    }
    s.all.push_back(in);
    Connect(s, in);
    return true;
}

void Take(State &s, Instance *in, DWORD size)
{
    // A buffer as large as a long write is not kept for the next one.
    if (in->buffer.size() != size)
        std::string(size, '\0').swap(in->buffer);
    in->io = OVERLAPPED{};
    Post(s, in, in->io, ReadFile(in->handle, &in->buffer[0], size, nullptr, &in->io));
}

void Serve(State &s, int pipe)
{
    while (!s.queue[pipe].empty() && !s.line[pipe].empty()) {
        Instance *in = s.line[pipe].front();
        s.line[pipe].pop_front();
        if (in->gone)
            continue;
        in->offer = s.queue[pipe].front();
        s.queue[pipe].pop_front();
        in->io = OVERLAPPED{};
        Post(s, in, in->io, WriteFile(in->handle, in->offer->data(), DWORD(in->offer->size()), nullptr, &in->io));
    }
}

void Gone(Instance *in)
{
    if (!in->gone)
        CancelIoEx(in->handle, nullptr);
    in->gone = true;
}

// A connected read instance with nothing to hand over. While an offer is
// out its failure shows the host's close; otherwise a watch (a read of a
// byte the host never writes) does. The offer goes first: the host's read
// is waiting for it.
void Idle(State &s, Instance *in)
{
    s.line[in->pipe].push_back(in);
    Serve(s, in->pipe);
    if (in->offer || in->watching)
        return;
    in->watching = true;
    in->watch = OVERLAPPED{};
    Post(s, in, in->watch, ReadFile(in->handle, in->scratch, 1, nullptr, &in->watch));
}

void OnConnect(State &s, Instance *in, bool ok)
{
    if (--s.listening[in->pipe] < SPARE)
        Listen(s, in->pipe);
    if (!ok)
        return Gone(in);
    if (in->pipe % 2 == 1)
        return Take(s, in, CHUNK);
    Idle(s, in);
}

void OnTaken(State &s, Instance *in, bool ok, DWORD bytes, DWORD error)
{
    if (in->gone || (!ok && error != ERROR_MORE_DATA))
        return Gone(in);
    in->taken.append(in->buffer, 0, bytes);
    if (!ok) {
        // Longer than the read: the host's write completes once its rest
        // is taken too, in reads as large as what came so far.
        return Take(s, in, DWORD(in->taken.size()));
    }
    s.queue[in->pipe - 1].push_back(std::make_shared<std::string>(std::move(in->taken)));
    in->taken = std::string();
    Serve(s, in->pipe - 1);
    Take(s, in, CHUNK);
}

void OnOffered(State &s, Instance *in, bool ok)
{
    if (!ok) {
        // Not taken (the host closed): first again for the next read.
        s.queue[in->pipe].push_front(std::move(in->offer));
        Gone(in);
        return Serve(s, in->pipe);
    }
    in->offer.reset();
    if (!in->gone)
        Idle(s, in);
}

void Completed(State &s, Instance *in, OVERLAPPED *op, bool ok, DWORD bytes, DWORD error)
{
    --in->pending;
    if (op == &in->connect)
        OnConnect(s, in, ok || error == ERROR_PIPE_CONNECTED);
    else if (op == &in->watch)
        in->watching = false, Gone(in);
    else if (in->pipe % 2 == 1)
        OnTaken(s, in, ok, bytes, error);
    else
        OnOffered(s, in, ok);
    if (!in->gone || in->pending > 0)
        return;
    std::deque<Instance *> &line = s.line[in->pipe];
    for (auto it = line.begin(); it != line.end();)
        it = *it == in ? line.erase(it) : it + 1;
    if (s.listening[in->pipe] < 2 * SPARE) {
        // Listening again costs less than a new instance.
        DisconnectNamedPipe(in->handle);
        in->gone = false;
        in->taken = std::string();
        return Connect(s, in);
    }
    for (auto it = s.all.begin(); it != s.all.end(); ++it)
        if (*it == in) {
            s.all.erase(it);
            break;
        }
    CloseHandle(in->handle);
    delete in;
}

} // namespace

bool MinimalServer::Start(const std::string &name)
{
    State *s = new State;
    s->path = "\\\\.\\pipe\\" + name;
    path_ = s->path;
    s->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    state_ = s;
    port_ = s->port;
    bool ok = s->port != nullptr;
    for (int pipe = 0; ok && pipe < 4; ++pipe)
        for (int i = 0; ok && i < SPARE; ++i)
            ok = Listen(*s, pipe);
    if (ok)
        thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
    if (thread_ == nullptr) {
        Stop();
        return false;
    }
    return true;
}

DWORD WINAPI MinimalServer::Thread(void *server)
{
    State &s = *static_cast<State *>(static_cast<MinimalServer *>(server)->state_);
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED *op = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(s.port, &bytes, &key, &op, INFINITE);
        if (op == nullptr && key == STOP_KEY)
            return 0;
        if (op == nullptr)
            continue;
        Instance *in = reinterpret_cast<Instance *>(key);
        // A failure posted by Post carries its error in Internal.
        const bool posted = ok && op->Internal != 0;
        const DWORD error = posted ? DWORD(op->Internal) : ok ? 0 : GetLastError();
        Completed(s, in, op, ok && !posted, bytes, error);
    }
}

void MinimalServer::Stop()
{
    State *s = static_cast<State *>(state_);
    if (s == nullptr)
        return;
    if (thread_ != nullptr) {
        PostQueuedCompletionStatus(port_, 0, STOP_KEY, nullptr);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    // The thread is gone: what is still in flight is cancelled and waited
    // for, so that no operation writes into a freed instance.
    for (Instance *in : s->all)
        CancelIoEx(in->handle, nullptr);
    for (Instance *in : s->all) {
        for (OVERLAPPED *op : {&in->connect, &in->io, &in->watch}) {
            DWORD n = 0;
            if (op->hEvent == nullptr && op->Internal == STATUS_PENDING)
                GetOverlappedResult(in->handle, op, &n, TRUE);
        }
        CloseHandle(in->handle);
        delete in;
    }
    if (s->port != nullptr)
        CloseHandle(s->port);
    delete s;
    state_ = nullptr;
    port_ = nullptr;
}
