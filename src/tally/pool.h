// The threads that read and tally ahead of the walk: a fixed pool, each thread with a block
// buffer of its own. The main thread hands out jobs and takes their results in its own order;
// everything the user sees stays on the main thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tally {

class Job {
  public:
    // Runs on a pool thread with that thread's buffer of kBlockMax bytes.
    virtual void run(unsigned char* buffer) = 0;
    // Until the job has run, or been dropped after cancel. A job about to end is waited for
    // without a system call; true when the wait slept.
    bool wait();
    bool finished() const { return done_.load(std::memory_order_acquire) == kDone; }
    // A job not started yet is dropped; one running sees cancelled() and may stop early.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  protected:
    ~Job() = default;

  private:
    friend class Pool;
    // Queued or running; done (and while not queued); queued or running with the waiter asleep.
    // The waiter says it sleeps in the same word the pool sets when the job is done, so that the
    // pool wakes it exactly when it sleeps.
    static constexpr int kPending = 0, kDone = 1, kSleeper = 2;
    std::atomic<int> done_{kDone};
    void finish();
    std::atomic<bool> cancelled_{false};
};

// Made, fed and waited on by one thread, which starts the threads as work first needs them.
class Pool {
  public:
    explicit Pool(int threads);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Queues jobs (which must stay alive until they are waited for); urgent jobs go first, and
    // those not urgent run on a few threads at once. Threads asleep are woken once for the whole
    // batch.
    void submit(Job* const* jobs, size_t count, bool urgent);
    void submit(Job& job, bool urgent) {
        Job* one = &job;
        submit(&one, 1, urgent);
    }
    int threads() const { return size_; }
    // Runs the first urgent job not started yet here, with buffer; false when there is none.
    // The thread that waits for a result helps instead of sleeping.
    bool helpOne(unsigned char* buffer);
    // The one who takes the results of jobs not urgent slept until one was done: one thread
    // more may run them at once, up to every thread; or found them done many times in a row:
    // one fewer, down to a few. laterAtMost: whether every thread may run them now.
    void widenLater();
    void narrowLater();
    bool laterAtMost();
    // Takes back a job queued without urgency that no thread has started yet: it will not run,
    // and is done. False when it has started (or is not queued).
    bool withdraw(Job& job);

  private:
    void work();
    static void runJob(Job* job, unsigned char* buffer);
    // Starts threads up to n of the pool's, if fewer run (a run over a few small files starts
    // only those that read ahead).
    void startThreads(int n);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job*> urgent_, later_;
    bool stopping_ = false;
    int idle_ = 0;                      // threads asleep until a job comes
    int laterThreads_;                  // threads that may run jobs not urgent at once
    const int laterLeast_;              // ...at the least
    int laterRunning_ = 0;              // threads running one
    std::atomic<size_t> queued_{0};     // jobs in the queues, read without the lock
    const int size_;                    // the pool's threads...
    std::vector<std::thread> threads_;  // ...those started
};

// How the tally uses threads.
struct Threading {
    int threads;         // 1: everything on the main thread, no pool
    int64_t sliceBytes;  // a large file is tallied in slices of this size...
    int64_t slicedFrom;  // ...when it holds at least this many bytes
    int aheadFiles;      // files opened and tallied ahead of the walk at most (0: none)
};
// From WORDMILL_THREADS (1 to 64; otherwise the cores this process may run on, at most 16).
Threading threadingFromEnvironment();
const Threading& threading();
// The run's pool, made at its first use; null with one thread.
Pool* runPool();
// Tests: threads, slices and read-ahead from now on (the pool is made again).
void setThreading(const Threading& t);

// A descriptor the walk is done with, closed on the pool a few at a time (from the thread that
// feeds the pool), or at once when there is no pool: the walk spends no system call on it.
void closeOnPool(int fd);
// Every descriptor handed to closeOnPool and not closed yet, closed now (the process has none
// to spare, or the read-ahead stops).
void closeHandedOver();

}  // namespace tally
