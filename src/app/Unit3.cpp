/*
 * Fills the window's table with one row per drive root while the system calls run on a worker
 * thread. The constructor copies the root list and a weak ticket, Execute walks the list and
 * examines each root, and three synchronized methods open the table, add a row and close the scan.
 * Form1 is touched only in the constructor and in those three methods. Each of the three checks
 * the ticket first, so a scan whose ticket has expired changes nothing in the window.
 */
#include "app/Unit3.h"

#include "app/Unit1.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// The order must match the caption and the eight sub-items that addVolumeRow writes, or texts land
// under the wrong heading.
constexpr std::array<ColumnSpec, 9> kVolumeColumns{{
    {"Drive", 60},
    {"Type", 90},
    {"Volume Name", 90},
    {"Serial Number", 100},
    {"File System", 80},
    {"Total Space (MB)", 100},
    {"Free Space (MB)", 100},
    {"Free Space %", 80},
    {"Compressed", 70},
}};

constexpr int kNameBufferSize = 255;

std::string decimal(ULONGLONG value)
{
    // The largest 64-bit value has 20 digits, so it fits with its terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

DriveKind driveKind(UINT driveType)
{
    switch (driveType) {
    case DRIVE_UNKNOWN:
        return {"Unknown", 6};
    case DRIVE_NO_ROOT_DIR:
        return {"Not Mounted", 6};
    case DRIVE_REMOVABLE:
        return {"Removable", 5};
    case DRIVE_FIXED:
        return {"Fixed", 6};
    case DRIVE_REMOTE:
        return {"Remote", 8};
    case DRIVE_CDROM:
        return {"CD ROM", 7};
    case DRIVE_RAMDISK:
        return {"RAM Disk", 9};
    default:
        return {"Unknown", 6};
    }
}

SpaceTexts spaceTexts(ULONGLONG totalBytes, ULONGLONG totalFreeBytes)
{
    // Whole megabytes, truncated, in 64 bits: volumes of 2 TiB and more keep
    // their true figures. The percentage comes from the megabyte figures.
    const ULONGLONG totalMegabytes = totalBytes / 1024 / 1024;
    const ULONGLONG freeMegabytes = totalFreeBytes / 1024 / 1024;
    // Multiplying before dividing keeps the fraction: 255 MB free of 1000 gives 25500 / 1000 = 25.
    // A volume below one megabyte has a total of 0 and takes the 0 branch instead of dividing by
    // it.
    const ULONGLONG percent = totalMegabytes == 0 ? 0 : freeMegabytes * 100 / totalMegabytes;
    return {decimal(totalMegabytes), decimal(freeMegabytes), decimal(percent) + "%"};
}

// The calls fail independently, and a failure puts "null" only in its own cells. A drive without a
// medium therefore still gets a row with its type and image.
VolumeRow examineRoot(const std::string& root)
{
    VolumeRow row;
    row.drive = root;

    char volumeName[kNameBufferSize + 1]{};
    char fileSystemName[kNameBufferSize + 1]{};
    DWORD serialNumber = 0;
    DWORD maximumComponentLength = 0;
    DWORD fileSystemFlags = 0;
    if (GetVolumeInformationA(root.c_str(), volumeName, kNameBufferSize, &serialNumber, &maximumComponentLength,
                              &fileSystemFlags, fileSystemName, kNameBufferSize)) {
        row.volumeName = volumeName;
        // Signed, as the long-to-text conversion writes it.
        row.serialNumber = std::to_string(static_cast<std::int32_t>(serialNumber));
        row.fileSystem = fileSystemName;
    } else {
        row.volumeName = row.serialNumber = row.fileSystem = "null";
    }

    // `available` is what the caller may use under a quota; the row shows `totalFree`, the free
    // bytes of the whole volume.
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (GetDiskFreeSpaceExA(root.c_str(), &available, &total, &totalFree)) {
        SpaceTexts space = spaceTexts(total.QuadPart, totalFree.QuadPart);
        row.totalSpace = std::move(space.total);
        row.freeSpace = std::move(space.free);
        row.freeSpacePercent = std::move(space.percent);
    } else {
        row.totalSpace = row.freeSpace = row.freeSpacePercent = "null";
    }

    const DriveKind kind = driveKind(GetDriveTypeA(root.c_str()));
    row.type = kind.text;
    row.imageIndex = kind.imageIndex;
    row.compressed = fileSystemFlags & FS_VOL_IS_COMPRESSED ? "Yes" : "No";
    return row;
}

TVolThread::TVolThread(bool CreateSuspended) : vcl::TThread(CreateSuspended)
{
    FreeOnTerminate = true;
    // Taken here, on the window's thread: the worker never reads the window,
    // which may be gone before it first runs.
    ticket = Form1->volumeScan;
    driveStrings = Form1->driveStrings;
    driveStringsLen = Form1->driveStringsLen;
}

// Asked on the worker between characters of the list. The ticket can expire right after a false
// answer, so the synchronized methods check it again.
bool TVolThread::superseded() const
{
    return ticket.expired() || Terminated();
}

void TVolThread::Execute()
{
    Synchronize([this] { openVolumeTable(); });

    rootCount = 0;
    root.clear();
    // A NUL ends each root. For "C:\" NUL "D:\" NUL the length is 8 and roots are complete at i =
    // 3 and i = 7. The length must leave out the list's closing extra NUL, which would otherwise
    // be examined as an empty root.
    for (DWORD i = 0; i < driveStringsLen && i < driveStrings.size() && !superseded(); ++i) {
        if (driveStrings[i] != '\0') {
            root += driveStrings[i];
            continue;
        }
        // `row` is written here and read on the window's thread; this relies on Synchronize
        // returning only after addVolumeRow has run.
        row = examineRoot(root);
        Synchronize([this] { addVolumeRow(); });
        ++rootCount;
        root.clear();
    }

    Synchronize([this] { closeVolumeScan(); });
}

void TVolThread::openVolumeTable()
{
    const std::shared_ptr<VolumeScanTicket> current = ticket.lock();
    if (!current)
        return;
    Form1->setVolumeCursors(vcl::crHourGlass);
    Form1->setColumns(kVolumeColumns);
    current->tableOpen = true;
    // Read after setColumns, so the scan's own change is included and any later change of columns
    // makes addVolumeRow drop its rows.
    current->tableRevision = Form1->lvwData->Columns()->Revision();
}

void TVolThread::addVolumeRow()
{
    const std::shared_ptr<VolumeScanTicket> current = ticket.lock();
    if (!current || !current->tableOpen || current->tableRevision != Form1->lvwData->Columns()->Revision())
        return;
    vcl::TListItem* item = Form1->lvwData->Items()->Add();
    item->setCaption(row.drive);
    item->setImageIndex(row.imageIndex);
    for (const std::string* text : {&row.type, &row.volumeName, &row.serialNumber, &row.fileSystem, &row.totalSpace,
                                    &row.freeSpace, &row.freeSpacePercent, &row.compressed})
        item->SubItems()->Add(*text);
}

void TVolThread::closeVolumeScan()
{
    if (ticket.expired())
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Total number of volumes : %d", rootCount);
    Form1->setStatusText(text);
    Form1->setVolumeCursors(vcl::crDefault);
    Form1->busy = false;
    // FreeOnTerminate destroys this object after Execute, so the window must not keep a pointer to
    // it. A pointer to another worker is left alone.
    if (Form1->volThread == this)
        Form1->volThread = nullptr;
    Form1->volumeScan.reset();
}
