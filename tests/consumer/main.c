/* Calls the library found through find_package(Quorvel). In a prefix
   without the device, USBInit answers -1. */
#include <stdio.h>

#include "quorvel.h"

int main(void)
{
    const int answer = USBInit();
    printf("USBInit answered %d\n", answer);
    return answer == -1 ? 0 : 1;
}
