#pragma once
// A volume source of stored answers, for tests and benchmarks: each root with
// its drive type and what its two queries return (nothing: the query fails).
// A root can be made to hang in its space query until released.

#include "platform/volume_source.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace vantrel::testing {

struct FakeVolume {
    std::string root;
    UINT driveType = DRIVE_FIXED;
    std::optional<platform::VolumeInformation> information;
    std::optional<platform::VolumeSpace> space;
};

// A volume with a label, a serial and `totalBytes` of which `freeBytes` are free.
FakeVolume fixedVolume(std::string root, ULONGLONG totalBytes, ULONGLONG freeBytes);

class FakeVolumeSource : public platform::VolumeSource {
public:
    explicit FakeVolumeSource(std::vector<FakeVolume> volumes);

    std::vector<std::string> roots() override;
    std::optional<platform::VolumeInformation> information(const std::string& root) override;
    std::optional<platform::VolumeSpace> space(const std::string& root) override;
    UINT driveType(const std::string& root) override;

    // The list of roots from now on; the queries keep answering for all.
    void setRoots(std::vector<std::string> roots);
    int rootsAsked() const;

    // The space query of `root` waits until release() is called.
    void hangOn(const std::string& root);
    void release();
    // True once a query is waiting in hangOn's root.
    bool hanging() const;

private:
    const FakeVolume* find(const std::string& root) const;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<FakeVolume> volumes_;
    std::vector<std::string> roots_;
    int rootsAsked_ = 0;
    std::string hangRoot_;
    bool hanging_ = false;
    bool release_ = false;
};

}  // namespace vantrel::testing
