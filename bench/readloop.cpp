// Baseline for the throughput benchmark: reads files in 256 KiB blocks and does nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char> buf(256 * 1024);
    unsigned long long total = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<unsigned long long>(n);
        close(fd);
    }
    std::printf("%llu\n", total);
    return 0;
}
