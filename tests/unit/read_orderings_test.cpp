// Every order in which the platform lets a read end, against the four read
// exports: what each answers, what the caller's buffer holds afterwards,
// the count the Ex reads report, the reason a -1 leaves, and whether the
// recovery request follows. A read of 16 bytes into a 64-byte buffer of 'c'
// (ReadPort2 and ReadPort2Ex stage 64).
#include <cstring>
#include <string>

#include "transfer_fixture.h"

namespace {

std::string C(size_t n) { return std::string(n, 'c'); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string D(size_t n) { return fake::Delivered(n); }

constexpr DWORD NONE = 0;
constexpr unsigned long UNSET = 0xDEADBEEF;

struct OrderingCase {
    const char *name;
    fake::Io read;
    int answer;          // the old exports answer alike
    std::string read1;   // the buffer after ReadPort1 and ReadPort1Ex: the read writes straight into it
    std::string read2;   // after ReadPort2 and ReadPort2Ex: only a successful read is copied
    DWORD reason;        // the last error a -1 leaves (NONE: the row answers 0)
    int answerEx;        // the Ex reads answer alike
    DWORD count;         // the Ex reads' count (ReadPort2Ex's at most 16); 0 when they answer -1
    DWORD timeout = 30;  // rows that time out wait this long
    std::string read2Ex = {}; // after ReadPort2Ex, where it differs from ReadPort2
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
    const OrderingCase &o = r.ordering;
    fake::Scripted().reads = {o.read};
    char buffer[64];
    std::memset(buffer, 'c', sizeof buffer);
    unsigned long count = UNSET;

    const int answer = CallPort(dll, r.port, buffer, 16, o.timeout, &count);
    const bool ex = IsEx(r.port);
    EXPECT_EQ(answer, ex ? o.answerEx : o.answer);
    std::string expected = IsStaged(r.port) ? o.read2 : o.read1;
    if (r.port == Port::Read2Ex && !o.read2Ex.empty())
        expected = o.read2Ex;
    EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
    EXPECT_EQ(fake::CallsTo("DeviceIoControl").size(), answer == 0 ? 0u : 1u)
        << "the recovery request follows a failed read, and only a failed one";
    if (ex) {
        EXPECT_EQ(count, o.answerEx == 0 ? o.count : 0u);
    } else {
        EXPECT_EQ(count, UNSET) << "the old reads have no count";
    }

    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    if (answer == 0) {
        EXPECT_TRUE(set.empty()) << "a success leaves the last error alone";
    } else {
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].error, o.reason);
        EXPECT_EQ(fake::ThreadLastError(), o.reason);
    }
}

const OrderingCase kOrderings[] = {
    {"CompletesAtOnceInFull", Completes(), 0, D(16) + C(48), D(16) + C(48), NONE, 0, 16},
    // Only a read that had to wait may come back short from the old reads;
    // the Ex reads count it as any other.
    {"CompletesAtOnceShort", Completes(8), -1, D(8) + C(56), C(64), ERROR_BAD_LENGTH, 0, 8, 30,
     D(8) + Zeros(8) + C(48)},
    {"EndsBeforeTheWait", Pends(0), 0, D(16) + C(48), D(16) + C(48), NONE, 0, 16},
    {"EndsShortBeforeTheWait", Pends(0, 8), 0, D(8) + C(56), D(8) + Zeros(8) + C(48), NONE, 0, 8},
    {"EndsDuringTheWait", EndsDuringTheWait(), 0, D(16) + C(48), D(16) + C(48), NONE, 0, 16},
    {"EndsShortDuringTheWait", EndsDuringTheWait(8), 0, D(8) + C(56), D(8) + Zeros(8) + C(48), NONE, 0, 8},
    // Ends by itself on the fake's own thread while the export waits, with a
    // time-out far beyond it so that a slow thread start cannot beat it.
    {"EndsByItselfDuringTheWait", Pends(5), 0, D(16) + C(48), D(16) + C(48), NONE, 0, 16, 5000},
    {"EndsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(), 0, D(16) + C(48), D(16) + C(48), NONE, 0, 16},
    {"EndsShortAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(8), 0, D(8) + C(56),
     D(8) + Zeros(8) + C(48), NONE, 0, 8},
    {"FailsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(0, ERROR_CRC), -1, C(64), C(64), ERROR_TIMEOUT,
     -1, 0},
    // The cancel was asked for, but the completion got there first.
    {"CompletesBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL), 0, D(16) + C(48), D(16) + C(48), NONE,
     0, 16},
    {"CompletesLateBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL, 40), 0, D(16) + C(48),
     D(16) + C(48), NONE, 0, 16},
    {"CompletesShortBeforeTheCancelTakesEffect", EndsWhenCancelled(0, 8), 0, D(8) + C(56), D(8) + Zeros(8) + C(48),
     NONE, 0, 8},
    {"CancelledAtOnce", EndsWhenCancelled(ERROR_OPERATION_ABORTED), -1, C(64), C(64), ERROR_TIMEOUT, -1, 0},
    {"CancelledLateWithPartOfTheData", EndsWhenCancelled(ERROR_OPERATION_ABORTED, 8, 40), -1, D(8) + C(56), C(64),
     ERROR_TIMEOUT, -1, 0},
    {"FailsAtOnce", Fails(ERROR_GEN_FAILURE), -1, C(64), C(64), ERROR_GEN_FAILURE, -1, 0},
    {"FailsDuringTheWait", EndsDuringTheWait(8, ERROR_CRC), -1, D(8) + C(56), C(64), ERROR_CRC, -1, 0},
};

std::vector<OrderingRun> Runs()
{
    std::vector<OrderingRun> runs;
    for (const OrderingCase &o : kOrderings)
        for (Port p : {Port::Read1, Port::Read2, Port::Read1Ex, Port::Read2Ex})
            runs.push_back({o, p});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Orderings, ReadOrderingTest, ::testing::ValuesIn(Runs()),
    [](const ::testing::TestParamInfo<OrderingRun> &info) {
        return std::string(PortName(info.param.port)) + info.param.ordering.name;
    });

} // namespace
