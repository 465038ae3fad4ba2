#pragma once
// One instance of one of the device's pipes, and the conversation of the
// host that opened it: listening, then serving a write pipe (PIPE01, PIPE03),
// a read pipe (PIPE00, PIPE02) or the control pipe, until the host closes.
// Every operation is overlapped and completes on the engine's port.
#include <windows.h>

#include <cstdint>
#include <string>

#include "read_queue.h"

class Engine;

// The pipe numbers of the device's four pipes, and of the control pipe that
// `status` and `flush` talk to.
constexpr int CONTROL_PIPE = 4;

class PipeInstance {
public:
    PipeInstance(Engine &engine, int pipe, uint64_t serial, HANDLE handle);
    ~PipeInstance();
    PipeInstance(const PipeInstance &) = delete;
    PipeInstance &operator=(const PipeInstance &) = delete;

    int Pipe() const { return pipe_; }
    // Fixed for the instance: its key on the completion port.
    uint64_t Serial() const { return serial_; }
    // The host's open it serves now; 0 while it listens.
    uint64_t Connection() const { return connection_; }
    bool Listening() const { return phase_ == Phase::Listening; }
    bool Busy() const { return connect_.pending || watch_.pending || io_.pending; }

    // Waits for the next host. Its outcomes all lead somewhere: connected
    // (now or later), or the instance retired.
    void Listen();
    // Ends the last host's open and listens for the next: cheaper than a new
    // instance (no create, no binding to the port).
    void Recycle();
    // One of this instance's operations completed on the port.
    void Completed(OVERLAPPED *overlapped, bool ok, DWORD bytes, DWORD error);
    // Read pipes: the reply delay is over; the read joins the line.
    void DelayOver();
    // Read pipes: hands block to the host's read. False when the host has
    // gone already, so that nothing was offered.
    bool Offer(const Block &block);
    // At the unplug: every operation cancelled; says what the host was doing.
    void CancelForUnplug();

private:
    struct Operation {
        OVERLAPPED overlapped;
        bool pending;
    };
    enum class Phase { Listening, Serving, HostGone };
    // How a read-pipe conversation stands.
    enum class Read { Delaying, Waiting, Offering, Taken, NotTaken, Refused, Ignored };

    bool Issue(Operation &op, BOOL started);
    void OnConnected();
    void HostGone();
    // The device is done with this open: it ends it itself.
    void Done();
    void EndIfDone();
    void LogEnding() const;
    std::string HowTheReadEnded() const;

    // write_pipe.cpp
    void ServeWrites();
    void WatchForWrite();
    void OnWriteArrived();
    void OnWriteTaken(bool ok, DWORD bytes);
    void Stall();

    // read_pipe.cpp
    void ServeRead();
    void WatchForClose();
    void OnOfferEnded(bool ok);

    // control_pipe.cpp
    void ServeControl();
    void OnCommand(bool ok, DWORD bytes);

    Engine &engine_;
    const int pipe_;
    const uint64_t serial_;
    HANDLE handle_;
    uint64_t connection_ = 0;
    Phase phase_ = Phase::Listening;
    Operation connect_ = {}, watch_ = {}, io_ = {};
    char scratch_[1] = {};
    // write pipes
    std::string taking_;        // the bytes being read off the pipe
    bool wrote_ = false;        // a write came on this open
    bool stalled_ = false;
    ULONGLONG stalledAt_ = 0;
    // read pipes
    Read read_ = Read::Waiting;
    Block offered_;
    // the control pipe
    std::string command_;
    std::string reply_;
};
