#pragma once
// Owns an open drive command channel for one command; closes it on leaving.

#include "platform/win32.h"

class ChannelHandle {
public:
    explicit ChannelHandle(HANDLE channel) : channel_(channel) {}
    ~ChannelHandle() { close(); }
    ChannelHandle(const ChannelHandle&) = delete;
    ChannelHandle& operator=(const ChannelHandle&) = delete;

    HANDLE get() const { return channel_; }
    explicit operator bool() const { return channel_ != nullptr; }
    void close()
    {
        if (channel_)
            CloseHandle(channel_);
        channel_ = nullptr;
    }

private:
    HANDLE channel_;
};
