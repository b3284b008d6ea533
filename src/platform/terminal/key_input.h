// Keys read from a descriptor, shared by the front ends that read bytes: what is waiting is taken
// in chunks, a poll that finds nothing is made at most once a millisecond (a poll is a system call
// and the tally asks often), and the end of the input is for good.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace dos::detail {

class KeyInput {
  public:
    // chunk: the most bytes one read takes. With hangUpEnds set, a poll that reports anything but
    // data to read (a hang-up, an error) ends the input without reading; otherwise only a read
    // that finds the end or fails does.
    KeyInput(int fd, size_t chunk, bool hangUpEnds)
        : fd_(fd), chunk_(chunk), hangUpEnds_(hangUpEnds) {}

    // True while a byte is waiting; asks the descriptor at most once a millisecond.
    bool waiting();
    // Waits until a byte is there; false when the input has ended.
    bool wait();
    // Waits until a byte is there, fd (when not -1) can be read, or timeoutMs milliseconds pass
    // (-1: no limit), without taking the byte; says which (Waited, keys.h): kNoKeys once the
    // input has ended.
    int waitOr(int fd, int timeoutMs);
    // Takes the next byte into *c if one is there already; reads nothing.
    bool next(unsigned char* c);
    // The next byte, if one is there already, without taking it; -1 otherwise.
    int peek() const;

  private:
    // Reads what the descriptor has (waiting for some when wait is set); an error other than an
    // interruption ends the input for good.
    void fill(bool wait);

    int fd_;
    size_t chunk_;
    bool hangUpEnds_;
    std::string buf_;     // bytes read, not yet taken
    size_t pos_ = 0;      // next byte in buf_
    bool ended_ = false;  // the end of the input was seen
    bool asked_ = false;  // lastAsk_ is set
    std::chrono::steady_clock::time_point lastAsk_;
};

}  // namespace dos::detail
