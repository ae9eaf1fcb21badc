// vantrel-report: the drives' health without a window, for scripts and for
// Prometheus' node exporter. Reads the drives directly; never asks for
// privilege.

#include "platform/drive_bus.h"
#include "report/report_command.h"

#include <iostream>

int main(int argc, char** argv)
{
    vantrel::platform::installBusOpener(vantrel::platform::directBusOpener());
    return vantrel::report::runReport(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
