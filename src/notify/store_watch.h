#pragma once
// Tells when the history store may have changed: inotify on its folder,
// which sees the report's commit (the journal deleted, the file closed)
// and a store created or renamed into place. No polling.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

namespace vantrel::notify {

class StoreWatch : public QObject {
    Q_OBJECT
public:
    explicit StoreWatch(const std::string& storePath, QObject* parent = nullptr);
    ~StoreWatch() override;
    // Empty when watching, else why not (the agent then runs on, unwatched).
    const std::string& error() const { return error_; }

signals:
    void changed();

private:
    void watchFolders();
    void readEvents();

    std::string file_, folder_, parent_;
    int fd_ = -1;
    int folderWatch_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // A commit is several events; they are read as one change.
    QTimer settle_;
    std::string error_;
};

}  // namespace vantrel::notify
