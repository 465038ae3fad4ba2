#pragma once

// Warns on standard error when Wine's services will keep this command's
// standard error open after it ends, so that a reader of it (`start 2>&1 |
// cut ...`, `out=$(start 2>&1)`) waits until those services end, which is
// as long as the device runs. Under Wine the first program a prefix's
// server runs starts services.exe, winedevice.exe and the rest, and they
// keep that program's Unix descriptor 2; nothing this program does after
// it was loaded lets go of their copy. So it can only say so, and name the
// way out: the services started first, with their output elsewhere.
// Silent when standard error is no pipe, or when the services were already
// running before this process began.
void WarnIfServicesHoldOutput();
