// vantrel-report: the drives' health without a window, for scripts and for
// Prometheus' node exporter. Reads the drives directly; never asks for
// privilege, and keeps of root's only what the drives present need.

#include "platform/drive_bus.h"
#include "report/drive_report.h"
#include "report/report_command.h"

#include <iostream>

int main(int argc, char** argv)
{
    vantrel::platform::installBusOpener(vantrel::platform::directBusOpener());
    // Before any drive is read or file written: a fault further on then
    // cannot use what reading the drives does not need.
    if (const std::string error = vantrel::platform::keepOnlyDriveCapabilities(); !error.empty()) {
        std::cerr << "vantrel-report: cannot drop the capabilities it does not need (" << error
                  << "); nothing was written\n";
        return vantrel::report::kExitNothingWritten;
    }
    return vantrel::report::runReport(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
