#include "flood_server.h"

#include <cstdint>
#include <cstring>

namespace {

// The pipes' buffers: room for many packets, so that a reader never finds
// the pipe empty while the writer is between two writes.
constexpr DWORD PIPE_BUFFER = 1 << 20;

struct Listener {
    std::string path;
    bool floods; // PIPE02: the server writes; the others: it reads until the client goes
    DWORD packet;
    DWORD perWrite;
    volatile LONG *stopping;
};

struct Instance {
    HANDLE pipe;
    bool floods;
    DWORD packet;
    DWORD perWrite;
};

// Writes numbered packets until the client goes (the write fails). One
// packet a WriteFile costs the writer a round trip to the wineserver per
// packet, which under Wine is what limits a reader of small packets; many a
// write let the reads be the limit.
DWORD WINAPI Serve(void *argument)
{
    Instance *instance = static_cast<Instance *>(argument);
    const DWORD bytes = instance->packet * instance->perWrite;
    std::vector<char> block(bytes, '\x5a');
    DWORD done = 0;
    if (instance->floods) {
        for (uint32_t number = 0;;) {
            for (DWORD offset = 0; offset < bytes; offset += instance->packet, ++number)
                std::memcpy(block.data() + offset, &number, sizeof number);
            if (!WriteFile(instance->pipe, block.data(), bytes, &done, nullptr))
                break;
        }
    } else {
        while (ReadFile(instance->pipe, block.data(), instance->packet, &done, nullptr)) {
        }
    }
    DisconnectNamedPipe(instance->pipe);
    CloseHandle(instance->pipe);
    delete instance;
    return 0;
}

} // namespace

DWORD WINAPI FloodServer::Listen(void *argument)
{
    Listener *listener = static_cast<Listener *>(argument);
    while (*listener->stopping == 0) {
        const HANDLE pipe = CreateNamedPipeA(listener->path.c_str(), PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                             PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return 1;
        const BOOL connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected || *listener->stopping != 0) {
            CloseHandle(pipe);
            continue;
        }
        Instance *instance = new Instance{pipe, listener->floods, listener->packet, listener->perWrite};
        const HANDLE thread = CreateThread(nullptr, 0, Serve, instance, 0, nullptr);
        if (thread == nullptr) {
            CloseHandle(pipe);
            delete instance;
            continue;
        }
        CloseHandle(thread);
    }
    return 0;
}

bool FloodServer::Start(const std::string &name, DWORD packet, DWORD perWrite)
{
    path_ = "\\\\.\\pipe\\" + name;
    static const char *const names[] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};
    for (int i = 0; i < 4; ++i) {
        // Only PIPE02 is filled: a writer on PIPE00 too would compete with
        // the one measured for the CPU and the server's time, and a session
        // holds PIPE00 open where the raw client does not.
        Listener *listener = new Listener{path_ + "\\" + names[i], i == 2, packet, perWrite, &stopping_};
        listeners_.push_back(listener);
        const HANDLE thread = CreateThread(nullptr, 0, Listen, listener, 0, nullptr);
        if (thread == nullptr)
            return false;
        threads_.push_back(thread);
    }
    return true;
}

void FloodServer::Stop()
{
    InterlockedExchange(&stopping_, 1);
    // Each listener waits in ConnectNamedPipe: a client that opens and
    // closes at once lets it see the stop.
    for (size_t i = 0; i < threads_.size(); ++i) {
        static const char *const names[] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};
        const HANDLE poke = CreateFileA((path_ + "\\" + names[i]).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (poke != INVALID_HANDLE_VALUE)
            CloseHandle(poke);
        // A listener that did not end keeps its record: it may still read it.
        if (WaitForSingleObject(threads_[i], 2000) == WAIT_OBJECT_0)
            delete static_cast<Listener *>(listeners_[i]);
        CloseHandle(threads_[i]);
    }
    threads_.clear();
    listeners_.clear();
}
