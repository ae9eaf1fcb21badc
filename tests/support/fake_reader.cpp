// A stand-in for the privileged drive reader: serves a simulated bus over the
// reader protocol on its standard input and output.
//   fake_reader <bus-dir>                 serves until its input closes
//   fake_reader <bus-dir> --hang          reads requests and never answers
//   fake_reader <bus-dir> --refuse        exits at once, as a refused pkexec does

#include "reader/server.h"
#include "platform/sim/sim_bus.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace vantrel;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "--refuse")
        return 126;
    if (mode == "--hang") {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        return 0;
    }
    std::string error;
    auto bus = sim::SimBus::load(argv[1], error);
    if (!bus) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const platform::BusOpener opener = bus->opener();
    const auto end = reader::serve(STDIN_FILENO, STDOUT_FILENO, [&] {
        return opener({"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       OPEN_EXISTING});
    });
    return end == reader::ServeEnd::InputClosed ? 0 : 1;
}
