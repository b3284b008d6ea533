// Baselines of the throughput benchmark: the bare work of reading, done the fastest plain way.
//   readloop [--block KIB] [--threads N] FILE...   reads each file with read() into one
//                                    page-aligned buffer; with N threads, each file in slices
//                                    of 4 MiB taken in turn by N threads with pread (the
//                                    machine's limit for one large file)
//   readloop [--block KIB] [--threads N] --dir DIR reads the directory once, then openat, read
//                                    and close for each of its regular files (the floor of a
//                                    run over many); with N threads, the files taken in turn
// Prints the bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr off_t kSlice = 4 << 20;

unsigned long long readAll(int fd, char* buf, size_t size) {
    unsigned long long total = 0;
    ssize_t n;
    while ((n = read(fd, buf, size)) > 0) total += static_cast<unsigned long long>(n);
    return total;
}

// Slices of [0, size) taken in turn from next, each read with pread.
unsigned long long readSlices(int fd, off_t size, std::atomic<off_t>& next, char* buf,
                              size_t block) {
    unsigned long long total = 0;
    for (off_t at; (at = next.fetch_add(kSlice)) < size;) {
        for (off_t end = std::min(at + kSlice, size); at < end;) {
            const ssize_t n = pread(fd, buf, std::min<off_t>(block, end - at), at);
            if (n <= 0) break;
            at += n;
            total += static_cast<unsigned long long>(n);
        }
    }
    return total;
}

// Runs work(buffer) on n threads (or here, for 1), each with a buffer of its own; the sum.
template <class Work>
unsigned long long onThreads(int n, size_t block, Work work) {
    std::vector<unsigned long long> sums(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            char* buf = static_cast<char*>(std::aligned_alloc(4096, block));
            if (buf != nullptr) sums[static_cast<size_t>(t)] = work(buf);
            std::free(buf);
        });
    }
    unsigned long long total = 0;
    for (int t = 0; t < n; ++t) {
        threads[static_cast<size_t>(t)].join();
        total += sums[static_cast<size_t>(t)];
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    size_t block = 256 * 1024;
    int threads = 1;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--block") == 0)
            block = std::strtoul(argv[i + 1], nullptr, 10) * 1024;
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::max(1, std::atoi(argv[i + 1]));
        else
            break;
    }
    char* buf = static_cast<char*>(std::aligned_alloc(4096, block));
    if (buf == nullptr) return 1;
    unsigned long long total = 0;
    if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
        const int dfd = open(argv[i + 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = dfd < 0 ? nullptr : fdopendir(dfd);
        if (d == nullptr) return 1;
        std::vector<std::string> names;
        while (const dirent* e = readdir(d))
            if (e->d_type == DT_REG) names.emplace_back(e->d_name);
        if (threads == 1) {
            for (const std::string& name : names) {
                const int fd = openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return 1;
                total += readAll(fd, buf, block);
                close(fd);
            }
        } else {
            std::atomic<size_t> next{0};
            total = onThreads(threads, block, [&](char* own) {
                unsigned long long sum = 0;
                for (size_t k; (k = next.fetch_add(1)) < names.size();) {
                    const int fd = openat(dfd, names[k].c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0) std::exit(1);
                    sum += readAll(fd, own, block);
                    close(fd);
                }
                return sum;
            });
        }
        closedir(d);
    } else {
        for (; i < argc; ++i) {
            const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            if (threads == 1) {
                total += readAll(fd, buf, block);
            } else {
                struct stat st;
                if (fstat(fd, &st) != 0) return 1;
                std::atomic<off_t> next{0};
                total += onThreads(threads, block, [&](char* own) {
                    return readSlices(fd, st.st_size, next, own, block);
                });
            }
            close(fd);
        }
    }
    std::free(buf);
    std::printf("%llu\n", total);
    return 0;
}
