// The C++ application of the README's CMake example, built by the package
// test with MinGW. In a prefix without the device, USBInit answers -1, and
// so does ReadPort1Ex (of 1.2), which the package's import library must
// resolve as well; anything else is printed after the line.
#include <iostream>

#include "quorvel.h"

int main()
{
    const int answer = USBInit();
    std::cout << "USBInit answered " << answer << std::endl;
    unsigned long received = 1;
    char buffer[4];
    const int read = ReadPort1Ex(buffer, sizeof buffer, 0, &received);
    if (read != -1 || received != 0)
        std::cout << "ReadPort1Ex answered " << read << " with " << received << " bytes" << std::endl;
    return answer == -1 && read == -1 ? 0 : 1;
}
