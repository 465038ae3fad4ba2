#pragma once

// Points this process's Unix descriptor 2 at /dev/null, when it runs under
// Wine on Linux. Wine starts every process with its starter's descriptor 2
// as it stands, whatever standard handles CreateProcess was given: a device
// left running by `start` would hold `start 2>&1 | cat`'s pipe open, and
// cat would wait until the device ends. The device's own messages go
// through its Windows handles and are not affected; only Wine's own
// diagnostics, which a device in the background has nowhere to show, are
// dropped. False where it did nothing (not Wine, not Linux, or the calls
// failed).
bool ReleaseStartersUnixStderr();
