#pragma once
// Lists of device interfaces for the fake set-up service, by kind, and every
// ordering of them that discovery must get right: the DLL's device list and
// quorvel list are both held to USBInit's choice over the same orderings.
#include <string>
#include <vector>

// The path of the n-th interface of a list.
std::string InterfacePath(int n);
// Lists the interfaces kinds names, one a character: O opens, U is listed
// but refuses the open, E fails to enumerate, D enumerates but its detail
// call fails.
void ScriptInterfaces(const std::string &kinds);
// Every ordering of up to four interfaces of the four kinds (341 lists),
// and runs of enumeration failures around the 64 at which a scan gives up.
std::vector<std::string> InterfaceOrderings();
// The path USBInit took in the calls recorded so far: that of its one open
// that succeeded; empty when none did.
std::string OpenedPath();
