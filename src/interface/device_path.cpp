#include "device_path.h"

char DevicePath[DEVICE_PATH_SIZE];
bool PathStored;
