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

struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> blocks;
};

struct PipeRole {
    std::string name;
    bool hostWrites;
    Queue *queue;
    bool pad64;
};

HANDLE CreateInstance(const std::string &name)
{
    const std::string path = "\\\\.\\pipe\\" + name;
    HANDLE h = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, nullptr);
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

// Waits for a block while the host still holds the pipe open.
bool NextBlock(Queue &queue, HANDLE pipe, std::string *block)
{
    std::unique_lock<std::mutex> lk(queue.lock);
    while (queue.blocks.empty()) {
        queue.ready.wait_for(lk, std::chrono::milliseconds(POLL_MS));
        if (queue.blocks.empty() && ClientGone(pipe))
            return false;
    }
    *block = std::move(queue.blocks.front());
    queue.blocks.pop_front();
    return true;
}

void Answer(const PipeRole &role, const Behaviour &behaviour, HANDLE pipe)
{
    for (unsigned waited = 0; waited < behaviour.replyDelayMs && !ClientGone(pipe); waited += POLL_MS)
        Sleep(POLL_MS);
    std::string block;
    if (!NextBlock(*role.queue, pipe, &block))
        return;
    if (role.pad64 && block.size() % 64 != 0)
        block.resize(block.size() + 64 - block.size() % 64, '\0');
    DWORD written = 0;
    if (!WriteFile(pipe, block.data(), DWORD(block.size()), &written, nullptr)) {
        std::lock_guard<std::mutex> guard(role.queue->lock);
        role.queue->blocks.push_front(block);
        return;
    }
    // Disconnecting drops what the host has not read yet: wait for its close.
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
                role.queue->ready.notify_one();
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
            HANDLE pipe = CreateInstance(role.name);
            std::thread([&role, behaviour, pipe] { Listen(role, behaviour, pipe); }).detach();
        }
    }
}
