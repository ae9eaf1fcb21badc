// The open/close and Check SMART steps of drive 0 through the form, timed.
#pragma once

#include "app/Unit1.h"
#include "bench_timing.h"

namespace vantrel::bench {

// Opening and closing drive 0 as the form does, without reading it.
inline double openDrive0()
{
    const auto start = Clock::now();
    CloseHandle(CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    return ms(Clock::now() - start);
}

// Check SMART on drive 0, as right after start-up: window thread to rows.
inline double checkSmart()
{
    const auto start = Clock::now();
    Form1->mnuFileCheckSmartClick(nullptr);
    return ms(Clock::now() - start);
}

}  // namespace vantrel::bench
