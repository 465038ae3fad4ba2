#include "pipes.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "device_names.h"
#include "responder.h"
#include "transfer_log.h"

namespace {

// Wine answers ERROR_PIPE_BUSY to opens that collide within a tick, so every
// pipe keeps several instances listening, each with a thread of its own. On
// a loaded two-core machine those threads can be late back at
// ConnectNamedPipe: with 8 a host's soak met no listening instance (error
// 231) a few times in 10,000 transfers; hence more.
constexpr int LISTENERS_PER_PIPE = 32;
constexpr DWORD POLL_MS = 2;

// The blocks waiting for the host's reads on one pipe. The first block stays
// queued while a read is being offered it, so that blocks leave in order and
// one that no read took is still first for the next read.
struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> blocks;
    bool offered = false; // the first block is being written to a read
};

// What the pipes' threads share; it lives as long as the process.
struct Device {
    explicit Device(const Behaviour &b) : behaviour(b), responder(b.script) {}
    Behaviour behaviour;
    Responder responder;
    Queue queues[PIPE_COUNT]; // the read pipes' are used
    std::atomic<unsigned> transfers{0};
};

void RequestUnplug()
{
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, STOP_EVENT);
    if (stop == nullptr)
        return;
    SetEvent(stop);
    CloseHandle(stop);
}

// A write taken or refused, or a reply taken, is one transfer.
void CountTransfer(Device &device)
{
    const unsigned limit = device.behaviour.script.unplugAfterTransfers;
    if (++device.transfers == limit)
        RequestUnplug();
}

// No buffers: the device's write to a read pipe completes only once a read
// has taken the whole block, and fails when the host closes the pipe before
// that (its read was cancelled, or never made); the host's write to a write
// pipe completes only once the device has read it, so the device can still
// refuse it.
HANDLE CreateInstance(const char *name)
{
    const std::string path = std::string("\\\\.\\pipe\\") + name;
    HANDLE h = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateNamedPipe " + path + " failed: " + std::to_string(GetLastError()));
    return h;
}

bool ClientGone(HANDLE pipe)
{
    DWORD available = 0;
    return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

void WaitUntilClosed(HANDLE pipe)
{
    while (!ClientGone(pipe))
        Sleep(POLL_MS);
}

// The bytes of the host's pending write, without taking them. False when the
// host closed without writing anything.
bool PeekWrite(HANDLE pipe, std::string *data)
{
    // A read of no bytes returns once data is there, and takes none of it.
    char none = 0;
    DWORD n = 0;
    if (!ReadFile(pipe, &none, 0, &n, nullptr) && GetLastError() != ERROR_MORE_DATA)
        return false;
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return false;
    data->resize(available);
    if (!PeekNamedPipe(pipe, &(*data)[0], available, &n, nullptr, nullptr))
        return false;
    data->resize(n);
    return n != 0;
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

void Enqueue(Device &device, int pipe, std::string block, unsigned afterMs)
{
    // PIPE02's replies come in 64-byte packets, padded with zeros.
    if (pipe == 2 && block.size() % 64 != 0)
        block.resize(block.size() + 64 - block.size() % 64, '\0');
    Queue &queue = device.queues[pipe];
    auto push = [&queue](std::string b) {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.blocks.push_back(std::move(b));
        queue.ready.notify_all();
    };
    if (afterMs == 0) {
        push(std::move(block));
        return;
    }
    std::thread([push, block, afterMs] {
        Sleep(afterMs);
        push(block);
    }).detach();
}

void ServeWrite(Device &device, int pipe, HANDLE h)
{
    std::string data;
    if (!PeekWrite(h, &data))
        return;
    const Decision decision = device.responder.OnWrite(pipe, data);
    if (decision.action == Action::Refuse) {
        // Disconnecting before the bytes are read fails the host's write.
        LogTransfer(pipe, "refused", data);
        CountTransfer(device);
        return;
    }
    const std::string block = ReceiveUntilClosed(h);
    LogTransfer(pipe, "write", block);
    if (decision.action == Action::Reply)
        Enqueue(device, decision.replyPipe, decision.reply, decision.afterMs);
    else if (decision.action == Action::Loopback)
        Enqueue(device, decision.replyPipe, block, 0);
    CountTransfer(device);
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

void Answer(Device &device, int pipe, HANDLE h)
{
    for (unsigned waited = 0; waited < device.behaviour.replyDelayMs && !ClientGone(h); waited += POLL_MS)
        Sleep(POLL_MS);
    Queue &queue = device.queues[pipe];
    std::string block;
    if (!OfferFirst(queue, h, &block))
        return;
    // Completes only once a read has taken the whole block, and fails when
    // the host closes first. Wine reports a block that a shorter read took
    // part of the same way as one that no read took (ERROR_BROKEN_PIPE,
    // nothing written): such a block stays queued too and comes again,
    // whole, to the next read.
    DWORD written = 0;
    const bool taken = WriteFile(h, block.data(), DWORD(block.size()), &written, nullptr) != FALSE;
    Settle(queue, taken);
    if (!taken)
        return;
    LogTransfer(pipe, "read", block);
    CountTransfer(device);
    WaitUntilClosed(h);
}

void ServeRead(Device &device, int pipe, HANDLE h)
{
    switch (device.responder.OnRead(pipe)) {
    case Action::Refuse:
        // Disconnected at once: the host's read fails.
        LogTransfer(pipe, "read refused", std::string());
        CountTransfer(device);
        return;
    case Action::Ignore:
        WaitUntilClosed(h);
        return;
    default:
        Answer(device, pipe, h);
    }
}

void Listen(Device &device, int pipe, HANDLE h)
{
    for (;;) {
        if (!ConnectNamedPipe(h, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            Sleep(POLL_MS);
            continue;
        }
        if (IsWritePipe(pipe))
            ServeWrite(device, pipe, h);
        else
            ServeRead(device, pipe, h);
        DisconnectNamedPipe(h);
    }
}

} // namespace

void ServePipes(const Behaviour &behaviour)
{
    Behaviour effective = behaviour;
    if (effective.mode == Behaviour::Mode::Silent)
        effective.script.fallback = Action::Ignore;
    // Shared with threads that run until the process ends.
    Device *device = new Device(effective);
    for (int pipe = 0; pipe < PIPE_COUNT; ++pipe) {
        for (int i = 0; i < LISTENERS_PER_PIPE; ++i) {
            HANDLE h = CreateInstance(PipeName(pipe));
            std::thread([device, pipe, h] { Listen(*device, pipe, h); }).detach();
        }
    }
    if (const unsigned ms = effective.script.unplugAfterMs) {
        std::thread([ms] {
            Sleep(ms);
            RequestUnplug();
        }).detach();
    }
}
