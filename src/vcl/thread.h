#pragma once
// The worker-thread class: Execute runs on a thread of its own, Synchronize
// hands a step to the user-interface thread and waits until it has run.

#include "vcl/classes.h"

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace vcl {

class TThread : public TObject {
public:
    // Not created suspended: the thread starts once AfterConstruction has run
    // (Execute is not there before the derived object is whole).
    explicit TThread(bool CreateSuspended);
    // Frees a thread that is not running; one that is has to end first.
    ~TThread() override;

    void AfterConstruction();
    void Start();

    // Freed on the user-interface thread once Execute has ended.
    bool FreeOnTerminate = false;

    // Asks Execute to end; a worker reads Terminated between its steps.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const;
    // Waits for Execute to end; never from the user-interface thread while
    // the worker may be waiting in Synchronize.
    void WaitFor();

    // Threads made and not yet freed.
    static int Count();

    // The end of the run: every thread is told to terminate, and its steps
    // handed over since, or from now on, are dropped instead of run, so a
    // worker still blocked in a system call when the program ends is not
    // waited for and touches nothing; it is still freed when it ends while
    // events run. The application calls it before its windows go. Threads
    // made later are not affected.
    static void DetachAll();

protected:
    virtual void Execute() = 0;
    // Runs `method` on the user-interface thread and returns when it has run,
    // or at once without running it once the threads have been detached.
    void Synchronize(const std::function<void()>& method);

private:
    class Runner;
    void run();

    std::unique_ptr<Runner> thread_;
    bool createSuspended_;
    std::atomic<bool> terminated_{false};
    bool detached_ = false;  // guarded by the registry's lock
};

// Runs `work` on a thread of its own while this, the user-interface thread,
// goes on painting and taking the window system's events (user input waits
// until `work` is done), and returns once `work` has ended. For a call that
// may block a while (a drive that is slow to answer) in the middle of a
// command that is otherwise a straight sequence of steps.
void RunBesideEvents(const std::function<void()>& work);

}  // namespace vcl
