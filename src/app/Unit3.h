#pragma once
// The volume-scan worker: asks the system about each drive root on its own
// thread and hands every change to the window to the window's thread.

#include "platform/win32.h"
#include "vcl/thread.h"

#include <memory>
#include <string>
#include <vector>

struct VolumeScanTicket;

// The texts of one volume row, caption first.
struct VolumeRow {
    std::string drive;
    std::string type;
    std::string volumeName;
    std::string serialNumber;
    std::string fileSystem;
    std::string totalSpace;
    std::string freeSpace;
    std::string freeSpacePercent;
    std::string compressed;
    int imageIndex = 6;
};

// The Type text and image of a GetDriveTypeA result.
struct DriveKind {
    const char* text;
    int imageIndex;
};
DriveKind driveKind(UINT driveType);

// Total, free and percentage texts from the two byte counts.
struct SpaceTexts {
    std::string total;
    std::string free;
    std::string percent;
};
SpaceTexts spaceTexts(ULONGLONG totalBytes, ULONGLONG totalFreeBytes);

// Asks the three volume calls about one root.
VolumeRow examineRoot(const std::string& root);

class TVolThread : public vcl::TThread {
public:
    explicit TVolThread(bool CreateSuspended);

protected:
    void Execute() override;

private:
    void openVolumeTable();
    void addVolumeRow();
    void closeVolumeScan();
    bool superseded() const;

    std::weak_ptr<VolumeScanTicket> ticket;
    std::vector<char> driveStrings;  // the copy, taken when the worker is made
    DWORD driveStringsLen = 0;
    std::string root;
    int rootCount = 0;
    VolumeRow row;
};
