// The engine's life: made from the script, started, its loop, stopped.
#include "engine.h"

#include <algorithm>
#include <stdexcept>

#include "pacing.h"
#include "reply_blocks.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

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

} // namespace

Engine::Engine(Behaviour behaviour)
    : behaviour_(Effective(std::move(behaviour))), ruleReplies_(TakeReplies(behaviour_.script)),
      responder_(behaviour_.script), streams_(behaviour_.script),
      budget_(
          behaviour_.script.unplugAfterTransfers,
          [this] {
              RequestUnplug("the script's 'unplug after " + std::to_string(budget_.Limit()) + " transfers'");
          },
          [this] { roomGiven_ = true; }),
      host_(behaviour_, responder_, budget_, scheduler_, reads_)
{
    for (int pipe = 0; pipe < PIPE_COUNT; ++pipe)
        if (!IsWritePipe(pipe))
            reads_[pipe].queue.SetPacketSize(PacketSize(behaviour_.script, pipe));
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
    host_.SetPort(port_);
    CreateFirstInstances();
    if (const unsigned ms = behaviour_.script.unplugAfterMs) {
        Due due;
        due.kind = Due::Kind::Unplug;
        due.at = GetTickCount64() + ms;
        scheduler_.Add(due);
    }
    for (size_t i = 0; i < behaviour_.script.streams.size(); ++i)
        if (behaviour_.script.streams[i].running)
            streams_.Start(int(i));
    thread_ = CreateThread(nullptr, 0, LoopThread, this, 0, nullptr);
    if (thread_ == nullptr)
        throw std::runtime_error("cannot start the pipes' thread: " + std::to_string(GetLastError()));
}

void Engine::Deliver(PipeInstance *instance, PipeEvent &event)
{
    instance->Handle(event);
    Drain();
}

// What the instances asked while they handled their events, in the order
// they asked it.
void Engine::Drain()
{
    HostRequest request;
    while (host_.Take(&request)) {
        const auto found = instances_.find(request.serial);
        PipeInstance *instance = found != instances_.end() ? found->second : nullptr;
        switch (request.kind) {
        case HostRequest::Kind::Connected:
            if (instance != nullptr)
                Replace(instance, request.open);
            break;
        case HostRequest::Kind::Retire:
            if (instance != nullptr)
                Reuse(instance);
            break;
        case HostRequest::Kind::Accept:
            Play(request.decision);
            break;
        case HostRequest::Kind::Settled:
            SettleOffer(request);
            break;
        case HostRequest::Kind::Command:
            if (instance != nullptr) {
                PipeEvent answer = PipeEvent::Of(PipeEvent::Kind::Answer);
                answer.text = Answer(request.command);
                instance->Handle(answer);
            }
            break;
        }
    }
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
        Deliver(found->second, found->second->Ended(overlapped, ok != FALSE, bytes, error));
    return true;
}

void Engine::Loop()
{
    StreamSink sink;
    sink.room = [this](int pipe) { return reads_[pipe].queue.StreamRoom(STREAM_BACKLOG_BYTES); };
    sink.queue = [this](int pipe, Block block, uint64_t blocks) { return Queue(pipe, std::move(block), true, blocks); };
    sink.dropped = [this](int pipe, uint64_t blocks, uint64_t bytes, bool late) {
        late ? reads_[pipe].account.Late(bytes, blocks) : reads_[pipe].account.Capped(bytes, blocks);
    };
    for (;;) {
        const DWORD streamWait = std::min(streams_.Produce(sink), Linger());
        ServeChangedPipes();
        const DWORD wait = TopUp() ? 0 : std::min(streamWait, scheduler_.WaitMs(GetTickCount64()));
        if (!DispatchOne(wait))
            break;
        RunDue();
        GiveRoom();
    }
    Shutdown();
}

void Engine::GiveRoom()
{
    if (!roomGiven_ || stopping_)
        return;
    roomGiven_ = false;
    // Each that resumes may take the room again.
    std::deque<uint64_t> &waiting = host_.Waiting();
    while (!waiting.empty() && budget_.HasRoom()) {
        const auto found = opens_.find(waiting.front());
        waiting.pop_front();
        if (found != opens_.end())
            Deliver(found->second, PipeEvent::Of(PipeEvent::Kind::Room));
    }
    reads_[0].changed = reads_[2].changed = true;
}

// The one place the read pipes are served: once a loop turn, before the
// loop waits, each read pipe that something changed (data queued, an open in
// line, an offer settled, room given back, a stream's hold over) gives what
// is queued and not held to the reads, and the offers and pieces it made
// are delivered in the order they were made.
void Engine::ServeChangedPipes()
{
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        if (!reads_[pipe].changed)
            continue;
        reads_[pipe].changed = false;
        ServePipe(pipe);
        for (auto &out : outgoing_)
            Deliver(out.first, out.second);
        outgoing_.clear();
    }
}

void Engine::RunDue()
{
    Due due;
    while (!stopping_ && scheduler_.TakeDue(GetTickCount64(), &due)) {
        switch (due.kind) {
        case Due::Kind::Reply:
            Queue(due.pipe, std::move(due.block), false);
            break;
        case Due::Kind::AnswerRead: {
            const auto found = opens_.find(due.connection);
            if (found != opens_.end())
                Deliver(found->second, PipeEvent::Of(PipeEvent::Kind::DelayOver));
            break;
        }
        case Due::Kind::Unplug:
            RequestUnplug("the script's 'unplug after " + std::to_string(behaviour_.script.unplugAfterMs) + " ms'");
            break;
        }
    }
}

void Engine::RequestUnplug(const std::string &reason)
{
    if (!scriptReason_.empty())
        return;
    scriptReason_ = reason;
    SetEvent(scriptUnplugged_);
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
    host_.SetStopping();
    streams_.StopAll("at the unplug");
    // Instances no host has opened are left as they are, allocated, with
    // their connects pending, until the process ends: cancelling and
    // closing a thousand of them took 120 ms of the unplug, and the device's
    // path no longer leads to them (its link went first).
    for (auto it = instances_.begin(); it != instances_.end();) {
        if (it->second->Now() == PipeInstance::State::Listening && !behaviour_.pluggedInAgain) {
            it = instances_.erase(it);
            continue;
        }
        Deliver(it->second, PipeEvent::Of(PipeEvent::Kind::Unplug));
        ++it;
    }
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
    // Closing the instances fails the host's pending transfers. One still
    // busy after the drain is left allocated and open on purpose: the
    // platform may yet write into its OVERLAPPED and buffer, and the process
    // ends soon after the unplug anyway.
    for (auto &entry : instances_)
        if (!entry.second->Busy())
            delete entry.second;
    instances_.clear();
    opens_.clear();
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        if (reads_[pipe].account.Empty())
            continue;
        reads_[pipe].account.LeftAtTheUnplug(reads_[pipe].queue.Bytes());
        LogEvent(reads_[pipe].account.Line(PipeName(pipe), 0));
    }
    LogEvent("unplugged: " + stopReason_);
}
