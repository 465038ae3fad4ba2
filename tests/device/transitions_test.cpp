// The pipe instances' state machine, without the device's pipes: the table
// of (state, event) rows, and what an instance does with an event its state
// has no row for.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pipe_host.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

using Kind = PipeEvent::Kind;
using State = PipeInstance::State;

constexpr State ALL_STATES[] = {State::Listening, State::Taking,   State::Looking, State::Stalled,
                                State::Waiting,   State::InLine,   State::Offering, State::Delaying,
                                State::Ignored,   State::Control,  State::Closing};

// What an instance shares with its engine, and the requests it made.
struct Shared {
    Shared() : rules(behaviour.script), budget(2, [] {}, [this] { ++rooms; }), host(behaviour, rules, budget, scheduler, reads) {}
    // The kinds of the requests made so far, in order.
    std::vector<HostRequest::Kind> Requests()
    {
        std::vector<HostRequest::Kind> kinds;
        HostRequest request;
        while (host.Take(&request))
            kinds.push_back(request.kind);
        return kinds;
    }
    Behaviour behaviour;
    Responder rules;
    int rooms = 0;
    TransferBudget budget;
    Scheduler scheduler;
    ReadPipe reads[4];
    PipeHost host;
};

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Transitions, NoPairHasTwoRows)
{
    for (State state : ALL_STATES)
        for (int kind = 0; kind < PipeEvent::KIND_COUNT; ++kind)
            EXPECT_LE(PipeInstance::Rows(state, Kind(kind)), 1)
                << PipeInstance::StateName(state) << " / " << KindName(Kind(kind));
}

TEST(Transitions, EveryStateTakesTheUnplug)
{
    for (State state : ALL_STATES)
        EXPECT_TRUE(PipeInstance::Handles(state, Kind::Unplug)) << PipeInstance::StateName(state);
}

struct PairCase {
    State state;
    Kind kind;
    bool handled; // false: it cannot happen in that state
};

void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << PipeInstance::StateName(c.state) << " / " << KindName(c.kind);
}

class TransitionPairs : public ::testing::TestWithParam<PairCase> {};

// The pipe's life as the engine drives it: what each state must take, and
// events the engine never hands to that state.
INSTANTIATE_TEST_SUITE_P(
    Life, TransitionPairs,
    ::testing::Values(PairCase{State::Listening, Kind::ConnectEnded, true},
                      PairCase{State::Looking, Kind::WatchEnded, true}, PairCase{State::Taking, Kind::IoEnded, true},
                      PairCase{State::Stalled, Kind::IoEnded, true}, PairCase{State::Waiting, Kind::Room, true},
                      PairCase{State::InLine, Kind::Offer, true}, PairCase{State::InLine, Kind::WatchEnded, true},
                      PairCase{State::Offering, Kind::PieceEnded, true},
                      PairCase{State::Offering, Kind::MorePiece, true},
                      PairCase{State::Offering, Kind::WatchEnded, true},
                      PairCase{State::Delaying, Kind::DelayOver, true},
                      PairCase{State::Delaying, Kind::WatchEnded, true},
                      PairCase{State::Ignored, Kind::WatchEnded, true}, PairCase{State::Control, Kind::IoEnded, true},
                      PairCase{State::Control, Kind::WatchEnded, true}, PairCase{State::Control, Kind::Answer, true},
                      PairCase{State::Closing, Kind::IoEnded, true},
                      PairCase{State::Closing, Kind::PieceEnded, true},
                      PairCase{State::Closing, Kind::WatchEnded, true},
                      PairCase{State::Closing, Kind::DelayOver, true},
                      // the engine offers only to an open in line, adds pieces only to one offering
                      PairCase{State::Closing, Kind::Offer, false}, PairCase{State::Offering, Kind::Offer, false},
                      PairCase{State::InLine, Kind::MorePiece, false},
                      // room is given only to opens that wait for it
                      PairCase{State::InLine, Kind::Room, false}, PairCase{State::Closing, Kind::Room, false},
                      // only a listening instance has a connect pending
                      PairCase{State::Closing, Kind::ConnectEnded, false},
                      PairCase{State::Offering, Kind::ConnectEnded, false},
                      PairCase{State::Listening, Kind::Offer, false}));

TEST_P(TransitionPairs, HandledOrImpossible)
{
    EXPECT_EQ(PipeInstance::Handles(GetParam().state, GetParam().kind), GetParam().handled);
}

class ImpossibleEvent : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        log_ = std::string(dir) + "quorvel_transitions_" + std::to_string(GetCurrentProcessId()) + ".log";
        LogSettings settings;
        settings.path = log_;
        ASSERT_TRUE(OpenTransferLog(settings));
        // Any handle serves: the instance only closes it.
        handle_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        CloseTransferLog();
        DeleteFileA(log_.c_str());
    }
    std::string ClosedLog()
    {
        CloseTransferLog();
        return ReadAll(log_);
    }
    std::string log_;
    HANDLE handle_ = nullptr;
};

// An offer made to an instance still listening: logged, the instance's open
// ends (it is retired), and the offer's reservation is given back.
TEST_F(ImpossibleEvent, IsLoggedAndEndsTheOpenAndGivesItsRoomBack)
{
    Shared shared;
    {
        PipeInstance instance(shared.host, 0, 1, handle_);
        PipeEvent offer = PipeEvent::Of(Kind::Offer);
        offer.reservation = shared.budget.Reserve();
        ASSERT_TRUE(offer.reservation);
        instance.Handle(offer);
        EXPECT_STREQ(PipeInstance::StateName(instance.Now()), "closing");
        // retired, and never counted as connected
        EXPECT_EQ(shared.Requests(), std::vector<HostRequest::Kind>{HostRequest::Kind::Retire});
    }
    EXPECT_EQ(shared.budget.InFlight(), 0u);
    EXPECT_EQ(shared.budget.Counted(), 0u);
    EXPECT_EQ(shared.rooms, 1);
    const std::string log = ClosedLog();
    EXPECT_NE(log.find("PIPE00 offer cannot happen listening: the open is closed"), std::string::npos) << log;
}

// The handled counterpart: a connect that ended with the host gone already.
TEST_F(ImpossibleEvent, AConnectEndedIsHandledNotRefused)
{
    Shared shared;
    PipeInstance instance(shared.host, 1, 1, handle_);
    PipeEvent ended = PipeEvent::Of(Kind::ConnectEnded);
    ended.error = ERROR_NO_DATA;
    instance.Handle(ended);
    EXPECT_STREQ(PipeInstance::StateName(instance.Now()), "closing");
    EXPECT_EQ(shared.Requests(),
              (std::vector<HostRequest::Kind>{HostRequest::Kind::Connected, HostRequest::Kind::Retire}));
    const std::string log = ClosedLog();
    EXPECT_NE(log.find("PIPE01 closed before it was served"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot happen"), std::string::npos) << log;
}

} // namespace
