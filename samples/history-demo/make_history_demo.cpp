// Writes the demo history store:
//   make_history_demo STORE [BUS]    (BUS: samples/worn-disk)
// then, with STORE's published copy (STORE.sqlite3 -> STORE.public.sqlite3):
//   VANTREL_HISTORY=COPY VANTREL_SIM_BUS=samples/worn-disk scripts/run

#include "history_demo.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s STORE [BUS]\n", argv[0]);
        return 2;
    }
    const std::string bus = argc == 3 ? argv[2] : VANTREL_SAMPLES_DIR "/worn-disk";
    std::string error;
    if (!vantrel::demo::writeHistoryDemo(bus, argv[1], error)) {
        std::fprintf(stderr, "make_history_demo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
