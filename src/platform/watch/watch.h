// Changes to the entries of a set of directories, through inotify; where inotify cannot be had
// (no instance, or the watch limit reached) the watcher says so and its user checks the files
// itself at an interval instead.
#pragma once
#include <string>
#include <vector>

namespace dos {

class DirectoryWatch {
  public:
    // With WORDMILL_WATCH=poll in the environment inotify is not used (to try the fallback).
    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Watches exactly these directories (an entry created, written and closed, moved in or
    // out, deleted, or its attributes changed), adding and dropping watches as needed. A
    // directory that cannot be watched for want of watches, or by its path (an empty one: its
    // path could not be had; or one too long for inotify), turns the watcher to polling. True
    // when a directory not watched before is watched now.
    bool watch(const std::vector<std::string>& directories);
    // True when the user has to check the files itself; why() says why, in a few words.
    bool polling() const { return fd_ < 0; }
    const std::string& why() const { return why_; }
    // The descriptor that becomes readable when something changed; -1 when polling.
    int descriptor() const { return fd_; }
    // Reads every event waiting; true when one of them was a change (not only an overflow of
    // the queue, which counts as a change too).
    bool drain();

  private:
    void fallBack(const std::string& why);

    int fd_ = -1;
    std::string why_;
    std::vector<std::pair<std::string, int>> watches_;  // directory and its watch descriptor
};

}  // namespace dos
