#pragma once
// What a pipe instance may ask of the engine that serves it, and all it may
// ask: the instances know this face alone, never the engine itself, so the
// engine's files depend on the instances' and not the other way round. Each
// call is made on the engine's loop.
#include <windows.h>

#include <cstdint>
#include <string>

#include "pipes.h"
#include "read_queue.h"
#include "responder.h"
#include "transfer_budget.h"

class PipeInstance;

class PipeHost {
public:
    virtual Responder &Rules() = 0;
    virtual const Behaviour &Settings() const = 0;
    virtual bool Stopping() const = 0;
    // Posts an outcome of instance's to the port (a call that failed at once).
    virtual void Post(PipeInstance *instance, OVERLAPPED *overlapped) = 0;
    // The instance stopped listening (a host opened it, or its listen
    // failed): another takes its place. Answers the number of the host's open.
    virtual uint64_t Connected(PipeInstance *instance) = 0;
    // The instance's open is over and nothing of it is in flight: it listens
    // again, or (enough are listening) it goes.
    virtual void Retire(PipeInstance *instance) = 0;
    // Write pipes whose script may refuse or stall a write decide on a
    // write before they take it.
    virtual bool DecidesFirst(int pipe) const = 0;
    // Room for one more transfer under 'unplug after N transfers' (always,
    // without it): empty when there is none, and then the instance waits.
    virtual Reservation Reserve() = 0;
    virtual void WaitForRoom(PipeInstance *instance) = 0;
    virtual void StopWaiting(PipeInstance *instance) = 0;
    // A write was taken: its rule's steps, in order (a loopback's bytes are
    // moved out of the decision into the queue).
    virtual void Accept(Decision &decision) = 0;
    // Read pipes: the open is in line for the next offer (it may get it at once).
    virtual void JoinLine(PipeInstance *instance) = 0;
    virtual void LeaveLine(PipeInstance *instance) = 0;
    virtual void AfterDelay(PipeInstance *instance) = 0;
    // An offer ended, taken bytes of it read by the host (whole pieces; the
    // rest stays first for the next read); its reservation ends with it.
    virtual void Settled(PipeInstance *instance, const Offer &offer, size_t taken, Reservation reservation) = 0;
    // Replies queued on a read pipe.
    virtual size_t Queued(int pipe) const = 0;
    // Status and flush, as the control pipe answers them.
    virtual std::string Status() const = 0;
    virtual std::string Flush() = 0;

protected:
    ~PipeHost() = default;
};
