#pragma once
// The two ports of Quorvel.DLL by number, as the command line names them.

// 0 or -1, as WritePort1 or WritePort2 answers.
int WritePort(int port, const void *data, unsigned long length);
// 0 or -1, as ReadPort1 or ReadPort2 answers.
int ReadPort(int port, void *buffer, unsigned long length, unsigned long timeout);
// Calls USBInit; on -1 prints why the command stops there and answers false.
bool FindDeviceOrSay();
// Reads with a short time-out until a read answers -1, so that a reply that
// came after its read had timed out is not taken for the next one's.
void DrainPort(int port, unsigned long length);
