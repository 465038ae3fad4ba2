#pragma once
// What a pipe instance may ask of the engine that serves it, and all it may
// ask: the data the instances share (the rules, the transfer budget, the read
// pipes' lines, the scheduler) and a queue of requests the engine takes
// after each event it handed an instance. The host never calls the engine
// or an instance: what needs the engine (a new instance made, an open
// retired, a write's steps played, an offer settled, a command answered) is
// a request, as data, so the engine's files depend on the instances' and
// not the other way round. Instances are named by their serial.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>

#include "pipes.h"
#include "read_pipe_state.h"
#include "read_queue.h"
#include "responder.h"
#include "scheduler.h"
#include "transfer_budget.h"

struct HostRequest {
    enum class Kind {
        Connected, // the instance stopped listening: another takes its place
        Retire,    // its open is over and nothing of it is in flight
        Accept,    // a write was taken: its rule's steps, in order
        Settled,   // an offer ended, taken bytes of it read by the host
        Command,   // the control pipe's command, to be answered
    };
    Kind kind = Kind::Retire;
    uint64_t serial = 0; // the instance that asked
    Decision decision;   // Accept (a loopback's bytes are moved into it)
    // Settled
    int pipe = 0;
    uint64_t open = 0;
    bool served = false;
    ::Offer offer;
    size_t taken = 0;
    Reservation reservation;
    std::string command; // Command
};

class PipeHost {
public:
    PipeHost(const Behaviour &behaviour, Responder &rules, TransferBudget &budget, Scheduler &scheduler,
             ReadPipe (&reads)[4]);

    Responder &Rules() { return rules_; }
    const Behaviour &Settings() const { return behaviour_; }
    bool Stopping() const { return stopping_; }
    void SetStopping() { stopping_ = true; }
    void SetPort(HANDLE port) { port_ = port; }
    // Posts an outcome of an instance's to the port (a call that failed at once).
    void Post(uint64_t serial, OVERLAPPED *overlapped);
    // The instance stopped listening (a host opened it, or its listen
    // failed): answers the number of the host's open.
    uint64_t Connected(uint64_t serial);
    // The instance's open is over and nothing of it is in flight: it listens
    // again, or (enough are listening) it goes.
    void Retire(uint64_t serial);
    // Write pipes whose script may refuse or stall a write decide on a
    // write before they take it.
    bool DecidesFirst(int pipe) const { return decidesFirst_[pipe]; }
    // Room for one more transfer under 'unplug after N transfers' (always,
    // without it): empty when there is none, and then the open waits.
    Reservation Reserve() { return budget_.Reserve(); }
    void WaitForRoom(uint64_t open) { waiting_.push_back(open); }
    void StopWaiting(uint64_t open);
    // Opens waiting for room, first the one that waited longest.
    std::deque<uint64_t> &Waiting() { return waiting_; }
    // A write was taken: its rule's steps are played after the event.
    void Accept(Decision &decision);
    // Read pipes: the open is in line for the next offer, made before the
    // loop waits again.
    void JoinLine(int pipe, uint64_t open);
    void LeaveLine(int pipe, uint64_t open);
    void AfterDelay(uint64_t open);
    // An offer ended, taken bytes of it read by the host (whole pieces; the
    // rest stays first for the next read); its reservation ends with it.
    void Settled(int pipe, uint64_t open, bool served, const ::Offer &offer, size_t taken, Reservation reservation);
    // Replies queued on a read pipe.
    size_t Queued(int pipe) const { return reads_[pipe].queue.Replies(); }
    // The control pipe's command: the answer comes back as an Answer event.
    void Command(uint64_t serial, const std::string &command);

    // For the engine: the next request, oldest first; false when there is none.
    bool Take(HostRequest *request);

private:
    const Behaviour &behaviour_;
    Responder &rules_;
    TransferBudget &budget_;
    Scheduler &scheduler_;
    ReadPipe (&reads_)[4];
    HANDLE port_ = nullptr;
    bool stopping_ = false;
    bool decidesFirst_[4] = {};
    uint64_t nextOpen_ = 1;
    std::deque<uint64_t> waiting_;     // opens waiting for room under 'unplug after N transfers'
    std::deque<HostRequest> requests_;
};
