#include "notify/store_watch.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantrel::notify {
namespace {

constexpr int kSettleMs = 100;
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY;
// The store's folder may not be there before the report's first run.
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO;

}  // namespace

StoreWatch::StoreWatch(const std::string& storePath, QObject* parent) : QObject(parent)
{
    const QFileInfo info(QString::fromStdString(storePath));
    file_ = info.fileName().toStdString();
    folder_ = info.absolutePath().toStdString();
    parent_ = QFileInfo(info.absolutePath()).absolutePath().toStdString();
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &StoreWatch::changed);

    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("cannot watch the history store: ") + std::strerror(errno);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StoreWatch::readEvents);
    watchFolders();
}

StoreWatch::~StoreWatch()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void StoreWatch::watchFolders()
{
    if (folderWatch_ >= 0)
        return;
    folderWatch_ = ::inotify_add_watch(fd_, folder_.c_str(), kFolderEvents);
    if (folderWatch_ >= 0) {
        error_.clear();
        return;
    }
    if (::inotify_add_watch(fd_, parent_.c_str(), kParentEvents) < 0)
        error_ = "cannot watch " + folder_ + " nor " + parent_ + ": " + std::strerror(errno);
}

void StoreWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        const ssize_t size = ::read(fd_, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_IGNORED) && event->wd == folderWatch_)
                folderWatch_ = -1;  // the folder went away
            if (event->wd != folderWatch_) {
                watchFolders();
                relevant = true;
                continue;
            }
            // The store itself or its journal ("history.sqlite3-journal").
            const std::string name = event->len ? event->name : "";
            if (name.compare(0, file_.size(), file_) == 0)
                relevant = true;
        }
    }
    if (relevant)
        settle_.start();
}

}  // namespace vantrel::notify
