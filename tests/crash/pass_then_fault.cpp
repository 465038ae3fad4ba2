// Prints GoogleTest's closing line, then faults: its ctest entry must fail,
// and fail at once. With --with-device it first plugs in the virtual device
// and faults without unplugging it, as a crashing end-to-end test would.
#include <cstdio>
#include <cstring>

#include "virtual_device.h"

namespace {

void Fault()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    VirtualDevice device;
    if (argc > 1 && std::strcmp(argv[1], "--with-device") == 0 && !device.Plug()) {
        // Without the device this run proves nothing: it ends as a pass,
        // which its expected-to-fail entry reports as a failure.
        std::printf("the virtual device did not plug in\n[  PASSED  ] 1 test.\n");
        return 0;
    }
    std::printf("[  PASSED  ] 1 test.\n");
    std::fflush(stdout);
    Fault();
    return 0;
}
