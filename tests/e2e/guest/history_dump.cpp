// What the history store says an NVMe field was at each stored run, as
// "time<TAB>value" lines ("-" before its first value), for the e2e guest's
// comparison with nvme smart-log taken at the same moments.
//   history_dump <store> <serial> <field code>

#include "history/reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_dump <store> <serial> <field code>\n");
        return 2;
    }
    using namespace vantrel;
    std::string error;
    const auto reader = history::Reader::open(argv[1], error);
    const auto runs = reader ? reader->runTimes(0, error) : std::nullopt;
    const auto series = runs ? reader->nvmeSeries(argv[2], std::atoi(argv[3]), error) : std::nullopt;
    if (!series) {
        std::fprintf(stderr, "history_dump: %s\n", error.c_str());
        return 1;
    }
    std::size_t next = 0;
    std::string value = "-";
    for (const std::int64_t time : *runs) {
        while (next < series->points.size() && series->points[next].time <= time)
            value = drive::decimalText(series->points[next++].value);
        std::printf("%lld\t%s\n", static_cast<long long>(time), value.c_str());
    }
    return 0;
}
