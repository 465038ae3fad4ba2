#pragma once
// What can happen to a pipe instance, as data: an operation of its own
// ended (the port said so), or the engine has something for it. Every one
// is handed to PipeInstance::Handle, the instance's one way in.
#include <windows.h>

#include <string>

#include "read_queue.h"
#include "transfer_budget.h"

struct PipeEvent {
    enum class Kind {
        ConnectEnded, // the listen ended: a host opened the instance, or it failed
        WatchEnded,   // the read that watches for the host's close (a write pipe's look) ended
        IoEnded,      // a write pipe's take or stall, or the control pipe's command or answer
        PieceEnded,   // a read pipe's write of one piece of its offer
        Room,         // room again under 'unplug after N transfers'
        DelayOver,    // the reply delay is over
        Offer,        // data for the open in line
        MorePiece,    // one more piece behind those of the offer out
        Answer,       // the control pipe's answer to its command
        Unplug,       // the device is unplugged
    };
    static constexpr int KIND_COUNT = int(Kind::Unplug) + 1;

    Kind kind = Kind::Unplug;
    // an operation's end
    bool ok = false;
    DWORD bytes = 0, error = 0;
    int piece = 0; // PieceEnded: which of the offer's pieces
    // Offer, MorePiece
    ::Offer offer;             // Offer: the offer; MorePiece: its one piece is pieces[0]
    Reservation reservation;   // Offer: the transfer's room, which goes with it
    bool streamOnly = false;   // MorePiece: the piece is a stream's
    std::string text;          // Answer

    static PipeEvent Of(Kind kind)
    {
        PipeEvent event;
        event.kind = kind;
        return event;
    }
};

const char *KindName(PipeEvent::Kind kind);
