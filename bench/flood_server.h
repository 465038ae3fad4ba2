#pragma once
// A named-pipe server of the device's shape that fills port 2 as fast as it
// can: each client of PIPE02 gets a thread that writes numbered packets of
// one size to it until the client goes, one packet a WriteFile or many; the
// other pipes are held open, and what is written to them is read and
// dropped. The stream benchmark's source with no device in the way.
#include <windows.h>

#include <string>
#include <vector>

class FloodServer {
public:
    FloodServer() = default;
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;
    ~FloodServer() { Stop(); }

    // Serves \\.\pipe\<name>\PIPE00 to PIPE03 with packets of packet
    // bytes, perWrite of them a WriteFile.
    bool Start(const std::string &name, DWORD packet, DWORD perWrite = 1);
    // Ends the listeners; a client's writer ends as its client goes.
    void Stop();
    const std::string &Path() const { return path_; }

private:
    static DWORD WINAPI Listen(void *listener);
    std::string path_;
    std::vector<HANDLE> threads_;
    std::vector<void *> listeners_;
    volatile LONG stopping_ = 0;
};
