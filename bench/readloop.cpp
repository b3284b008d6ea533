// Baselines of the throughput benchmark: the bare work of reading, done the fastest plain way.
//   readloop [--block KIB] FILE...   reads each file with read() into one page-aligned buffer
//   readloop [--block KIB] --dir DIR reads the directory once, then openat, read and close for
//                                    each of its regular files (the floor of a run over many)
// Prints the bytes read.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

unsigned long long readAll(int fd, char* buf, size_t size) {
    unsigned long long total = 0;
    ssize_t n;
    while ((n = read(fd, buf, size)) > 0) total += static_cast<unsigned long long>(n);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    size_t block = 256 * 1024;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--block") == 0) {
        block = std::strtoul(argv[i + 1], nullptr, 10) * 1024;
        i += 2;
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
        for (const std::string& name : names) {
            const int fd = openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            total += readAll(fd, buf, block);
            close(fd);
        }
        closedir(d);
    } else {
        for (; i < argc; ++i) {
            const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            total += readAll(fd, buf, block);
            close(fd);
        }
    }
    std::printf("%llu\n", total);
    return 0;
}
