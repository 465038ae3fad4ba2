#pragma once
// The blocks replies are queued as: a script's own replies made once, and
// padded to whole packets where the pipe sends only those.
#include <string>
#include <vector>

#include "read_queue.h"
#include "script.h"

// A read pipe's packet size: the script's, or 64 bytes.
unsigned PacketSize(const Script &script, int pipe);
// PIPE02's replies come in whole packets, padded with zeros.
Block PaddedReply(const Script &script, int pipe, std::string bytes);
// The script's replies, moved out of its rules and padded: per rule and
// step, its reply (none for a step that is not a reply).
std::vector<std::vector<Block>> TakeReplies(Script &script);
