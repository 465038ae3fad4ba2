#pragma once
// The device's pipes, served by one loop on one thread: every pipe instance
// is overlapped and bound to one completion port, every outcome enters
// through that port (DispatchOne), and what is due later waits in one
// scheduler or is a stream's next block. The loop alone touches the queues,
// the rules and the streams, so what it accepts is queued in the order it
// accepts it.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pipe_event.h"
#include "pipe_host.h"
#include "pipes.h"
#include "read_pipe_state.h"
#include "read_queue.h"
#include "responder.h"
#include "scheduler.h"
#include "streams.h"
#include "transfer_budget.h"

class PipeInstance;

class Engine {
public:
    // Takes the script's replies: the engine holds each reply's bytes once.
    explicit Engine(Behaviour behaviour);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Makes every pipe's listening instances and starts the loop. Throws
    // when a pipe cannot be made.
    void Start();
    // Set once the script unplugs the device (by count or by time).
    HANDLE ScriptUnplugged() const { return scriptUnplugged_; }
    const std::string &ScriptReason() const { return scriptReason_; }
    // Ends the loop: every pipe is closed, so that the host's pending
    // transfers fail at once, what was in flight is settled and logged, and
    // the log's last line is the unplug and its reason.
    void Stop(const std::string &reason);

private:
    // The one way an event reaches an instance: it handles it, then what it
    // asked of the engine is done (Drain).
    void Deliver(PipeInstance *instance, PipeEvent &event);
    void Deliver(PipeInstance *instance, PipeEvent &&event) { Deliver(instance, event); }
    void Drain();

    // instances.cpp
    // The instances made before the device says it is plugged in; throws
    // when a pipe cannot be made.
    void CreateFirstInstances();
    bool Create(int pipe);
    // Makes a batch of instances on pipes below their spares; true while
    // some are still below.
    bool TopUp();
    // The instance stopped listening, its host's open numbered open:
    // another takes its place.
    void Replace(PipeInstance *instance, uint64_t open);
    // The instance's open is over: it listens again, or it goes.
    void Reuse(PipeInstance *instance);
    // Offers a stream's held packets once their time is up (or the stream
    // ended); answers how long the loop may wait for the next.
    DWORD Linger();
    // blocks: the stream blocks block holds (a reply is one).
    bool Queue(int pipe, Block block, bool stream, uint64_t blocks = 1);
    void ServeChangedPipes();
    void ServePipe(int pipe);
    void SettleOffer(HostRequest &settled);
    // accept.cpp: a write taken, its rule's steps played in order.
    void Play(Decision &decision);
    // engine_status.cpp: what the control pipe answers.
    std::string Answer(const std::string &command);
    std::string Status() const;
    std::string Flush();
    static DWORD WINAPI LoopThread(void *engine);
    void Loop();
    // Takes one packet off the port (waiting at most waitMs) to its instance;
    // false when it was Stop's.
    bool DispatchOne(DWORD waitMs);
    void RunDue();
    void Pump(int pipe);
    // A reservation was given back: whoever waited for room resumes, and
    // the read pipes are served again (run by the loop, after the event
    // that gave it back).
    void GiveRoom();
    void Shutdown();
    void RequestUnplug(const std::string &reason);

    Behaviour behaviour_;              // its rules without their replies' bytes: those are in ruleReplies_
    std::vector<std::vector<Block>> ruleReplies_; // per rule and step: its reply, padded, shared by every time it is queued
    Responder responder_;
    Streams streams_;
    HANDLE port_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE scriptUnplugged_ = nullptr;
    std::string scriptReason_;
    std::string stopReason_;
    ReadPipe reads_[4];               // by pipe number: the read pipes' are used
    std::map<uint64_t, PipeInstance *> instances_; // by Serial
    std::map<uint64_t, PipeInstance *> opens_;     // by open number
    unsigned listening_[5] = {};      // per pipe, and the control pipe
    Scheduler scheduler_;
    TransferBudget budget_;
    // Offers and pieces a pipe's service made, delivered once it is done.
    std::vector<std::pair<PipeInstance *, PipeEvent>> outgoing_;
    bool roomGiven_ = false;          // a reservation was given back since the loop last looked
    uint64_t nextSerial_ = 1;
    bool stopping_ = false;
    PipeHost host_; // what the instances share, and their requests
};
