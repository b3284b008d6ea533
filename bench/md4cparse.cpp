// The baseline of bench/readers.py: each file named read whole and parsed by md4c with empty
// callbacks, the GitHub dialect and wiki links, as wordmill --markdown parses it. Prints the
// bytes parsed.
#include <fcntl.h>
#include <md4c.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int block(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int span(MD_SPANTYPE, void*, void*) {
    return 0;
}
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_WIKILINKS;
    parser.enter_block = block;
    parser.leave_block = block;
    parser.enter_span = span;
    parser.leave_span = span;
    parser.text = text;
    std::string data;
    long long total = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[i]);
            return 1;
        }
        data.clear();
        char buffer[1 << 16];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
        close(fd);
        md_parse(data.data(), static_cast<MD_SIZE>(data.size()), &parser, nullptr);
        total += static_cast<long long>(data.size());
    }
    std::printf("%lld\n", total);
    return 0;
}
