/*
 * Copies a file through one caller-supplied buffer with plain system calls, reporting failure as a
 * count of 0.
 */
#include "file_copy.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvalin::bench {

uint64_t copyInPieces(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::vector<uint8_t>& buffer, bool onDisk) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 0;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return 0;
    }
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        // The buffer must not be empty: a read of zero bytes returns 0, which looks like the end
        // of the file.
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take less than it was offered, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
        total += uint64_t(got);
    }
    ::close(in);
    if (ok && onDisk && ::fsync(out) != 0) ok = false;
    // close can still report a failed write, so its result counts too.
    if (::close(out) != 0) ok = false;
    return ok ? total : 0;
}

}  // namespace corvalin::bench
