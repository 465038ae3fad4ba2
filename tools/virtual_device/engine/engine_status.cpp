// What the control pipe answers: status and flush.
#include "engine.h"

#include "pipe_instance.h"
#include "transfer_log.h"

std::string Engine::Status() const
{
    std::string text;
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        const size_t n = reads_[pipe].queue.Replies();
        size_t reads = reads_[pipe].queue.Offering() ? 1 : 0;
        for (uint64_t open : reads_[pipe].line) {
            const auto found = opens_.find(open);
            reads += found != opens_.end() && found->second->Now() == PipeInstance::State::InLine;
        }
        text += std::string(PipeName(pipe)) + ": " + std::to_string(n) + (n == 1 ? " reply" : " replies") +
                " queued (" + std::to_string(reads_[pipe].queue.Bytes()) + " bytes), " + std::to_string(reads) +
                (reads == 1 ? " read" : " reads") + " waiting\n";
        if (!reads_[pipe].account.Empty())
            text += reads_[pipe].account.Line(PipeName(pipe), reads_[pipe].queue.Bytes()) + "\n";
    }
    text += "delayed replies not yet due: " + std::to_string(scheduler_.Replies()) + "\n";
    text += "instances listening:";
    for (int pipe = 0; pipe < CONTROL_PIPE; ++pipe)
        text += std::string(pipe == 0 ? " " : ", ") + PipeName(pipe) + " " + std::to_string(listening_[pipe]);
    text += "\n";
    return text;
}

std::string Engine::Answer(const std::string &command)
{
    if (command == "status")
        return Status();
    if (command == "flush")
        return Flush();
    return "unknown command\n";
}

std::string Engine::Flush()
{
    const auto flush = [this](int pipe) {
        const size_t before = reads_[pipe].queue.Bytes(), replies = reads_[pipe].queue.Flush();
        reads_[pipe].account.Flushed(before - reads_[pipe].queue.Bytes());
        return replies;
    };
    const size_t pipe00 = flush(0), pipe02 = flush(2), delayed = scheduler_.DropReplies();
    const std::string what = "PIPE00 " + std::to_string(pipe00) + ", PIPE02 " + std::to_string(pipe02) + ", " +
                             std::to_string(delayed) + " delayed";
    LogEvent("flushed: " + what);
    return "flushed " + std::to_string(pipe00 + pipe02 + delayed) + " replies: " + what + "\n";
}
