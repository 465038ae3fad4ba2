#include "pipes.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Wine answers ERROR_PIPE_BUSY to opens that collide within a tick, so every
// pipe keeps several instances listening, each with a thread of its own.
constexpr int LISTENERS_PER_PIPE = 8;
constexpr DWORD PIPE_BUFFER = 1 << 20;
constexpr DWORD POLL_MS = 2;

// The blocks waiting for the host's reads. The first block stays queued
// while a read is being offered it, so that blocks leave in order and one
// that no read took is still first for the next read.
struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> blocks;
    bool offered = false; // the first block is being written to a read
};

struct PipeRole {
    std::string name;
    bool hostWrites;
    Queue *queue;
    bool pad64;
};

// The pipes the host reads get no output buffer: the device's write then
// completes only once a read has taken the whole block, and fails when the
// host closes the pipe before that (its read was cancelled, or never made),
// so the device knows whether the block was delivered.
HANDLE CreateInstance(const std::string &name, DWORD outBuffer)
{
    const std::string path = "\\\\.\\pipe\\" + name;
    HANDLE h = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, outBuffer, PIPE_BUFFER, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateNamedPipe " + path + " failed: " + std::to_string(GetLastError()));
    return h;
}

bool ClientGone(HANDLE pipe)
{
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

// Everything the host writes in one open, up to its close.
std::string ReceiveUntilClosed(HANDLE pipe)
{
    std::string block;
    std::vector<char> chunk(64 * 1024);
    DWORD n = 0;
    while (ReadFile(pipe, chunk.data(), DWORD(chunk.size()), &n, nullptr) || GetLastError() == ERROR_MORE_DATA)
        block.append(chunk.data(), n);
    return block;
}

void WaitUntilClosed(HANDLE pipe)
{
    while (!ClientGone(pipe))
        Sleep(POLL_MS);
}

// Waits, while the host still holds the pipe open, until the first block is
// free to offer, and marks it offered.
bool OfferFirst(Queue &queue, HANDLE pipe, std::string *block)
{
    std::unique_lock<std::mutex> lk(queue.lock);
    while (queue.blocks.empty() || queue.offered) {
        queue.ready.wait_for(lk, std::chrono::milliseconds(POLL_MS));
        if ((queue.blocks.empty() || queue.offered) && ClientGone(pipe))
            return false;
    }
    queue.offered = true;
    *block = queue.blocks.front();
    return true;
}

void Settle(Queue &queue, bool taken)
{
    std::lock_guard<std::mutex> guard(queue.lock);
    if (taken)
        queue.blocks.pop_front();
    queue.offered = false;
    queue.ready.notify_all();
}

void Answer(const PipeRole &role, const Behaviour &behaviour, HANDLE pipe)
{
    for (unsigned waited = 0; waited < behaviour.replyDelayMs && !ClientGone(pipe); waited += POLL_MS)
        Sleep(POLL_MS);
    std::string block;
    if (!OfferFirst(*role.queue, pipe, &block))
        return;
    if (role.pad64 && block.size() % 64 != 0)
        block.resize(block.size() + 64 - block.size() % 64, '\0');
    // Completes only once a read has taken the whole block (no output
    // buffer), and fails when the host closes first. Wine reports a block
    // that a shorter read took part of the same way as one that no read took
    // (ERROR_BROKEN_PIPE, nothing written): such a block stays queued too and
    // comes again, whole, to the next read.
    DWORD written = 0;
    const bool taken = WriteFile(pipe, block.data(), DWORD(block.size()), &written, nullptr) != FALSE;
    Settle(*role.queue, taken);
    if (taken)
        WaitUntilClosed(pipe);
}

void Listen(const PipeRole &role, const Behaviour &behaviour, HANDLE pipe)
{
    for (;;) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            Sleep(POLL_MS);
            continue;
        }
        if (role.hostWrites) {
            std::string block = ReceiveUntilClosed(pipe);
            if (behaviour.mode == Behaviour::Mode::Loopback && !block.empty()) {
                std::lock_guard<std::mutex> guard(role.queue->lock);
                role.queue->blocks.push_back(std::move(block));
                role.queue->ready.notify_all();
            }
        } else if (behaviour.mode == Behaviour::Mode::Loopback) {
            Answer(role, behaviour, pipe);
        } else {
            WaitUntilClosed(pipe);
        }
        DisconnectNamedPipe(pipe);
    }
}

} // namespace

void ServePipes(const Behaviour &behaviour)
{
    static Queue first, second;
    static const std::vector<PipeRole> roles = {
        {"PIPE00", false, &first, false},
        {"PIPE01", true, &first, false},
        {"PIPE02", false, &second, true},
        {"PIPE03", true, &second, false},
    };
    for (const PipeRole &role : roles) {
        for (int i = 0; i < LISTENERS_PER_PIPE; ++i) {
            HANDLE pipe = CreateInstance(role.name, role.hostWrites ? PIPE_BUFFER : 0);
            std::thread([&role, behaviour, pipe] { Listen(role, behaviour, pipe); }).detach();
        }
    }
}
