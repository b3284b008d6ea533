#include "tally/pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tally/ahead.h"
#include "tally/block.h"

namespace tally {

namespace {

constexpr int kMaxThreads = 64;
// By default every processor the process may run on, up to this many: the copy out of the page
// cache of one large file stops growing before that on a machine of one socket, and each thread
// adds its block (and a stack) to the memory.
constexpr int kDefaultThreads = 16;
constexpr int64_t kSliceBytes = 2 << 20;
constexpr int64_t kSlicedFrom = 4 << 20;
constexpr int kMaxAheadFiles = 128;
// Threads that read files ahead of the walk at once, at most. The walk's own work on each file
// bounds a walk over many small files: more threads beside it than this only contend with it
// (and with each other) for the process's table of descriptors at each open and close.
constexpr int kLaterThreads = 4;

struct FreeBuffer {
    void operator()(unsigned char* p) const { std::free(p); }
};

// How long a thread looks for work (or a result) before it sleeps: a wake-up costs a few
// microseconds of system time, about what a small file takes.
constexpr int kSpins = 2000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

Threading& current() {
    static Threading t = threadingFromEnvironment();
    return t;
}

std::unique_ptr<Pool>& pool() {
    static std::unique_ptr<Pool> p;
    return p;
}

// Descriptors closed a batch at a time, by a job of two that take turns: the one handed over
// before the last has long been done.
constexpr size_t kCloseBatch = 32;

struct CloseJob final : Job {
    std::vector<int> fds;
    void run(unsigned char*) override {
        for (const int fd : fds) ::close(fd);
        fds.clear();
    }
};

struct Closes {
    std::vector<int> pending;
    CloseJob jobs[2];
    int next = 0;
};

// Never destroyed: the read-ahead, dropped at the program's end, hands its last ones over.
Closes& closes() {
    static Closes& c = *new Closes;
    return c;
}

}  // namespace

// The waiter sleeps on the futex of done_ once it has marked it kSleeper; finish wakes it when it
// finds that mark. Both sides change the word by an atomic exchange, so the wake-up cannot be
// lost between the waiter's look and its sleep. (std::atomic::wait lost one now and then: its
// notify may look for a waiter before its store is seen, and the walk slept for good on a job
// already done.)
bool Job::wait() {
    for (int spin = 0; spin < kSpins && done_.load(std::memory_order_acquire) != kDone; ++spin)
        pause();
    int seen = kPending;
    if (!done_.compare_exchange_strong(seen, kSleeper, std::memory_order_acquire) &&
        seen != kSleeper)
        return false;
    while (done_.load(std::memory_order_acquire) == kSleeper)
        syscall(SYS_futex, reinterpret_cast<int*>(&done_), FUTEX_WAIT_PRIVATE, kSleeper, nullptr,
                nullptr, 0);
    return true;
}

void Job::finish() {
    if (done_.exchange(kDone, std::memory_order_acq_rel) == kSleeper)
        syscall(SYS_futex, reinterpret_cast<int*>(&done_), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
                nullptr, 0);
}

Pool::Pool(int threads)
    : laterThreads_(std::min(threads, kLaterThreads)), laterLeast_(laterThreads_), size_(threads) {}

void Pool::startThreads(int n) {
    n = std::min(n, size_);
    if (static_cast<int>(threads_.size()) >= n) return;
    // The threads take no signal: the console's handlers run on the main thread, which blocks
    // them while it writes the screen.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    while (static_cast<int>(threads_.size()) < n) threads_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    // Jobs never started are dropped, so that whoever waits for one goes on.
    for (std::deque<Job*>* queue : {&urgent_, &later_}) {
        for (Job* job : *queue) job->finish();
    }
}

void Pool::submit(Job* const* jobs, size_t count, bool urgent) {
    if (count == 0) return;
    bool wake;
    int need;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t k = 0; k < count; ++k) {
            jobs[k]->done_.store(Job::kPending, std::memory_order_relaxed);
            jobs[k]->cancelled_.store(false, std::memory_order_relaxed);
            (urgent ? urgent_ : later_).push_back(jobs[k]);
        }
        queued_.fetch_add(count, std::memory_order_relaxed);
        // A thread asleep is woken only when it may run one: not when as many as may run jobs
        // not urgent already do (one of them takes it when it is done).
        wake = idle_ > 0 && (urgent || laterRunning_ < laterThreads_);
        need = urgent ? size_ : laterThreads_;
    }
    // A wake-up is a system call, paid here for one thread at most: a thread that takes a job
    // with more behind it wakes the next (work).
    if (wake) ready_.notify_one();
    startThreads(need);
}

// A job taken from a queue runs unless it was cancelled, and is then done.
void Pool::runJob(Job* job, unsigned char* buffer) {
    if (!job->cancelled()) job->run(buffer);
    job->finish();
}

bool Pool::helpOne(unsigned char* buffer) {
    Job* job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (urgent_.empty()) return false;
        job = urgent_.front();
        urgent_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    runJob(job, buffer);
    return true;
}

void Pool::widenLater() {
    bool wake;
    int need;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (laterThreads_ >= size_) return;
        need = ++laterThreads_;
        wake = idle_ > 0 && !later_.empty();
    }
    if (wake) ready_.notify_one();
    startThreads(need);
}

bool Pool::laterAtMost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return laterThreads_ >= size_;
}

void Pool::narrowLater() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (laterThreads_ > laterLeast_) --laterThreads_;
}

bool Pool::withdraw(Job& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Jobs are mostly withdrawn in the order they were queued: the search is short.
        const auto at = std::find(later_.begin(), later_.end(), &job);
        if (at == later_.end()) return false;
        later_.erase(at);
        queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    job.finish();
    return true;
}

void Pool::work() {
    std::unique_ptr<unsigned char, FreeBuffer> buffer(
        static_cast<unsigned char*>(std::aligned_alloc(4096, kBlockMax)));
    bool ranLater = false;
    for (;;) {
        for (int spin = 0; spin < kSpins && queued_.load(std::memory_order_relaxed) == 0; ++spin)
            pause();
        Job* job;
        bool wakeNext;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ranLater) --laterRunning_;
            const auto runnable = [this] {
                return stopping_ || !urgent_.empty() ||
                       (!later_.empty() && laterRunning_ < laterThreads_);
            };
            if (!runnable()) {
                ++idle_;
                ready_.wait(lock, runnable);
                --idle_;
            }
            if (stopping_) return;
            ranLater = urgent_.empty();
            std::deque<Job*>& queue = ranLater ? later_ : urgent_;
            job = queue.front();
            queue.pop_front();
            laterRunning_ += ranLater;
            const size_t left = queued_.fetch_sub(1, std::memory_order_relaxed) - 1;
            wakeNext = left > 0 && idle_ > 0 && (!urgent_.empty() || laterRunning_ < laterThreads_);
        }
        if (wakeNext) ready_.notify_one();
        runJob(job, buffer.get());
    }
}

Threading threadingFromEnvironment() {
    int threads = std::min(usableCores(), kDefaultThreads);
    if (const char* v = std::getenv("WORDMILL_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 1 && n <= kMaxThreads) threads = static_cast<int>(n);
    }
    // Files held open ahead: enough that the threads are woken for many at a time, a small
    // part of the descriptors the process may have. The walk reads itself those that no thread
    // has started when it needs them, so a thread beside it helps even on a busy machine.
    int ahead = threads > 1 ? std::min(16 * threads, kMaxAheadFiles) : 0;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        ahead = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(ahead), files.rlim_cur / 4));
    return Threading{threads, kSliceBytes, kSlicedFrom, ahead};
}

const Threading& threading() {
    return current();
}

Pool* runPool() {
    if (current().threads <= 1) return nullptr;
    if (!pool()) pool() = std::make_unique<Pool>(current().threads - 1);
    return pool().get();
}

void setThreading(const Threading& t) {
    readAhead().clear();
    closeHandedOver();
    pool().reset();
    current() = t;
}

void closeOnPool(int fd) {
    Pool* const p = pool().get();
    if (p == nullptr) {
        ::close(fd);
        return;
    }
    Closes& c = closes();
    c.pending.push_back(fd);
    // The last file read ahead: nothing is held open past the read-ahead's end.
    if (!readAhead().holding()) {
        closeHandedOver();
        return;
    }
    // At most a few more than the read-ahead holds: fewer when it holds few.
    if (c.pending.size() < std::min<size_t>(kCloseBatch, current().aheadFiles / 4 + 1)) return;
    CloseJob& job = c.jobs[c.next];
    c.next ^= 1;
    // Not started yet (behind the files read ahead): closed here instead.
    if (!job.finished() && p->withdraw(job)) job.run(nullptr);
    job.wait();
    // A job dropped before it ran (the pool made again) left its descriptors: closed here.
    for (const int old : job.fds) ::close(old);
    job.fds.swap(c.pending);
    c.pending.clear();
    p->submit(job, false);
}

void closeHandedOver() {
    Closes& c = closes();
    Pool* const p = pool().get();
    for (CloseJob& job : c.jobs) {
        if (p != nullptr && !job.finished() && p->withdraw(job)) job.run(nullptr);
        job.wait();
        for (const int fd : job.fds) ::close(fd);
        job.fds.clear();
    }
    for (const int fd : c.pending) ::close(fd);
    c.pending.clear();
}

}  // namespace tally
