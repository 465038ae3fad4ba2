// The C++ application of the README's CMake example, built by the package
// test with MinGW. In a prefix without the device, USBInit answers -1.
#include <iostream>

#include "quorvel.h"

int main()
{
    const int answer = USBInit();
    std::cout << "USBInit answered " << answer << std::endl;
    return answer == -1 ? 0 : 1;
}
