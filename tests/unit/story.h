#pragma once
// The fake's call log told as short lines, with handles named by what they
// are ("pipe", "device", "event"), so that a test can state a whole call
// sequence as the driver and the platform see it.
#include <string>
#include <vector>

std::vector<std::string> Story();
