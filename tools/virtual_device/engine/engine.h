#pragma once
// The device's pipes, served by one loop on one thread: every pipe instance
// is overlapped and bound to one completion port, and what is due later
// waits in one scheduler. The loop alone touches the queues, the rules and
// the log, so what it accepts is queued in the order it accepts it.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pipes.h"
#include "read_queue.h"
#include "responder.h"
#include "scheduler.h"

class PipeInstance;

class Engine {
public:
    explicit Engine(const Behaviour &behaviour);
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

    // --- for the pipe instances, on the loop's thread
    Responder &Rules() { return responder_; }
    const Behaviour &Settings() const { return behaviour_; }
    // The instance stopped listening (a host opened it, or its listen
    // failed): another takes its place.
    // Answers the number of the host's open, for the log and the lines.
    uint64_t Connected(PipeInstance *instance);
    // The instance's open is over and nothing of it is in flight: it listens
    // again, or (reuse false, or enough are listening) it goes.
    void Retire(PipeInstance *instance, bool reuse);
    // A write was accepted (its bytes are still to be read): its reply, if any, is queued or scheduled now.
    void Accept(const Decision &decision);
    // A read joins its pipe's line for the next reply, now or after the
    // device's reply delay.
    void AwaitReply(PipeInstance *instance);
    // An offer of the read pipe's first reply ended.
    void Settled(int pipe, bool taken, const Block &block);
    void CountTransfer();
    size_t Queued(int pipe) const { return queues_[pipe].Count(); }
    bool Stopping() const { return stopping_; }
    // Status and flush, as the control pipe answers them.
    std::string Status() const;
    std::string Flush();

private:
    bool Create(int pipe);
    void Queue(int pipe, Block block);
    static DWORD WINAPI LoopThread(void *engine);
    void Loop();
    // Takes one packet off the port (waiting at most waitMs) to its instance;
    // false when it was Stop's.
    bool DispatchOne(DWORD waitMs);
    void RunDue();
    void Pump(int pipe);
    void Shutdown();
    void RequestUnplug(const std::string &reason);

    Behaviour behaviour_;
    Responder responder_;
    HANDLE port_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE scriptUnplugged_ = nullptr;
    std::string scriptReason_;
    std::string stopReason_;
    ReadQueue queues_[4];               // the read pipes' are used
    std::deque<uint64_t> waiting_[4];   // reads in line for a reply, by connection
    std::map<uint64_t, PipeInstance *> instances_;   // by Serial
    std::map<uint64_t, PipeInstance *> connections_; // by Connection
    unsigned listening_[5] = {};        // per pipe, and the control pipe
    Scheduler scheduler_;
    uint64_t nextSerial_ = 1;
    unsigned transfers_ = 0;
    bool stopping_ = false;
    std::vector<std::vector<Block>> ruleReplies_; // per rule and step: its reply, padded, shared by every time it is queued
};
