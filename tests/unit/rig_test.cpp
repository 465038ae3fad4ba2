// The fake platform's own checks: each misuse it is meant to flag, made on
// purpose through the fakes the DLL's imports are pointed at, must show in
// Misuse(). The DLL makes none of them, so without these rows a check that
// stopped working would go unnoticed.
#include <windows.h>
#include <setupapi.h>

#include <functional>
#include <string>

#include "library.h"

namespace {

// Looks a fake up by its import's name and casts it to the type the caller gives. Callers write
// decltype(&CreateFileA) and the like, which takes the signature and calling convention without
// calling the real function. at() throws on a name that has no fake, so a misspelling ends the
// test.
template <typename F>
F Fake(const char *name)
{
    return reinterpret_cast<F>(fake::Replacements().at(name));
}

// Opened for overlapped I/O, so the misuses built on it must pass a record unless its absence is
// the point.
HANDLE OpenFile()
{
    return Fake<decltype(&CreateFileA)>("CreateFileA")("file", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                                       nullptr);
}

// Takes the record by value and gives the copy a fresh event, so that the field the caller spoiled
// is the only thing wrong with the read.
void ReadWith(OVERLAPPED overlapped)
{
    char buffer[8];
    overlapped.hEvent = Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr);
    Fake<decltype(&ReadFile)>("ReadFile")(OpenFile(), buffer, sizeof buffer, nullptr, &overlapped);
}

void OffsetRecord()
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = 1;
    ReadWith(overlapped);
}

void StaleRecord()
{
    OVERLAPPED overlapped = {};
    // The system keeps an operation's status in Internal, so a value there before the call means
    // that the record was not cleared after earlier use.
    overlapped.Internal = 0x103;
    ReadWith(overlapped);
}

void CountlessWrite()
{
    // Both the count and the record are null, though WriteFile lets the count be null only when
    // there is a record. The handle is an overlapped one, so a second misuse may be flagged too;
    // the test only looks for its own message among them.
    Fake<decltype(&WriteFile)>("WriteFile")(OpenFile(), "x", 1, nullptr, nullptr);
}

void Overrun()
{
    const HANDLE heap = Fake<decltype(&GetProcessHeap)>("GetProcessHeap")();
    char *block = static_cast<char *>(Fake<decltype(&HeapAlloc)>("HeapAlloc")(heap, 0, 8));
    // The first byte after the block's eight. The store itself goes through no fake, so it can be
    // noticed only later, and the free that follows gives the occasion.
    block[8] = 'x';
    Fake<decltype(&HeapFree)>("HeapFree")(heap, 0, block);
}

HDEVINFO ListOne(SP_DEVICE_INTERFACE_DATA *iface)
{
    fake::Interface i;
    i.path = "\\\\?\\device";
    fake::Scripted().interfaces = {i};
    const HDEVINFO set = Fake<decltype(&SetupDiGetClassDevsA)>("SetupDiGetClassDevsA")(nullptr, nullptr, nullptr, 0);
    // SetupAPI requires the size to be filled in before the record is passed; without it this
    // helper would add a misuse of its own.
    iface->cbSize = fake::INTERFACE_DATA_CB;
    Fake<decltype(&SetupDiEnumDeviceInterfaces)>("SetupDiEnumDeviceInterfaces")(set, nullptr, nullptr, 0, iface);
    return set;
}

void ShortDetailRecord()
{
    SP_DEVICE_INTERFACE_DATA iface;
    const HDEVINFO set = ListOne(&iface);
    const HANDLE heap = Fake<decltype(&GetProcessHeap)>("GetProcessHeap")();
    // Four bytes hold cbSize and nothing of the path that follows it, so the record is shorter
    // than its fixed part.
    auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(Fake<decltype(&HeapAlloc)>("HeapAlloc")(heap, 0, 4));
    DWORD required = 0;
    Fake<decltype(&SetupDiGetDeviceInterfaceDetailA)>("SetupDiGetDeviceInterfaceDetailA")(set, &iface, detail, 4,
                                                                                       &required, nullptr);
}

void EnumerationPastTheEnd()
{
    SP_DEVICE_INTERFACE_DATA iface;
    const HDEVINFO set = ListOne(&iface);
    auto enumerate = Fake<decltype(&SetupDiEnumDeviceInterfaces)>("SetupDiEnumDeviceInterfaces");
    // ListOne() has fetched index 0, the only entry. Index 1 is the proper way to learn that the
    // list has ended; asking for index 2 after that answer is the misuse.
    enumerate(set, nullptr, nullptr, 1, &iface);
    enumerate(set, nullptr, nullptr, 2, &iface);
}

// The counterpart of OpenFile(): without FILE_FLAG_OVERLAPPED, a transfer on this handle blocks
// until it is done, even when it is given a record.
HANDLE OpenSynchronous()
{
    return Fake<decltype(&CreateFileA)>("CreateFileA")("file", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The event, the record and the count are all in order, which leaves the kind of handle as the
// only fault.
void OverlappedWriteOnASynchronousHandle()
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    Fake<decltype(&WriteFile)>("WriteFile")(OpenSynchronous(), "x", 1, &written, &overlapped);
}

// The reverse case: the count is supplied, so this is not the fault of CountlessWrite(), only a
// missing record.
void SynchronousWriteOnAnOverlappedHandle()
{
    DWORD written = 0;
    Fake<decltype(&WriteFile)>("WriteFile")(OpenFile(), "x", 1, &written, nullptr);
}

void ReadWithARecordOnASynchronousHandle()
{
    char buffer[8];
    OVERLAPPED overlapped = {};
    overlapped.hEvent = Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr);
    Fake<decltype(&ReadFile)>("ReadFile")(OpenSynchronous(), buffer, sizeof buffer, nullptr, &overlapped);
}

void RequestWithoutARecordOnAnOverlappedHandle()
{
    DWORD returned = 0;
    Fake<decltype(&DeviceIoControl)>("DeviceIoControl")(OpenFile(), 0x220008, nullptr, 0, nullptr, 0, &returned,
                                                        nullptr);
}

void StaleWriteRecord()
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr);
    // InternalHigh holds the bytes transferred. StaleRecord() spoils Internal on a read; this
    // spoils the other field on a write, so both fields and both calls are covered.
    overlapped.InternalHigh = 5;
    Fake<decltype(&WriteFile)>("WriteFile")(OpenFile(), "x", 1, nullptr, &overlapped);
}

// A pending write whose event is closed before it ends: the platform would
// signal a handle that may by then be another object's.
void WriteEndsAfterItsEventIsClosed()
{
    fake::Io pends;
    pends.mode = fake::Io::Mode::Pends;
    fake::Scripted().writes = {pends};
    const HANDLE file = OpenFile();
    OVERLAPPED overlapped = {};
    overlapped.hEvent = Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr);
    Fake<decltype(&WriteFile)>("WriteFile")(file, "x", 1, nullptr, &overlapped);
    // Closed while the write is still pending. The cancel below is what ends the write, and by
    // then its event is gone; closing after the result was fetched would be the proper order.
    Fake<decltype(&CloseHandle)>("CloseHandle")(overlapped.hEvent);
    Fake<decltype(&CancelIo)>("CancelIo")(file);
    DWORD count = 0;
    // Waits for the cancelled write to end, so that the record on this stack is no longer in use
    // when the function returns.
    Fake<decltype(&GetOverlappedResult)>("GetOverlappedResult")(file, &overlapped, &count, TRUE);
}

void DoubleClose()
{
    const HANDLE file = OpenFile();
    Fake<decltype(&CloseHandle)>("CloseHandle")(file);
    Fake<decltype(&CloseHandle)>("CloseHandle")(file);
}

// A read that pends until cancelled, on a fresh file, with or without an
// event of its own; nothing cancels it.
HANDLE ReadNothingEnds(OVERLAPPED *overlapped, bool withEvent)
{
    fake::Io pends;
    pends.mode = fake::Io::Mode::Pends;
    fake::Scripted().reads = {pends};
    // Static, like the callers' records, because the read is still pending when these functions
    // return and both must outlive it.
    static char buffer[8];
    overlapped->hEvent = withEvent ? Fake<decltype(&CreateEventA)>("CreateEventA")(nullptr, TRUE, FALSE, nullptr)
                                   : nullptr;
    const HANDLE file = OpenFile();
    Fake<decltype(&ReadFile)>("ReadFile")(file, buffer, sizeof buffer, nullptr, overlapped);
    return file;
}

void ResultAwaitedOfAReadNothingEnds()
{
    static OVERLAPPED overlapped;
    // A static record keeps its contents between runs, and leftovers would be flagged as a stale
    // record.
    overlapped = {};
    const HANDLE file = ReadNothingEnds(&overlapped, true);
    DWORD count = 0;
    Fake<decltype(&GetOverlappedResult)>("GetOverlappedResult")(file, &overlapped, &count, TRUE);
}

void EventAwaitedOfAReadNothingEnds()
{
    static OVERLAPPED overlapped;
    overlapped = {};
    ReadNothingEnds(&overlapped, true);
    Fake<decltype(&WaitForSingleObject)>("WaitForSingleObject")(overlapped.hEvent, INFINITE);
}

// With no event in the record, the system signals the file handle when the transfer ends, so the
// file is what gets waited on here.
void FileAwaitedOfAReadNothingEnds()
{
    static OVERLAPPED overlapped;
    overlapped = {};
    const HANDLE file = ReadNothingEnds(&overlapped, false);
    Fake<decltype(&WaitForSingleObject)>("WaitForSingleObject")(file, INFINITE);
}

// A named misuse with the words that identify its message. The text must be specific enough not to
// match another check's message, since one misuse may set off several.
struct MisuseCase {
    const char *name;
    std::function<void()> misuse;
    std::string flagged; // part of the message the fake must give
};

void PrintTo(const MisuseCase &c, std::ostream *os) { *os << c.name; }

class RigMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(RigMisuseTest, IsFlagged)
{
    // Clears what earlier tests left, so that a match can come only from this row. The reset at
    // the end drops the deliberate misuse before another test looks at the list.
    fake::Reset();
    GetParam().misuse();
    EXPECT_THAT(fake::Misuse(), ::testing::Contains(::testing::HasSubstr(GetParam().flagged)));
    fake::Reset();
}

INSTANTIATE_TEST_SUITE_P(Checks, RigMisuseTest,
    ::testing::Values(
        MisuseCase{"RecordWithAnOffset", OffsetRecord, "whose offset is not 0"},
        MisuseCase{"RecordLeftFromAnEarlierOperation", StaleRecord, "left from an earlier operation"},
        MisuseCase{"SynchronousWriteWithoutACount", CountlessWrite, "without a byte count"},
        MisuseCase{"WritePastAHeapBlock", Overrun, "written past its end"},
        MisuseCase{"DetailRecordSmallerThanItsFixedPart", ShortDetailRecord, "smaller than its fixed part"},
        MisuseCase{"EnumerationAfterTheEnd", EnumerationPastTheEnd, "after the list ended"},
        MisuseCase{"CloseOfAClosedHandle", DoubleClose, "not open"},
        MisuseCase{"OverlappedWriteOnASynchronousHandle", OverlappedWriteOnASynchronousHandle,
                   "WriteFile with a transfer record on a handle opened for synchronous I/O"},
        MisuseCase{"SynchronousWriteOnAnOverlappedHandle", SynchronousWriteOnAnOverlappedHandle,
                   "WriteFile without a transfer record on a handle opened for overlapped I/O"},
        MisuseCase{"ReadWithARecordOnASynchronousHandle", ReadWithARecordOnASynchronousHandle,
                   "ReadFile with a transfer record on a handle opened for synchronous I/O"},
        MisuseCase{"RequestWithoutARecordOnAnOverlappedHandle", RequestWithoutARecordOnAnOverlappedHandle,
                   "DeviceIoControl without a transfer record on a handle opened for overlapped I/O"},
        MisuseCase{"WriteRecordLeftFromAnEarlierOperation", StaleWriteRecord,
                   "WriteFile with a transfer record left from an earlier operation"},
        MisuseCase{"WriteEndsAfterItsEventIsClosed", WriteEndsAfterItsEventIsClosed,
                   "write ended after its event was closed"},
        // Waits that the platform would never end: each must come back, and
        // be named, instead of holding the test until its entry times out.
        MisuseCase{"ResultAwaitedOfAReadNothingEnds", ResultAwaitedOfAReadNothingEnds,
                   "GetOverlappedResult(..., TRUE) would wait for good, on a read that nothing ends"},
        MisuseCase{"EventAwaitedOfAReadNothingEnds", EventAwaitedOfAReadNothingEnds,
                   "WaitForSingleObject(event, INFINITE) would wait for good"},
        MisuseCase{"FileAwaitedOfAReadNothingEnds", FileAwaitedOfAReadNothingEnds,
                   "WaitForSingleObject(file, INFINITE) would wait for good"}),
    [](const ::testing::TestParamInfo<MisuseCase> &info) { return std::string(info.param.name); });

TEST(RigLastError, ACallThatSucceedsLeavesTheSentinel)
{
    fake::Reset();
    const HANDLE file = OpenFile();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Asked before the close, so the answer is what CreateFileA left. SuccessTest in
    // reasons_test.cpp relies on this behaviour.
    EXPECT_EQ(Fake<decltype(&GetLastError)>("GetLastError")(), fake::LAST_ERROR_SENTINEL);
    Fake<decltype(&CloseHandle)>("CloseHandle")(file);
    ExpectNothingLeft();
}

} // namespace
