#pragma once
// One instance of one of the device's pipes and the host's open it serves.
// Every operation is overlapped and ends on the engine's port, and every
// outcome enters as an event through Handle(): a call that fails at once is
// posted to the port like a completion (PipeHost::Post), so an instance
// changes state in one place, on the loop, never inside the call that
// started it. What each state does with each event is the table of rows in
// pipe_transitions.cpp; an event a state has no row for cannot happen
// there, and is logged and ends the open.
#include <windows.h>

#include <cstdint>
#include <string>

#include "pipe_event.h"
#include "pipes.h"
#include "read_queue.h"
#include "responder.h"
#include "transfer_budget.h"

class PipeHost;

class PipeInstance {
public:
    enum class State { Listening, Taking, Looking, Stalled, Waiting, InLine, Offering, Delaying, Ignored, Control,
                       Closing };

    PipeInstance(PipeHost &engine, int pipe, uint64_t serial, HANDLE handle);
    ~PipeInstance();
    PipeInstance(const PipeInstance &) = delete;
    PipeInstance &operator=(const PipeInstance &) = delete;

    int Pipe() const { return pipe_; }
    // Fixed for the instance: its key on the completion port.
    uint64_t Serial() const { return serial_; }
    // The number of the host's open it serves now; 0 while it listens.
    uint64_t Open() const { return open_; }
    State Now() const { return state_; }
    HANDLE Handle() const { return handle_; }
    // A transfer completed on this open.
    bool Served() const { return served_; }
    bool Busy() const;

    // Waits for the next host (a new instance, or one whose open ended).
    void Listen();
    // The event of an operation of this instance that ended (the port's
    // packet for it); the operation is no longer pending.
    PipeEvent Ended(OVERLAPPED *overlapped, bool ok, DWORD bytes, DWORD error);
    // The one way in: the row of the table for the state and the event runs.
    void Handle(PipeEvent &event);
    void Handle(PipeEvent &&event) { Handle(event); }

    // Whether the table has a row for event in state (none: it cannot happen there).
    static bool Handles(State state, PipeEvent::Kind kind);
    // How many rows the table has for event in state (one at most).
    static int Rows(State state, PipeEvent::Kind kind);
    static const char *StateName(State state);

private:
    struct Operation {
        OVERLAPPED overlapped;
        bool pending;
        DWORD failedAtOnce; // the error of a call that failed at once, posted to the port
    };
    using Handler = void (PipeInstance::*)(PipeEvent &);
    struct Row {
        State state;
        PipeEvent::Kind kind;
        Handler handler;
    };
    static const Row ROWS[];
    static Handler HandlerFor(State state, PipeEvent::Kind kind);

    // pipe_transitions.cpp: the table's handlers
    void OnConnectEnded(PipeEvent &event);
    void OnLookEnded(PipeEvent &event);
    void OnTakeEnded(PipeEvent &event);
    void OnIoWhileClosing(PipeEvent &event);
    void OnWatchEnded(PipeEvent &event);
    void OnPieceEnded(PipeEvent &event);
    void OnOffer(PipeEvent &event);
    void OnMorePiece(PipeEvent &event);
    void OnDelayOver(PipeEvent &event);
    void OnRoom(PipeEvent &event);
    void OnControlIo(PipeEvent &event);
    void OnUnplug(PipeEvent &event);
    void CloseOpen(PipeEvent &event);
    void AlreadyClosing(PipeEvent &event);
    void CannotHappen(PipeEvent &event);

    void Issue(Operation &op, BOOL started);
    void OnConnected();
    void Close();
    void EndIfDone();
    void CancelForUnplug();
    void LogEnding();
    void Log(const std::string &what, const std::string &bytes) const;

    // write_pipe.cpp
    void NextWrite();
    void Resume();
    void Take(DWORD size);
    void OnTaken(bool ok, DWORD bytes, DWORD error);
    void LogWithdrawn();
    void Look();
    void OnLooked();
    void Accept(const std::string &data, Decision &decision);

    // read_pipe.cpp
    void ServeReads();
    void JoinLine();
    void SendOffer(const ::Offer &offer, Reservation reservation);
    void AddPiece(const Piece &piece, bool streamOnly);
    void Watch();
    void OnPiece(int piece, bool ok);
    std::string HowTheReadEnded() const;

    // control_pipe.cpp
    void ServeControl();
    void OnCommand(bool ok, DWORD bytes);
    void OnAnswer(PipeEvent &event);

    PipeHost &engine_;
    const int pipe_;
    const uint64_t serial_;
    HANDLE handle_;
    uint64_t open_ = 0;
    State state_ = State::Listening;
    State before_ = State::Listening; // the state Close found
    Operation connect_ = {}, watch_ = {}, io_ = {};
    Operation pieces_[MAX_PIECES - 1] = {}; // read pipes: an offer's pieces after the first (io_)
    char scratch_[1] = {};
    bool served_ = false; // a transfer came on this open
    // The transfer in hand: a write pipe's from the moment a write arrived
    // until it was taken, refused, stalled or withdrawn; a read pipe's from
    // the offer until it settled. None while the open only waits.
    Reservation reservation_;
    // write pipes
    std::string buffer_;  // what one read takes
    std::string taking_;  // the write so far
    std::string peeked_;  // the write seen, to be taken, when its rule decided first
    DWORD whole_ = 0;     // the length of the write being taken
    bool decided_ = false; // decision_ is the rule's for peeked_
    Decision decision_;
    ULONGLONG stalledAt_ = 0;
    // read pipes
    ::Offer offer_;
    int piecesOut_ = 0;       // of the offer, still pending
    bool pieceTaken_[MAX_PIECES] = {};
    // the control pipe
    std::string command_, reply_;
};
