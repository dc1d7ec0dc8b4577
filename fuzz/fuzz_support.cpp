// fuzz_support.cpp - fatal exits that return to the target, input streams and
// scratch files for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libzel/stdinc.h"

namespace fuzz {

namespace {

// Thrown in place of exit(1): the stack unwinds to Survives.
struct FatalExitThrown {};

[[noreturn]] void ThrowOnFatal() { throw FatalExitThrown{}; }

std::string scratch_path;

// The lowest free file descriptor: a file left open takes the one that was
// lowest before it was opened.
int LowestFreeFd()
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) abort();
    close(fd);
    return fd;
}

void RemoveScratch()
{
    if (!scratch_path.empty()) unlink(scratch_path.c_str());
}

}  // namespace

bool Survives(const std::function<void()> &fn)
{
    const int free_fd = LowestFreeFd();
    FatalHandler old = SetFatalHandler(ThrowOnFatal);
    bool ok = true;
    try {
        fn();
    } catch (const FatalExitThrown &) {
        ok = false;
    }
    SetFatalHandler(old);
    if (LowestFreeFd() > free_fd)
        Finding(ok ? "a reader left a file open" : "a rejected input left a file open", "", "");
    return ok;
}

FILE *MemFile(const uint8_t *data, size_t size)
{
    // A cookie stream that owns its copy of the bytes: every byte reads back
    // as given (zero bytes too), it can seek, and fclose frees the copy.
    struct Bytes {
        std::string s;
        size_t at = 0;
    };
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buf, size_t n) -> ssize_t {
        Bytes *b = static_cast<Bytes *>(c);
        const size_t k = std::min(n, b->s.size() - b->at);
        memcpy(buf, b->s.data() + b->at, k);
        b->at += k;
        return static_cast<ssize_t>(k);
    };
    io.seek = [](void *c, off64_t *off, int whence) -> int {
        Bytes *b = static_cast<Bytes *>(c);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off64_t)b->at : (off64_t)b->s.size();
        const off64_t to = base + *off;
        if (to < 0 || to > (off64_t)b->s.size()) return -1;
        b->at = static_cast<size_t>(to);
        *off = to;
        return 0;
    };
    io.close = [](void *c) -> int {
        delete static_cast<Bytes *>(c);
        return 0;
    };
    Bytes *b = new Bytes{std::string(reinterpret_cast<const char *>(data), size), 0};
    FILE *fp = fopencookie(b, "r", io);
    if (fp == nullptr) abort();
    return fp;
}

FILE *MemFile(const std::string &text)
{
    return MemFile(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

const char *DiskFile(const uint8_t *data, size_t size)
{
    if (scratch_path.empty()) {
        const char *dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/tarvo-fuzz-XXXXXX";
        std::string buf = tmpl;
        int fd = mkstemp(&buf[0]);
        if (fd < 0) abort();
        close(fd);
        scratch_path = buf;
        atexit(RemoveScratch);
    }
    FILE *fp = fopen(scratch_path.c_str(), "wb");
    if (fp == nullptr || fwrite(data, 1, size, fp) != size || fclose(fp) != 0) abort();
    return scratch_path.c_str();
}

std::string Capture(const std::function<void(FILE *)> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    if (fp == nullptr) abort();
    fn(fp);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}

a_type Protein()
{
    static a_type A = MkAlpha(AMINO_ACIDS, BLOSUM62_TEXT);
    return A;
}

void Finding(const char *what, const std::string &first, const std::string &second)
{
    fprintf(stderr, "FINDING: %s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
    abort();
}

}  // namespace fuzz
