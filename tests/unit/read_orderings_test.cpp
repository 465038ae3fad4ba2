// Every order in which the platform lets a read end, against both read
// exports: what each answers, what the caller's buffer holds afterwards, and
// whether the recovery request follows. A read of 16 bytes into a 64-byte
// buffer of 'c' (ReadPort2 stages 64).
#include <cstring>
#include <string>

#include "transfer_fixture.h"

namespace {

std::string C(size_t n) { return std::string(n, 'c'); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string D(size_t n) { return fake::Delivered(n); }

struct OrderingCase {
    const char *name;
    fake::Io read;
    int answer;          // both exports answer alike
    std::string read1;   // the buffer after ReadPort1: the read writes straight into it
    std::string read2;   // after ReadPort2: only a successful read is copied
    DWORD timeout = 30;  // rows that time out wait this long
};

struct OrderingRun {
    OrderingCase ordering;
    Port port;
};

void PrintTo(const OrderingRun &r, std::ostream *os) { *os << PortName(r.port) << " " << r.ordering.name; }

class ReadOrderingTest : public TransferTest, public ::testing::WithParamInterface<OrderingRun> {};

TEST_P(ReadOrderingTest, AnswersAndHandsBackWhatItsRowSays)
{
    const OrderingRun &r = GetParam();
    fake::Scripted().reads = {r.ordering.read};
    char buffer[64];
    std::memset(buffer, 'c', sizeof buffer);

    EXPECT_EQ(CallPort(dll, r.port, buffer, 16, r.ordering.timeout), r.ordering.answer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), r.port == Port::Read1 ? r.ordering.read1 : r.ordering.read2);
    EXPECT_EQ(fake::CallsTo("DeviceIoControl").size(), r.ordering.answer == 0 ? 0u : 1u)
        << "the recovery request follows a failed read, and only a failed one";
}

const OrderingCase kOrderings[] = {
    {"CompletesAtOnceInFull", Completes(), 0, D(16) + C(48), D(16) + C(48)},
    // Only a read that had to wait may come back short.
    {"CompletesAtOnceShort", Completes(8), -1, D(8) + C(56), C(64)},
    {"EndsBeforeTheWait", Pends(0), 0, D(16) + C(48), D(16) + C(48)},
    {"EndsShortBeforeTheWait", Pends(0, 8), 0, D(8) + C(56), D(8) + Zeros(8) + C(48)},
    {"EndsDuringTheWait", EndsDuringTheWait(), 0, D(16) + C(48), D(16) + C(48)},
    {"EndsShortDuringTheWait", EndsDuringTheWait(8), 0, D(8) + C(56), D(8) + Zeros(8) + C(48)},
    // Ends by itself on the fake's own thread while the export waits, with a
    // time-out far beyond it so that a slow thread start cannot beat it.
    {"EndsByItselfDuringTheWait", Pends(5), 0, D(16) + C(48), D(16) + C(48), 5000},
    {"EndsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(), 0, D(16) + C(48), D(16) + C(48)},
    {"EndsShortAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(8), 0, D(8) + C(56),
     D(8) + Zeros(8) + C(48)},
    {"FailsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(0, ERROR_CRC), -1, C(64), C(64)},
    // The cancel was asked for, but the completion got there first.
    {"CompletesBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL), 0, D(16) + C(48), D(16) + C(48)},
    {"CompletesLateBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL, 40), 0, D(16) + C(48),
     D(16) + C(48)},
    {"CancelledAtOnce", EndsWhenCancelled(ERROR_OPERATION_ABORTED), -1, C(64), C(64)},
    {"CancelledLateWithPartOfTheData", EndsWhenCancelled(ERROR_OPERATION_ABORTED, 8, 40), -1, D(8) + C(56), C(64)},
    {"FailsAtOnce", Fails(ERROR_GEN_FAILURE), -1, C(64), C(64)},
    {"FailsDuringTheWait", EndsDuringTheWait(8, ERROR_CRC), -1, D(8) + C(56), C(64)},
};

std::vector<OrderingRun> Runs()
{
    std::vector<OrderingRun> runs;
    for (const OrderingCase &o : kOrderings)
        for (Port p : {Port::Read1, Port::Read2})
            runs.push_back({o, p});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Orderings, ReadOrderingTest, ::testing::ValuesIn(Runs()),
    [](const ::testing::TestParamInfo<OrderingRun> &info) {
        return std::string(PortName(info.param.port)) + info.param.ordering.name;
    });

} // namespace
