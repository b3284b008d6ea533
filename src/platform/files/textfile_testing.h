// Test seam of the text streams: the system calls that write to a file.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>

namespace dos::testing {

// Every write, fsync and ftruncate of a write stream goes through these.
struct WriteCalls {
    std::function<ssize_t(int fd, const void* data, size_t length)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, off_t length)> ftruncate;
};
// The real system calls, for wrapping in a test.
WriteCalls realWriteCalls();
// Routes the write calls through calls (a member left empty keeps the real call).
void setWriteCalls(const WriteCalls& calls);
void useRealWriteCalls();
// How long writeRecord waits for a lock another process holds on the file (3 s unless set).
void setLockWait(std::chrono::milliseconds wait);

}  // namespace dos::testing
