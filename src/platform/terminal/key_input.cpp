/*
 * Buffers bytes read from a descriptor and hands them out singly. Reading happens in fill alone,
 * which the waiting methods call once the buffer is drained; next and peek see only what is
 * buffered. Buffered bytes are checked before ended_, so they are still delivered after the end.
 */
#include "platform/terminal/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/keys.h"

namespace dos::detail {

bool KeyInput::waiting() {
    if (pos_ < buf_.size()) return true;
    if (ended_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (asked_ && now - lastAsk_ < std::chrono::milliseconds(1)) return false;
    asked_ = true;
    lastAsk_ = now;
    fill(false);
    return pos_ < buf_.size();
}

// Loops because an interrupted poll or read makes fill return with nothing.
bool KeyInput::wait() {
    while (pos_ >= buf_.size() && !ended_) fill(true);
    return pos_ < buf_.size();
}

int KeyInput::waitOr(int fd, int timeoutMs) {
    for (;;) {
        if (pos_ < buf_.size()) return kKeyWaits;
        if (ended_) return kNoKeys;
        pollfd p[2] = {{fd_, POLLIN, 0}, {fd, POLLIN, 0}};
        const int r = poll(p, fd < 0 ? 1 : 2, timeoutMs);
        if (r < 0 && errno == EINTR) return kTimedOut;  // a signal: the caller looks again
        if (r < 0) {
            ended_ = true;
            continue;
        }
        if (r == 0) return kTimedOut;
        // Checked before the keys: when both are ready, the key stays unread for the next call.
        if (fd >= 0 && p[1].revents != 0) return kDescriptorReady;
        fill(false);
    }
}

bool KeyInput::next(unsigned char* c) {
    if (pos_ >= buf_.size()) return false;
    *c = static_cast<unsigned char>(buf_[pos_++]);
    return true;
}

// The unsigned cast keeps byte 0xFF as 255, distinct from -1.
int KeyInput::peek() const {
    return pos_ < buf_.size() ? static_cast<unsigned char>(buf_[pos_]) : -1;
}

void KeyInput::fill(bool wait) {
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, wait ? -1 : 0);
    if (r < 0) {
        if (errno != EINTR && errno != EAGAIN) ended_ = true;
        return;
    }
    if (r == 0) return;
    // With hangUpEnds_ false, a hang-up still goes on to read, which fetches remaining bytes or
    // finds the end.
    if (hangUpEnds_ ? !(p.revents & POLLIN) : (p.revents & POLLNVAL) != 0) {
        ended_ = true;
        return;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, chunk_ < sizeof chunk ? chunk_ : sizeof chunk);
    if (n > 0) {
        buf_.append(chunk, size_t(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
    }
}

}  // namespace dos::detail
