#include "vcl/thread.h"

#include "app_harness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <semaphore>

namespace {

using vantrel::testing::processEventsUntil;
using vantrel::testing::waitForWorkers;

class Worker : public vcl::TThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : vcl::TThread(true), body_(std::move(body)) {}
    void step(const std::function<void()>& method) { Synchronize(method); }

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(Worker&)> body_;
};

TEST(FrameworkThread, SynchronizeRunsEachStepOnTheWindowThreadAndWaits)
{
    std::vector<int> order;  // touched by the window's thread only, or while the worker waits
    std::atomic<bool> stepsOnWindowThread = true;
    auto* worker = new Worker([&](Worker& w) {
        for (int i = 0; i < 3; ++i) {
            w.step([&, i] {
                stepsOnWindowThread = stepsOnWindowThread && QThread::currentThread() == qApp->thread();
                order.push_back(i);
            });
            order.push_back(10 + i);  // after the step has run
        }
    });
    worker->FreeOnTerminate = true;
    worker->Start();
    ASSERT_TRUE(waitForWorkers());  // freed by itself
    EXPECT_TRUE(stepsOnWindowThread);
    EXPECT_EQ(order, (std::vector<int>{0, 10, 1, 11, 2, 12}));
}

// At program end a worker still blocked is not waited for, and runs no step after.
TEST(FrameworkThread, DetachedWorkerRunsNoMoreSteps)
{
    std::binary_semaphore blocked(0);
    std::atomic<bool> stepRan = false;
    auto* worker = new Worker([&](Worker& w) {
        blocked.acquire();
        w.step([&] { stepRan = true; });
    });
    worker->Start();
    vcl::TThread::DetachAll();
    EXPECT_TRUE(worker->Terminated());
    blocked.release();
    ASSERT_TRUE(processEventsUntil([&] { return worker->Finished(); }));
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(stepRan);
    delete worker;

    // Threads made afterwards synchronise again.
    std::atomic<bool> laterStepRan = false;
    auto* later = new Worker([&](Worker& w) { w.step([&] { laterStepRan = true; }); });
    later->FreeOnTerminate = true;
    later->Start();
    ASSERT_TRUE(waitForWorkers());
    EXPECT_TRUE(laterStepRan);
}

// While the work runs off the window's thread, that thread goes on taking
// events: the work waits for one the window's thread must run, and ends.
TEST(FrameworkThread, RunBesideEventsKeepsTheWindowThreadServing)
{
    std::binary_semaphore served(0);
    bool workOffWindowThread = false;
    bool eventServed = false;
    vcl::RunBesideEvents([&] {
        workOffWindowThread = QThread::currentThread() != qApp->thread();
        QMetaObject::invokeMethod(qApp, [&] { served.release(); }, Qt::QueuedConnection);
        // Bounded, so a loop that serves nothing fails the test rather than hangs it.
        eventServed = served.try_acquire_for(std::chrono::seconds(10));
    });
    EXPECT_TRUE(workOffWindowThread);
    EXPECT_TRUE(eventServed);
}

}  // namespace
