#include "vcl/thread.h"

#include "vcl/forms.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vcl {
namespace {

// Never destroyed: a detached worker may still look here while the program's
// statics go.
struct Registry {
    std::mutex mutex;
    std::set<TThread*> threads;
    // Lives on the user-interface thread; Synchronize posts its steps there,
    // and finished workers are freed there, detached ones too.
    QObject* receiver = nullptr;
};

Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

// Qt's queues hand work between threads with locks of their own, which a
// thread checker cannot see; passing the registry's lock as well makes the
// order of a worker's writes and the window thread's reads plain to it.
void passLock()
{
    std::lock_guard lock(registry().mutex);
}

// The worker's side of one handed-over step: released when the step has run
// or when Qt drops it unrun.
struct Handover {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void finish()
    {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
    }
};

class Releaser {
public:
    explicit Releaser(std::shared_ptr<Handover> handover) : handover_(std::move(handover)) {}
    ~Releaser() { handover_->finish(); }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

private:
    std::shared_ptr<Handover> handover_;
};

bool onUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

class TThread::Runner : public QThread {
public:
    explicit Runner(TThread& owner) : owner_(owner) {}

protected:
    void run() override { owner_.run(); }

private:
    TThread& owner_;
};

TThread::TThread(bool CreateSuspended) : thread_(std::make_unique<Runner>(*this)), createSuspended_(CreateSuspended)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.receiver)
        r.receiver = new QObject;  // made here, on the user-interface thread
    r.threads.insert(this);
}

TThread::~TThread()
{
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.threads.erase(this);
    }
    thread_->wait();
}

void TThread::AfterConstruction()
{
    if (!createSuspended_)
        Start();
}

void TThread::Start()
{
    thread_->start();
}

bool TThread::Finished() const
{
    const bool finished = thread_->isFinished();
    if (finished)
        passLock();
    return finished;
}

void TThread::WaitFor()
{
    thread_->wait();
    passLock();
}

int TThread::Count()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.threads.size());
}

void TThread::DetachAll()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (TThread* thread : r.threads) {
        thread->Terminate();
        thread->detached_ = true;
    }
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        // As the framework does: an exception ends the worker quietly.
    }
    // The worker posts its own freeing, under the registry's lock, rather
    // than the window thread hearing of QThread::finished: Qt makes that
    // signal's event on the worker after its last step, unseen by a thread
    // checker. The destructor still waits for the thread's last instructions.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (FreeOnTerminate)
        QMetaObject::invokeMethod(
            r.receiver,
            [this] {
                passLock();
                delete this;
            },
            Qt::QueuedConnection);
}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (onUiThread()) {
        method();
        return;
    }
    auto handover = std::make_shared<Handover>();
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (detached_)
            return;
        auto releaser = std::make_shared<Releaser>(handover);
        QMetaObject::invokeMethod(
            r.receiver,
            [this, method, releaser] {
                // A step handed over before the threads were detached is
                // dropped unrun; its worker is released all the same.
                {
                    std::lock_guard lock(registry().mutex);
                    if (detached_)
                        return;
                }
                Fire([&](TObject*) { method(); }, nullptr);
            },
            Qt::QueuedConnection);
    }
    handover->wait();
}

void RunBesideEvents(const std::function<void()>& work)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // Queued: seen by the loop once it runs, even if it has not started yet.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

}  // namespace vcl
