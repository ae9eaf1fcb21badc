// Any bytes as a .smt file, loaded the way the program loads one: whole
// records only, every field read inside its slot. What a loaded row gives
// when written again must be the same texts, cut to the slot less one.

#include "drive/smart_files.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

namespace drive = vantrel::drive;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The text a field holds once written and read again.
void expectKept(const std::string& loaded, const std::string& reloaded, std::size_t slot)
{
    check(loaded.size() <= slot);
    check(std::memchr(loaded.data(), 0, loaded.size()) == nullptr);
    check(reloaded == loaded.substr(0, slot - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const BYTE> file(data, size);
    const std::size_t records = drive::smtRecordCount(size);
    check(records * drive::kSmtRecordSize <= size && size - records * drive::kSmtRecordSize < drive::kSmtRecordSize);

    for (std::size_t i = 0; i < records; ++i) {
        const drive::AttributeCells cells = drive::decodeSmtRecord(drive::smtRecordAt(file, i));

        std::string written;
        drive::appendSmtRecord(written, cells);
        check(written.size() == drive::kSmtRecordSize);
        const std::span<const BYTE> rewritten(reinterpret_cast<const BYTE*>(written.data()), written.size());
        const drive::AttributeCells again = drive::decodeSmtRecord(drive::smtRecordAt(rewritten, 0));
        expectKept(cells.code, again.code, 10);
        expectKept(cells.name, again.name, 50);
        expectKept(cells.current, again.current, 5);
        expectKept(cells.threshold, again.threshold, 5);
        expectKept(cells.worst, again.worst, 5);
        expectKept(cells.status, again.status, 255);

        std::string line;
        drive::appendTextExportLine(line, cells);
        check(line.size() == cells.code.size() + cells.name.size() + cells.current.size() + cells.threshold.size() +
                                 cells.worst.size() + 8 + 2);
        check(line.compare(line.size() - 2, 2, "\r\n") == 0);
    }
    return 0;
}
