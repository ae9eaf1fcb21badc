/*
 * Serves volume queries from a stored list while a test steers them from another thread, both
 * sides taking one mutex. hangOn() comes before the query that should hang; the test then polls
 * hanging() and calls release(), after which the query answers as usual.
 */
#include "fake_volumes.h"

namespace vantrel::testing {

FakeVolume fixedVolume(std::string root, ULONGLONG totalBytes, ULONGLONG freeBytes)
{
    FakeVolume v;
    v.root = std::move(root);
    v.information = platform::VolumeInformation{"DATA", 0x1234ABCDu, 255, 0, "ext4"};
    v.space = platform::VolumeSpace{freeBytes, totalBytes, freeBytes};
    return v;
}

FakeVolumeSource::FakeVolumeSource(std::vector<FakeVolume> volumes) : volumes_(std::move(volumes))
{
    for (const FakeVolume& v : volumes_)
        roots_.push_back(v.root);
}

std::vector<std::string> FakeVolumeSource::roots()
{
    std::lock_guard lock(mutex_);
    ++rootsAsked_;
    return roots_;
}

// Takes no lock: callers hold mutex_. The pointer outlives their lock because volumes_ is not
// changed after construction.
const FakeVolume* FakeVolumeSource::find(const std::string& root) const
{
    for (const FakeVolume& v : volumes_)
        if (v.root == root)
            return &v;
    return nullptr;
}

std::optional<platform::VolumeInformation> FakeVolumeSource::information(const std::string& root)
{
    std::lock_guard lock(mutex_);
    const FakeVolume* v = find(root);
    return v ? v->information : std::nullopt;
}

std::optional<platform::VolumeSpace> FakeVolumeSource::space(const std::string& root)
{
    std::unique_lock lock(mutex_);
    if (!hangRoot_.empty() && root == hangRoot_) {
        hanging_ = true;
        // The wait gives up mutex_ while asleep, so release() and the other queries still get in.
        // The predicate catches a release() that came first, and a spurious wake-up.
        released_.wait(lock, [this] { return release_; });
        hanging_ = false;
    }
    const FakeVolume* v = find(root);
    return v ? v->space : std::nullopt;
}

// A root without a stored volume reads as DRIVE_NO_ROOT_DIR, while the two optional queries report
// it as failed.
UINT FakeVolumeSource::driveType(const std::string& root)
{
    std::lock_guard lock(mutex_);
    const FakeVolume* v = find(root);
    return v ? v->driveType : DRIVE_NO_ROOT_DIR;
}

void FakeVolumeSource::setRoots(std::vector<std::string> roots)
{
    std::lock_guard lock(mutex_);
    roots_ = std::move(roots);
}

int FakeVolumeSource::rootsAsked() const
{
    std::lock_guard lock(mutex_);
    return rootsAsked_;
}

void FakeVolumeSource::hangOn(const std::string& root)
{
    std::lock_guard lock(mutex_);
    hangRoot_ = root;
    release_ = false;
}

void FakeVolumeSource::release()
{
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
}

bool FakeVolumeSource::hanging() const
{
    std::lock_guard lock(mutex_);
    return hanging_;
}

}  // namespace vantrel::testing
