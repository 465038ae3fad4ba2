#pragma once
// The two ports of Quorvel.DLL by number, as the command line names them.
#include <string>

#include "quorvel.h"

// 0 or -1, as WritePort1Ex or WritePort2Ex answers; *sent: the bytes the
// driver took.
int WritePort(int port, const void *data, unsigned long length, unsigned long timeout, unsigned long *sent);
// 0 or -1, as ReadPort1Ex or ReadPort2Ex answers; *received: the bytes that came.
int ReadPort(int port, void *buffer, unsigned long length, unsigned long timeout, unsigned long *received);
// "ReadPort1Ex answered -1: error N: text", for the call that just failed.
std::string ReadFailure(int port);
std::string WriteFailure(int port);
// Calls USBInit; on -1 prints why the command stops there and answers false.
bool FindDeviceOrSay();

// --device's default: the device USBInit finds, reached through the
// per-call exports.
constexpr long USBINIT_DEVICE = -1;
// Where the transfers go from here on: with USBINIT_DEVICE, FindDeviceOrSay;
// else a session on that number of the DLL's list (OpenSession). On -1
// prints why the command stops there and answers false.
bool UseDeviceOrSay(long device);
// A session on the device USBInit stored, for loop --session's second run.
bool UseStoredSessionOrSay();
// From here on the session's reads on port are handed over by a session
// stream of depth reads of length bytes; on -1 prints why and answers false.
bool StreamReadsOrSay(int port, unsigned long length, unsigned long depth);
// Stops that stream: the port's reads are the session's own again.
void EndStreamReads();
// The session the transfers go to; null when they go through the per-call
// exports.
QuorvelSession CurrentSession();
// Ends the session the transfers went to, if any: they go through the
// per-call exports again.
void EndSession();
// Reads with a short time-out until a read answers -1, so that a reply that
// came after its read had timed out is not taken for the next one's.
void DrainPort(int port, unsigned long length);
