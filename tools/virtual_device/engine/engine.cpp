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
constexpr unsigned SPARE_INSTANCES = 64;
// `status` and `flush` wait for a busy control pipe (CallNamedPipe does).
constexpr unsigned SPARE_CONTROL_INSTANCES = 2;
// An instance whose open ended listens again while fewer than twice the
// spares listen, so that in a steady run no open costs a new instance.
constexpr unsigned REUSE_FACTOR = 2;

unsigned Spare(int pipe)
{
    return pipe == CONTROL_PIPE ? SPARE_CONTROL_INSTANCES : SPARE_INSTANCES;
}
// Cancelled transfers end at once; this only bounds a platform that failed
// to report one.
constexpr DWORD UNPLUG_DRAIN_MS = 5000;
constexpr ULONG_PTR STOP_KEY = 0;

Behaviour Effective(Behaviour behaviour)
{
    if (behaviour.mode == Behaviour::Mode::Silent)
        behaviour.script.fallback = Action::Ignore;
    return behaviour;
}

// PIPE02's replies come in 64-byte packets, padded with zeros.
Block Padded(int pipe, std::string bytes)
{
    if (pipe == 2 && bytes.size() % 64 != 0)
        bytes.resize(bytes.size() + 64 - bytes.size() % 64, '\0');
    return std::make_shared<const std::string>(std::move(bytes));
}

HANDLE CreateInstanceHandle(int pipe)
{
    if (pipe == CONTROL_PIPE)
        return CreateNamedPipeA(CONTROL_PIPE_PATH, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                64 * 1024, 64 * 1024, 0, nullptr);
    // No buffers: see read_pipe.cpp and write_pipe.cpp.
    const std::string path = std::string("\\\\.\\pipe\\") + PipeName(pipe);
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                            nullptr);
}

std::string Ordinal(unsigned n)
{
    const unsigned tens = n % 100, ones = n % 10;
    const char *suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

} // namespace

Engine::Engine(const Behaviour &behaviour) : behaviour_(Effective(behaviour)), responder_(behaviour_.script)
{
    for (const Rule &rule : behaviour_.script.rules)
        ruleReplies_.push_back(rule.action == Action::Reply ? Padded(rule.replyPipe, rule.reply) : nullptr);
}

Engine::~Engine()
{
    for (auto &entry : instances_)
        delete entry.second;
    if (thread_ != nullptr)
        CloseHandle(thread_);
    if (port_ != nullptr)
        CloseHandle(port_);
    if (scriptUnplugged_ != nullptr)
        CloseHandle(scriptUnplugged_);
}

void Engine::Start()
{
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    scriptUnplugged_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (port_ == nullptr || scriptUnplugged_ == nullptr)
        throw std::runtime_error("cannot make the completion port: " + std::to_string(GetLastError()));
    for (int pipe = 0; pipe <= CONTROL_PIPE; ++pipe) {
        for (unsigned i = 0; i < Spare(pipe); ++i)
            if (!Create(pipe))
                throw std::runtime_error("CreateNamedPipe " +
                                         std::string(pipe == CONTROL_PIPE ? "control" : PipeName(pipe)) +
                                         " failed: " + std::to_string(GetLastError()));
    }
    if (const unsigned ms = behaviour_.script.unplugAfterMs) {
        Due due;
        due.kind = Due::Kind::Unplug;
        due.at = GetTickCount64() + ms;
        scheduler_.Add(due);
    }
    thread_ = CreateThread(nullptr, 0, LoopThread, this, 0, nullptr);
    if (thread_ == nullptr)
        throw std::runtime_error("cannot start the pipes' thread: " + std::to_string(GetLastError()));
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
    PipeInstance *instance = new PipeInstance(*this, pipe, serial, handle);
    instances_[serial] = instance;
    ++listening_[pipe];
    instance->Listen(); // may retire it at once
    return true;
}

uint64_t Engine::Connected(PipeInstance *instance)
{
    const int pipe = instance->Pipe();
    --listening_[pipe];
    const uint64_t connection = nextSerial_++;
    connections_[connection] = instance;
    while (!stopping_ && listening_[pipe] < Spare(pipe)) {
        if (!Create(pipe)) {
            LogEvent("cannot make another instance of " +
                     std::string(pipe == CONTROL_PIPE ? "the control pipe" : PipeName(pipe)) + ": error " +
                     std::to_string(GetLastError()));
            break;
        }
    }
    return connection;
}

void Engine::Retire(PipeInstance *instance, bool reuse)
{
    const int pipe = instance->Pipe();
    if (instance->Listening())
        --listening_[pipe];
    if (instance->Connection() != 0) {
        connections_.erase(instance->Connection());
        if (pipe < CONTROL_PIPE) {
            std::deque<uint64_t> &line = waiting_[pipe];
            line.erase(std::remove(line.begin(), line.end(), instance->Connection()), line.end());
        }
    }
    if (reuse && !stopping_ && listening_[pipe] < REUSE_FACTOR * Spare(pipe)) {
        ++listening_[pipe];
        instance->Recycle(); // may retire it at once
        return;
    }
    instances_.erase(instance->Serial());
    delete instance;
}

DWORD WINAPI Engine::LoopThread(void *engine)
{
    static_cast<Engine *>(engine)->Loop();
    return 0;
}

bool Engine::DispatchOne(DWORD waitMs)
{
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED *overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, waitMs);
    const DWORD error = ok ? 0 : GetLastError();
    if (overlapped == nullptr)
        return !(ok && key == STOP_KEY);
    // A packet of an instance already gone is dropped: its key finds nothing.
    const auto found = instances_.find(uint64_t(key));
    if (found != instances_.end())
        found->second->Completed(overlapped, ok != FALSE, bytes, error);
    return true;
}

void Engine::Loop()
{
    while (DispatchOne(scheduler_.WaitMs(GetTickCount64())))
        RunDue();
    Shutdown();
}

void Engine::RunDue()
{
    Due due;
    while (!stopping_ && scheduler_.TakeDue(GetTickCount64(), &due)) {
        switch (due.kind) {
        case Due::Kind::Reply:
            Queue(due.pipe, std::move(due.block));
            break;
        case Due::Kind::AnswerRead: {
            const auto found = connections_.find(due.connection);
            if (found == connections_.end())
                break;
            found->second->DelayOver();
            waiting_[found->second->Pipe()].push_back(due.connection);
            Pump(found->second->Pipe());
            break;
        }
        case Due::Kind::Unplug:
            RequestUnplug("the script's 'unplug after " + std::to_string(behaviour_.script.unplugAfterMs) + " ms'");
            break;
        }
    }
}

void Engine::Accept(const Decision &decision, const std::string &data)
{
    if (decision.action == Action::Loopback) {
        Queue(decision.replyPipe, Padded(decision.replyPipe, data));
        return;
    }
    if (decision.action != Action::Reply)
        return;
    const Block &block = ruleReplies_[size_t(decision.rule)];
    if (decision.afterMs == 0) {
        Queue(decision.replyPipe, block);
        return;
    }
    Due due;
    due.kind = Due::Kind::Reply;
    due.at = GetTickCount64() + decision.afterMs;
    due.pipe = decision.replyPipe;
    due.block = block;
    scheduler_.Add(std::move(due));
}

void Engine::Queue(int pipe, Block block)
{
    queues_[pipe].Push(std::move(block));
    Pump(pipe);
}

void Engine::AwaitReply(PipeInstance *instance)
{
    if (behaviour_.replyDelayMs > 0) {
        Due due;
        due.kind = Due::Kind::AnswerRead;
        due.at = GetTickCount64() + behaviour_.replyDelayMs;
        due.connection = instance->Connection();
        scheduler_.Add(due);
        return;
    }
    waiting_[instance->Pipe()].push_back(instance->Connection());
    Pump(instance->Pipe());
}

// One offer at a time a pipe, to the read that has waited longest: replies
// leave in order, and one not taken is first again for the next read.
void Engine::Pump(int pipe)
{
    ReadQueue &queue = queues_[pipe];
    std::deque<uint64_t> &line = waiting_[pipe];
    while (!stopping_ && !queue.Offering() && queue.Count() > 0 && !line.empty()) {
        const uint64_t serial = line.front();
        line.pop_front();
        const auto found = connections_.find(serial);
        if (found == connections_.end())
            continue;
        const Block block = queue.Offer();
        if (!found->second->Offer(block))
            queue.Unoffer();
    }
}

void Engine::Settled(int pipe, bool taken, const Block &block)
{
    const unsigned notTaken = queues_[pipe].Settle(taken);
    if (taken)
        LogTransfer(pipe, 0, "read", *block);
    else
        LogTransfer(pipe, 0, notTaken == 1 ? std::string("not taken") : "not taken (" + Ordinal(notTaken) + " time)",
                    *block);
    CountTransfer();
    Pump(pipe);
}

void Engine::CountTransfer()
{
    const unsigned limit = behaviour_.script.unplugAfterTransfers;
    if (++transfers_ == limit)
        RequestUnplug("the script's 'unplug after " + std::to_string(limit) + " transfers'");
}

void Engine::RequestUnplug(const std::string &reason)
{
    if (!scriptReason_.empty())
        return;
    scriptReason_ = reason;
    SetEvent(scriptUnplugged_);
}

std::string Engine::Status() const
{
    std::string text;
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        const size_t n = queues_[pipe].Count();
        const size_t reads = waiting_[pipe].size() + (queues_[pipe].Offering() ? 1 : 0);
        text += std::string(PipeName(pipe)) + ": " + std::to_string(n) + (n == 1 ? " reply" : " replies") +
                " queued (" + std::to_string(queues_[pipe].Bytes()) + " bytes), " + std::to_string(reads) +
                (reads == 1 ? " read" : " reads") + " waiting\n";
    }
    text += "delayed replies not yet due: " + std::to_string(scheduler_.Replies()) + "\n";
    return text;
}

std::string Engine::Flush()
{
    const size_t pipe00 = queues_[0].Flush(), pipe02 = queues_[2].Flush(), delayed = scheduler_.DropReplies();
    const std::string what = "PIPE00 " + std::to_string(pipe00) + ", PIPE02 " + std::to_string(pipe02) + ", " +
                             std::to_string(delayed) + " delayed";
    LogEvent("flushed: " + what);
    return "flushed " + std::to_string(pipe00 + pipe02 + delayed) + " replies: " + what + "\n";
}

void Engine::Stop(const std::string &reason)
{
    if (thread_ == nullptr)
        return;
    stopReason_ = reason;
    PostQueuedCompletionStatus(port_, 0, STOP_KEY, nullptr);
    WaitForSingleObject(thread_, INFINITE);
}

void Engine::Shutdown()
{
    stopping_ = true;
    for (auto &entry : instances_)
        entry.second->CancelForUnplug();
    // Every operation reports its end before its instance goes: until then
    // the platform may still write into its record and buffer.
    const ULONGLONG until = GetTickCount64() + UNPLUG_DRAIN_MS;
    for (;;) {
        bool busy = false;
        for (auto &entry : instances_)
            busy = busy || entry.second->Busy();
        const ULONGLONG now = GetTickCount64();
        if (!busy || now >= until)
            break;
        DispatchOne(DWORD(until - now));
    }
    // Closing the instances fails the host's pending transfers.
    for (auto &entry : instances_)
        delete entry.second;
    instances_.clear();
    connections_.clear();
    LogEvent("unplugged: " + stopReason_);
}
