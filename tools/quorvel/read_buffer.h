#pragma once
// The buffer a read of LENGTH bytes fills, reserved before the device is
// touched so that a length this process cannot hold is told at once.
// VirtualAlloc hands out zeroed pages that take no memory until written,
// so a large read costs what the driver delivers, not what was asked.
#include <string>

class ReadBuffer {
public:
    explicit ReadBuffer(unsigned long length);
    ~ReadBuffer();
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;

    // Empty when the buffer is there, otherwise the one line saying why not.
    const std::string &Error() const { return error_; }
    unsigned char *Data() { return data_; }

private:
    unsigned char *data_ = nullptr;
    std::string error_;
};
