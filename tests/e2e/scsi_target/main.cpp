// vantrel-scsi-target: serves one target_core_user device from a scenario.
//
//   vantrel-scsi-target [--ata-forward NODE] [--ready FILE] SCENARIO /dev/uioN
//   vantrel-scsi-target --print-size SCENARIO
//
// Runs until SIGTERM or SIGINT; one line per command on stderr.

#include "ata_drive.h"
#include "ata_forward.h"
#include "disk.h"
#include "scenario.h"
#include "uio_ring.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vantrel::scsi_target;

int usage() {
    std::fprintf(stderr,
                 "usage: vantrel-scsi-target [--ata-forward NODE] [--ready FILE] SCENARIO /dev/uioN\n"
                 "       vantrel-scsi-target --print-size SCENARIO\n");
    return 2;
}

struct Options {
    std::string scenario;
    std::string uio;
    std::string ataForward;
    std::string ready;
    bool printSize = false;
};

bool parse(int argc, char** argv, Options& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--print-size") options.printSize = true;
        else if (arg == "--ata-forward" && i + 1 < argc) options.ataForward = argv[++i];
        else if (arg == "--ready" && i + 1 < argc) options.ready = argv[++i];
        else if (arg.starts_with("--")) return false;
        else positional.push_back(arg);
    }
    if (options.printSize) {
        if (positional.size() != 1) return false;
        options.scenario = positional[0];
        return true;
    }
    if (positional.size() != 2) return false;
    options.scenario = positional[0];
    options.uio = positional[1];
    return true;
}

void ignore(int) {}

// SIGTERM and SIGINT stay blocked but while the ring waits, so a stop
// request lands between commands, never inside one.
void blockStopSignals() {
    struct sigaction action {};
    action.sa_handler = ignore;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
}

int serve(const Options& options) {
    Scenario scenario = loadScenario(options.scenario);
    std::unique_ptr<AtaForwarder> forwarder;
    if (scenario.ataDrive) {
        if (!options.ataForward.empty()) throw std::runtime_error(options.scenario + " emulates its drive: no --ata-forward");
        forwarder = std::make_unique<EmulatedAtaDrive>(scenario);
    } else {
        if (!options.ataForward.empty()) scenario.ataForward = options.ataForward;
        if (!scenario.ataForward.empty()) forwarder = std::make_unique<SgIoForwarder>(scenario.ataForward);
    }
    Disk disk(std::move(scenario), forwarder.get());
    blockStopSignals();
    UioRing ring(options.uio);
    if (!options.ready.empty()) std::ofstream(options.ready) << "ready\n";
    do {
        ring.serve(disk, stderr);
    } while (ring.wait());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage();
    try {
        if (options.printSize) {
            const Scenario scenario = loadScenario(options.scenario);
            std::printf("%llu\n", static_cast<unsigned long long>(scenario.blocks * scenario.blockSize));
            return 0;
        }
        return serve(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel-scsi-target: %s\n", error.what());
        return 1;
    }
}
