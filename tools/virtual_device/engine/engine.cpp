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
// A stream whose blocks nobody reads stops queueing them past this many
// bytes on its pipe (a driver's buffer overflows too): the rest are counted
// as dropped, and the device's memory stays bounded.
constexpr size_t STREAM_BACKLOG_BYTES = 16 << 20;
// A driver's read of whole packets waits for more until its length (or a
// short packet); Wine's pipe ends a read with what is there when the device
// writes. So a running stream's whole packets wait this long after the
// first of them before they are offered (unless a piece's worth is there,
// or the stream ends), and a read longer than one packet takes several.
constexpr ULONGLONG STREAM_LINGER_MS = 2;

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

std::string Ordinal(unsigned n)
{
    const unsigned tens = n % 100, ones = n % 10;
    const char *suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

unsigned PacketSize(const Script &script, int pipe)
{
    return script.packetSize[pipe] != 0 ? script.packetSize[pipe] : 64;
}

// PIPE02's replies come in whole packets, padded with zeros.
Block PaddedReply(const Script &script, int pipe, std::string bytes)
{
    const size_t packet = PacketSize(script, pipe);
    if (pipe == 2 && bytes.size() % packet != 0)
        bytes.resize(bytes.size() + packet - bytes.size() % packet, '\0');
    return std::make_shared<const std::string>(std::move(bytes));
}

bool MayRefuseOrStall(Action action)
{
    return action == Action::Refuse || action == Action::Stall;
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
          [this] { roomGiven_ = true; })
{
    const Script &script = behaviour_.script;
    for (int pipe = 0; pipe < PIPE_COUNT; ++pipe) {
        if (!IsWritePipe(pipe)) {
            queues_[pipe].SetPacketSize(PacketSize(script, pipe));
            continue;
        }
        decidesFirst_[pipe] = MayRefuseOrStall(script.fallback);
        for (const Rule &rule : script.rules)
            for (const Step &step : rule.steps)
                decidesFirst_[pipe] = decidesFirst_[pipe] || (rule.pipe == pipe && MayRefuseOrStall(step.action));
    }
}

std::vector<std::vector<Block>> Engine::TakeReplies(Script &script)
{
    std::vector<std::vector<Block>> all;
    for (Rule &rule : script.rules) {
        std::vector<Block> replies;
        for (Step &step : rule.steps)
            replies.push_back(step.action == Action::Reply
                                  ? PaddedReply(script, step.replyPipe, std::move(step.reply))
                                  : nullptr);
        all.push_back(std::move(replies));
    }
    return all;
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

Block Engine::Padded(int pipe, std::string bytes) const
{
    return PaddedReply(behaviour_.script, pipe, std::move(bytes));
}

void Engine::Start()
{
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    scriptUnplugged_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (port_ == nullptr || scriptUnplugged_ == nullptr)
        throw std::runtime_error("cannot make the completion port: " + std::to_string(GetLastError()));
    for (int pipe = 0; pipe <= CONTROL_PIPE; ++pipe) {
        for (unsigned i = 0; i < std::min(Spare(pipe), FIRST_SPARE_INSTANCES); ++i)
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
    for (size_t i = 0; i < behaviour_.script.streams.size(); ++i)
        if (behaviour_.script.streams[i].running)
            streams_.Start(int(i));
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
    instance->Listen();
    return true;
}

void Engine::Post(PipeInstance *instance, OVERLAPPED *overlapped)
{
    PostQueuedCompletionStatus(port_, 0, ULONG_PTR(instance->Serial()), overlapped);
}

uint64_t Engine::Connected(PipeInstance *instance)
{
    const int pipe = instance->Pipe();
    --listening_[pipe];
    const uint64_t open = nextOpen_++;
    opens_[open] = instance;
    while (!stopping_ && listening_[pipe] < Spare(pipe)) {
        if (!Create(pipe)) {
            LogEvent("cannot make another instance of " +
                     std::string(pipe == CONTROL_PIPE ? "the control pipe" : PipeName(pipe)) + ": error " +
                     std::to_string(GetLastError()));
            break;
        }
    }
    return open;
}

void Engine::Retire(PipeInstance *instance)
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

DWORD Engine::Linger()
{
    DWORD wait = INFINITE;
    const ULONGLONG now = GetTickCount64();
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        if (lingerUntil_[pipe] == 0)
            continue;
        if (now >= lingerUntil_[pipe] || !streams_.RunsOn(pipe)) {
            lingerUntil_[pipe] = 0;
            Pump(pipe);
            continue;
        }
        wait = std::min(wait, DWORD(lingerUntil_[pipe] - now));
    }
    return wait;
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
    const auto queue = [this](int pipe, Block block) { return Queue(pipe, std::move(block), true); };
    for (;;) {
        const DWORD streamWait = std::min(streams_.Produce(queue), Linger());
        const DWORD wait = TopUp() ? 0 : std::min(streamWait, scheduler_.WaitMs(GetTickCount64()));
        if (!DispatchOne(wait))
            break;
        RunDue();
        GiveRoom();
    }
    Shutdown();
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
                found->second->DelayOver();
            break;
        }
        case Due::Kind::Unplug:
            RequestUnplug("the script's 'unplug after " + std::to_string(behaviour_.script.unplugAfterMs) + " ms'");
            break;
        }
    }
}

void Engine::Accept(Decision &decision)
{
    for (size_t i = 0; i < decision.steps.size(); ++i) {
        Step &step = decision.steps[i];
        if (step.action == Action::StartStream) {
            streams_.Start(step.stream);
            continue;
        }
        if (step.action == Action::StopStream) {
            streams_.Stop(step.stream, "by a rule");
            continue;
        }
        if (step.action != Action::Reply)
            continue;
        // A rule's own reply is padded once and shared; a loopback's bytes are the write's.
        const bool own = decision.rule >= 0 &&
                         behaviour_.script.rules[size_t(decision.rule)].steps[i].action == Action::Reply;
        const Block block = own ? ruleReplies_[size_t(decision.rule)][i] : Padded(step.replyPipe, std::move(step.reply));
        if (step.afterMs == 0) {
            Queue(step.replyPipe, block, false);
            continue;
        }
        Due due;
        due.kind = Due::Kind::Reply;
        due.at = GetTickCount64() + step.afterMs;
        due.pipe = step.replyPipe;
        due.block = block;
        scheduler_.Add(std::move(due));
    }
}

bool Engine::Queue(int pipe, Block block, bool stream)
{
    if (stopping_)
        return false;
    if (stream && queues_[pipe].StreamBytes() + block->size() > STREAM_BACKLOG_BYTES) {
        accounts_[pipe].Capped(block->size());
        return false;
    }
    if (!block->empty())
        accounts_[pipe].Queued(block->size(), stream);
    ReadQueue &queue = queues_[pipe];
    const bool whole = block->size() % queue.PacketSize() == 0;
    queue.Push(std::move(block), stream);
    if (queue.Offering()) {
        const auto holder = opens_.find(holder_[pipe]);
        Piece piece;
        bool streamOnly = true;
        if (holder != opens_.end() && holder->second->Now() == PipeInstance::State::Offering &&
            queue.Extend(&piece, &streamOnly))
            holder->second->AddPiece(piece, streamOnly);
        return true;
    }
    if (stream && whole && queue.StreamBytes() == queue.Bytes() && queue.Bytes() < queue.OfferBound() &&
        streams_.RunsOn(pipe)) {
        if (lingerUntil_[pipe] == 0)
            lingerUntil_[pipe] = GetTickCount64() + STREAM_LINGER_MS;
        return true;
    }
    lingerUntil_[pipe] = 0;
    Pump(pipe);
    return true;
}

void Engine::AfterDelay(PipeInstance *instance)
{
    Due due;
    due.kind = Due::Kind::AnswerRead;
    due.at = GetTickCount64() + behaviour_.replyDelayMs;
    due.connection = instance->Open();
    scheduler_.Add(due);
}

void Engine::JoinLine(PipeInstance *instance)
{
    line_[instance->Pipe()].push_back(instance->Open());
    Pump(instance->Pipe());
}

void Engine::LeaveLine(PipeInstance *instance)
{
    if (instance->Pipe() >= CONTROL_PIPE)
        return;
    std::deque<uint64_t> &line = line_[instance->Pipe()];
    line.erase(std::remove(line.begin(), line.end(), instance->Open()), line.end());
}

// One offer at a time a pipe, to the open that has waited longest: data
// leaves in order, and an offer not taken is first again for the next read.
void Engine::Pump(int pipe)
{
    ReadQueue &queue = queues_[pipe];
    std::deque<uint64_t> &line = line_[pipe];
    if (lingerUntil_[pipe] != 0)
        return; // a stream's packets wait for more (see STREAM_LINGER_MS)
    while (!stopping_ && !queue.Offering() && !queue.Empty() && !line.empty()) {
        const auto found = opens_.find(line.front());
        if (found == opens_.end() || found->second->Now() != PipeInstance::State::InLine) {
            line.pop_front();
            continue;
        }
        Reservation reservation = budget_.Reserve();
        if (!reservation)
            return;
        line.pop_front();
        holder_[pipe] = found->first;
        found->second->Offer(queue.MakeOffer(), std::move(reservation));
    }
}

void Engine::Settled(PipeInstance *instance, const Offer &offer, size_t taken, Reservation reservation)
{
    const int pipe = instance->Pipe();
    const unsigned notTaken = queues_[pipe].Settle(taken);
    accounts_[pipe].Taken(taken);
    if (stopping_)
        accounts_[pipe].OnOfferAtTheUnplug(offer.size - taken);
    if (taken > 0 && !offer.streamOnly && TransferLogOpen()) {
        std::string bytes;
        bytes.reserve(taken);
        for (int i = 0; i < offer.count && bytes.size() < taken; ++i)
            bytes.append(offer.pieces[i].data, offer.pieces[i].size);
        LogTransfer(pipe, instance->Open(), "read", bytes);
    } else if (taken == 0 && instance->Served()) {
        // The device offers an open the next data as soon as its last read
        // took an offer (it cannot see whether another read follows); when
        // the host closed instead, no read was made, and this is no transfer.
        reservation.Release();
        Pump(pipe);
        return;
    } else if (taken == 0 && !stopping_) {
        LogTransfer(pipe, instance->Open(),
                    notTaken <= 1 ? std::string("not taken") : "not taken (" + Ordinal(notTaken) + " time)",
                    std::string(offer.pieces[0].data, offer.pieces[0].size));
    }
    // Counted either way, as a read the host made.
    reservation.Count();
    Pump(pipe);
}

void Engine::GiveRoom()
{
    if (!roomGiven_ || stopping_)
        return;
    roomGiven_ = false;
    // Each that resumes may take the room again.
    while (!waiting_.empty() && budget_.HasRoom()) {
        const auto found = opens_.find(waiting_.front());
        waiting_.pop_front();
        if (found != opens_.end())
            found->second->Resume();
    }
    Pump(0);
    Pump(2);
}

void Engine::WaitForRoom(PipeInstance *instance)
{
    waiting_.push_back(instance->Open());
}

void Engine::StopWaiting(PipeInstance *instance)
{
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), instance->Open()), waiting_.end());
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
        const size_t n = queues_[pipe].Replies();
        size_t reads = queues_[pipe].Offering() ? 1 : 0;
        for (uint64_t open : line_[pipe]) {
            const auto found = opens_.find(open);
            reads += found != opens_.end() && found->second->Now() == PipeInstance::State::InLine;
        }
        text += std::string(PipeName(pipe)) + ": " + std::to_string(n) + (n == 1 ? " reply" : " replies") +
                " queued (" + std::to_string(queues_[pipe].Bytes()) + " bytes), " + std::to_string(reads) +
                (reads == 1 ? " read" : " reads") + " waiting\n";
        if (!accounts_[pipe].Empty())
            text += accounts_[pipe].Line(PipeName(pipe), queues_[pipe].Bytes()) + "\n";
    }
    text += "delayed replies not yet due: " + std::to_string(scheduler_.Replies()) + "\n";
    text += "instances listening:";
    for (int pipe = 0; pipe < CONTROL_PIPE; ++pipe)
        text += std::string(pipe == 0 ? " " : ", ") + PipeName(pipe) + " " + std::to_string(listening_[pipe]);
    text += "\n";
    return text;
}

std::string Engine::Flush()
{
    const auto flush = [this](int pipe) {
        const size_t before = queues_[pipe].Bytes(), replies = queues_[pipe].Flush();
        accounts_[pipe].Flushed(before - queues_[pipe].Bytes());
        return replies;
    };
    const size_t pipe00 = flush(0), pipe02 = flush(2), delayed = scheduler_.DropReplies();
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
    streams_.StopAll("at the unplug");
    // Instances no host has opened are left as they are, allocated, with
    // their connects pending, until the process ends: cancelling and
    // closing a thousand of them took 120 ms of the unplug, and the device's
    // path no longer leads to them (its link went first).
    for (auto it = instances_.begin(); it != instances_.end();) {
        if (it->second->Now() == PipeInstance::State::Listening) {
            it = instances_.erase(it);
            continue;
        }
        it->second->CancelForUnplug();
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
        if (accounts_[pipe].Empty())
            continue;
        accounts_[pipe].LeftAtTheUnplug(queues_[pipe].Bytes());
        LogEvent(accounts_[pipe].Line(PipeName(pipe), 0));
    }
    LogEvent("unplugged: " + stopReason_);
}
