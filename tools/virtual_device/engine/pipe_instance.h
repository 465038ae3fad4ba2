#pragma once
// One instance of one of the device's pipes and the host's open it serves.
// Every operation is overlapped and ends on the engine's port, and every
// outcome enters through Completed(): a call that fails at once is posted
// to the port like a completion (PipeHost::Post), so an instance changes
// state in one place, on the loop, never inside the call that started it.
//
//  state      pending               on                          next
//  ---------  --------------------  --------------------------  -------------------------------
//  Listening  connect               a host opened it            Looking / InLine / Control (by
//                                                               the pipe); Delaying (--delay);
//                                                               Ignored or Closing (refused) by
//                                                               a read rule
//                                   closed before served, or    Closing
//                                   the connect failed
//  Looking    read of 0 bytes       a write arrived: its        Taking (its length, exactly);
//   (PIPE01,                        length peeked (its bytes    Waiting (no room under 'unplug
//    PIPE03)                        too, decided, when the      after N'); Stalled, or Closing
//                                   script may refuse or        (refused: the disconnect fails
//                                   stall)                      the host's write)
//                                   the host closed             Closing
//  Taking     read of the write's   taken whole                 Looking (accepted)
//             length                longer than seen (the one   Taking (its rest)
//                                   seen was withdrawn)
//                                   the host closed             Closing
//  Stalled    write of 1 byte that  the host closed             Closing
//             the host never reads
//  Waiting    (none: for the        the transfer budget of      Looking (the write looked at
//             unplug's count)       'unplug after N' frees up   again), or the read refused
//  InLine     watch (a read of a    an offer                    Offering
//   (PIPE00,  byte never written)   the host closed             Closing
//    PIPE02)
//  Offering   writes of the offer's taken whole                 InLine (last in line)
//             pieces                the host closed             Closing (what it did not take
//                                                               kept, first for the next read)
//  Delaying   watch                 the reply delay is over     InLine
//  Ignored    watch                 the host closed             Closing
//  Control    read of a command,    answered, the host closed   Closing
//             then its answer
//  Closing    whatever was left,    the last operation ended    Listening (again) or deleted
//             cancelled
#include <windows.h>

#include <cstdint>
#include <string>

#include "read_queue.h"
#include "responder.h"
#include "transfer_budget.h"

class PipeHost;

// The pipe numbers of the device's four pipes, and of the control pipe that
// `status` and `flush` talk to.
constexpr int CONTROL_PIPE = 4;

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
    // The one way in: an operation of this instance ended.
    void Completed(OVERLAPPED *overlapped, bool ok, DWORD bytes, DWORD error);
    // Waiting: the engine has room for another transfer.
    void Resume();
    // Delaying: the reply delay is over.
    void DelayOver();
    // InLine: hands offer to the host's read; the reservation goes with it.
    void Offer(const ::Offer &offer, Reservation reservation);
    // Offering: one more piece behind those out.
    void AddPiece(const Piece &piece, bool streamOnly);
    // At the unplug: every operation cancelled; says what the host was doing.
    void CancelForUnplug();

private:
    struct Operation {
        OVERLAPPED overlapped;
        bool pending;
        DWORD failedAtOnce; // the error of a call that failed at once, posted to the port
    };
    void Issue(Operation &op, BOOL started);
    void OnConnected();
    void Close();
    void EndIfDone();
    void LogEnding();
    void Log(const std::string &what, const std::string &bytes) const;

    // write_pipe.cpp
    void NextWrite();
    void Take(DWORD size);
    void OnTaken(bool ok, DWORD bytes, DWORD error);
    void LogWithdrawn();
    void Look();
    void OnLooked();
    void Accept(const std::string &data, Decision &decision);

    // read_pipe.cpp
    void ServeReads();
    void JoinLine();
    void Watch();
    void OnPiece(int piece, bool ok);
    std::string HowTheReadEnded() const;

    // control_pipe.cpp
    void ServeControl();
    void OnCommand(bool ok, DWORD bytes);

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
