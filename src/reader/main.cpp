// vantrel-drive-reader: reads the health data of the drives for a program
// that runs without privilege. Started through pkexec, it speaks the reader
// protocol on its standard input and output, finds the drives itself, carries
// out only the requests the program sends, and ends when its input closes.
// `--read` reads; `--self-test <position> <device number> <serial in hex>`
// may also start or abort a self-test on that drive, once it finds that very
// drive there. pkexec picks the polkit action by the first argument.

#include "platform/linux/drive_discovery.h"
#include "platform/linux/drive_opening.h"
#include "reader/confine.h"
#include "platform/linux/kept_bus.h"
#include "reader/privileges.h"
#include "reader/server.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    // Nothing from the caller counts but the frames and the role.
    ::clearenv();
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    const auto role = vantrel::reader::roleFromArguments(arguments);
    if (!role) {
        std::fprintf(stderr, "vantrel-drive-reader: start it with --read or --self-test <position 0-31> "
                             "<device number> <serial in hex>; "
                             "not starting\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::string fault = vantrel::reader::readerChannelFault(STDIN_FILENO, STDOUT_FILENO); !fault.empty()) {
        std::fprintf(stderr, "vantrel-drive-reader: %s; not starting\n", fault.c_str());
        return 1;
    }
    // The drive nodes belong to root, so root's ownership opens them; of the
    // capabilities only those the drives' commands need stay.
    const bool nvme = !vantrel::linuxdev::findNvmeControllers().empty();
    if (!vantrel::reader::keepOnly(vantrel::reader::keptCapabilities(nvme)) || !vantrel::reader::confineReader())
        ::_exit(1);  // perhaps half confined: no exit handlers either
    vantrel::linuxdev::KeptBus bus([] { return vantrel::linuxdev::openAtaBus(); }, "/sys/kernel/uevent_seqnum");
    const auto end = vantrel::reader::serve(STDIN_FILENO, STDOUT_FILENO, [&] { return bus.open(); },
                                            vantrel::reader::kFrameTimeoutMs, *role);
    // Straight out: the filter allows no more than serving needs, and
    // LeakSanitizer's check at exit (in the sanitizer build) needs far more.
    std::fflush(stderr);
    ::_exit(end == vantrel::reader::ServeEnd::InputClosed ? 0 : 1);
}
