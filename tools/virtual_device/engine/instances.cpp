// The pipes' instances: made, listening, reused or deleted as opens come and go.
#include "engine.h"

#include <algorithm>
#include <stdexcept>

#include "device_names.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

// Instances listening on each of the device's pipes at all times: every
// open of a pipe takes one, and the loop makes the next as one connects.
// Wine refuses an open that finds none listening (ERROR_PIPE_BUSY), which
// a driver never does, so a burst of this many opens at once, from any
// threads and processes, finds one each before the loop has made another.
constexpr unsigned SPARE_INSTANCES = 256;

// Made before the device says it is plugged in; the loop makes the rest in
// batches between transfers, so that plugging in is no slower than it was
// with 64 (each instance costs three calls to the wineserver).
constexpr unsigned FIRST_SPARE_INSTANCES = 64;

constexpr unsigned TOP_UP_BATCH = 16;

// `status` and `flush` wait for a busy control pipe (CallNamedPipe does).
constexpr unsigned SPARE_CONTROL_INSTANCES = 2;

// An instance whose open ended listens again while fewer than twice the
// spares listen, so that in a steady run no open costs a new instance.
constexpr unsigned REUSE_FACTOR = 2;

unsigned Spare(int pipe)
{
    return pipe == CONTROL_PIPE ? SPARE_CONTROL_INSTANCES : SPARE_INSTANCES;
}

HANDLE CreateInstanceHandle(int pipe)
{
    if (pipe == CONTROL_PIPE)
        return CreateNamedPipeA(CONTROL_PIPE_PATH, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                64 * 1024, 64 * 1024, 0, nullptr);
    // No buffers: see read_pipe.cpp and write_pipe.cpp. The write pipes are
    // message pipes, so that writes on one open keep their bounds.
    const std::string path = std::string("\\\\.\\pipe\\") + PipeName(pipe);
    const DWORD type = IsWritePipe(pipe) ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE;
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, type | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
}

} // namespace

void Engine::CreateFirstInstances()
{
    for (int pipe = 0; pipe <= CONTROL_PIPE; ++pipe) {
        for (unsigned i = 0; i < std::min(Spare(pipe), FIRST_SPARE_INSTANCES); ++i)
            if (!Create(pipe))
                throw std::runtime_error("CreateNamedPipe " +
                                         std::string(pipe == CONTROL_PIPE ? "control" : PipeName(pipe)) +
                                         " failed: " + std::to_string(GetLastError()));
    }
}

bool Engine::Create(int pipe)
{
    HANDLE handle = CreateInstanceHandle(pipe);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const uint64_t serial = nextSerial_++;
    if (CreateIoCompletionPort(handle, port_, ULONG_PTR(serial), 0) == nullptr) {
        CloseHandle(handle);
        return false;
    }
    PipeInstance *instance = new PipeInstance(host_, pipe, serial, handle);
    instances_[serial] = instance;
    ++listening_[pipe];
    instance->Listen();
    return true;
}

void Engine::Replace(PipeInstance *instance, uint64_t open)
{
    const int pipe = instance->Pipe();
    --listening_[pipe];
    opens_[open] = instance;
    while (!stopping_ && listening_[pipe] < Spare(pipe)) {
        if (!Create(pipe)) {
            LogEvent("cannot make another instance of " +
                     std::string(pipe == CONTROL_PIPE ? "the control pipe" : PipeName(pipe)) + ": error " +
                     std::to_string(GetLastError()));
            break;
        }
    }
}

void Engine::Reuse(PipeInstance *instance)
{
    const int pipe = instance->Pipe();
    opens_.erase(instance->Open());
    if (!stopping_ && listening_[pipe] < REUSE_FACTOR * Spare(pipe)) {
        // Cheaper than a new instance: no create, no binding to the port.
        DisconnectNamedPipe(instance->Handle());
        ++listening_[pipe];
        instance->Listen();
        return;
    }
    instances_.erase(instance->Serial());
    delete instance;
}

bool Engine::TopUp()
{
    bool more = false;
    for (int pipe = 0; pipe < CONTROL_PIPE; ++pipe) {
        for (unsigned i = 0; i < TOP_UP_BATCH && listening_[pipe] < Spare(pipe); ++i)
            if (!Create(pipe))
                return false;
        more = more || listening_[pipe] < Spare(pipe);
    }
    return more;
}
