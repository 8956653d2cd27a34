#include "file_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>

#include "base/wide_text.h"

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvalin {

namespace {

// What the platform's open answers when it is refused.
constexpr intptr_t NoFile = -1;
constexpr int64_t LargestPosition = std::numeric_limits<int64_t>::max();
// One request to the operating system never asks for more than this, so that
// the count fits every platform's read call.
constexpr size_t LargestFetch = size_t(1) << 30;

#if defined(_WIN32)

std::FILE* stream(intptr_t handle) { return reinterpret_cast<std::FILE*>(handle); }

intptr_t openForReading(const wchar_t* path) {
    std::FILE* file = _wfsopen(path, L"rb", _SH_DENYNO);
    if (!file) return NoFile;
    // The windows are the buffer; the C stream's own would only copy twice.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return reinterpret_cast<intptr_t>(file);
}

void closeHandle(intptr_t handle) { std::fclose(stream(handle)); }

int64_t sizeOf(intptr_t handle) { return _filelengthi64(_fileno(stream(handle))); }

size_t readAt(intptr_t handle, int64_t position, void* buffer, size_t count) {
    if (_fseeki64(stream(handle), position, SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, count, stream(handle));
}

#else

// 64-bit file offsets on every POSIX target, 32-bit ones included: the build
// asks for them (_FILE_OFFSET_BITS) wherever they are not the default.
static_assert(sizeof(off_t) == 8, "files past 2 GiB need 64-bit file offsets");

int descriptor(intptr_t handle) { return static_cast<int>(handle); }

intptr_t openForReading(const wchar_t* path) {
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? NoFile : intptr_t(fd);
}

void closeHandle(intptr_t handle) { ::close(descriptor(handle)); }

int64_t sizeOf(intptr_t handle) {
    struct stat status;
    if (::fstat(descriptor(handle), &status) != 0) return -1;
    return static_cast<int64_t>(status.st_size);
}

// Positional reads leave the descriptor's own offset alone, so one call per
// fill is all it takes.
size_t readAt(intptr_t handle, int64_t position, void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor(handle), static_cast<uint8_t*>(buffer) + done,
                                    count - done, static_cast<off_t>(position + int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

#endif

}  // namespace

FileStream::~FileStream() { close(); }

bool FileStream::open(const wchar_t* path) {
    close();
    if (!path) return false;
    const intptr_t handle = openForReading(path);
    if (handle == NoFile) return false;
    handle_ = handle;
    return true;
}

void FileStream::close() {
    if (handle_ != Closed) closeHandle(handle_);
    handle_ = Closed;
    position_ = 0;
    forgetWindows();
    fetchCount_ = 0;
    fetchedBytes_ = 0;
}

bool FileStream::isOpen() const { return handle_ != Closed; }

void FileStream::setWindowCapacity(size_t bytes) {
    windowCapacity_ = std::max(bytes, SmallestFill);
    forgetWindows();
    for (Window& window : windows_) window.memory.reset();
}

// The size is asked of the operating system each time, so a file that grew
// or shrank since it was opened is measured as it is now.
bool FileStream::seekToEnd() {
    if (handle_ == Closed) return false;
    const int64_t size = sizeOf(handle_);
    if (size < 0) return false;
    position_ = size;
    return true;
}

size_t FileStream::readAcross(void* buffer, size_t count) {
    if (handle_ == Closed || count == 0) return 0;
    count = size_t(std::min<uint64_t>(count, uint64_t(LargestPosition - position_)));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        Window* window = windowHolding(position_);
        if (!window) window = reachBack(position_);
        if (!window) {
            const size_t rest = count - done;
            Window& chosen = windowFor(position_);
            if (rest >= chosen.fillSize || !fill(chosen, position_, 0)) {
                // Too large to be worth a detour through a window, or no
                // window to be had: straight into the caller's buffer.
                const size_t got = fetch(position_, out + done, rest);
                done += got;
                position_ += int64_t(got);
                break;
            }
            if (chosen.length == 0) break;  // the end of the file
            window = &chosen;
        }
        const size_t offset = size_t(position_ - window->start);
        const size_t part = std::min(count - done, window->length - offset);
        std::memcpy(out + done, window->data + offset, part);
        done += part;
        position_ += int64_t(part);
        served(*window);
    }
    return done;
}

const uint8_t* FileStream::viewAcross(size_t count, size_t* arrived) {
    *arrived = 0;
    if (handle_ == Closed || count > windowCapacity_) return nullptr;
    count = size_t(std::min<uint64_t>(count, uint64_t(LargestPosition - position_)));
    Window* window = windowHolding(position_);
    if (!window) window = reachBack(position_);
    if (!window || window->end() - position_ < int64_t(count)) {
        window = &windowFor(position_);
        if (!fill(*window, position_, count)) return nullptr;
    }
    const size_t offset = size_t(position_ - window->start);
    *arrived = std::min(count, window->length - offset);
    position_ += int64_t(*arrived);
    served(*window);
    return window->data + offset;
}

FileStream::Window* FileStream::windowHolding(int64_t position) {
    for (Window& window : windows_)
        if (window.holds(position)) return &window;
    return nullptr;
}

// A position shortly before a window is fetched into the headroom in front
// of it, so that the window reaches back to it; null when no window is close
// enough behind, or when the bytes no longer arrive whole.
FileStream::Window* FileStream::reachBack(int64_t position) {
    for (Window* window : {recent_, &leastRecent()}) {
        if (window->length == 0 || position >= window->start ||
            window->start - position > int64_t(window->room()))
            continue;
        const size_t gap = size_t(window->start - position);
        if (fetch(position, window->data - gap, gap) != gap) return nullptr;
        window->data -= gap;
        window->start = position;
        window->length += gap;
        return window;
    }
    return nullptr;
}

// Picks the window that the next fill at position goes into and sizes that
// fill. A reader that runs on past the end of a window, or skips less than
// its fill, keeps that window and gets twice the bytes next time. Any other
// jump moves the window used least recently, and its next fill asks for
// twice what the reader took from it before: a scan that only looks at the
// headers of huge frames soon fetches a few kilobytes per frame, while two
// streams read side by side each keep a window of their own.
FileStream::Window& FileStream::windowFor(int64_t position) {
    for (Window& window : windows_) {
        if (window.length != 0 && position >= window.end() &&
            position - window.end() < int64_t(window.fillSize)) {
            window.fillSize = std::min(window.fillSize * 2, windowCapacity_);
            return window;
        }
    }
    Window& window = leastRecent();
    if (window.length != 0) {
        const uint64_t taken = uint64_t(std::max<int64_t>(window.servedEnd - window.start, 0));
        window.fillSize =
            size_t(std::clamp<uint64_t>(std::bit_ceil(taken * 2), SmallestFill, windowCapacity_));
    }
    return window;
}

// Fetches max(fillSize, minimum) bytes at position into window. False when
// the window's memory cannot be had; a fill at the end of the file succeeds
// with a length of 0.
bool FileStream::fill(Window& window, int64_t position, size_t minimum) {
    if (!window.memory) {
        window.memory.reset(new (std::nothrow) uint8_t[WindowHeadroom + windowCapacity_]);
        if (!window.memory) return false;
    }
    const size_t wanted = std::min(std::max(window.fillSize, minimum), windowCapacity_);
    window.data = window.memory.get() + WindowHeadroom;
    window.start = position;
    window.length = fetch(position, window.data, wanted);
    window.servedEnd = position;
    return true;
}

size_t FileStream::fetch(int64_t position, void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t part = std::min(count - done, LargestFetch);
        const size_t got =
            readAt(handle_, position + int64_t(done), static_cast<uint8_t*>(buffer) + done, part);
        ++fetchCount_;
        fetchedBytes_ += got;
        done += got;
        if (got < part) break;
    }
    return done;
}

// Notes that the bytes up to the current position came out of window.
void FileStream::served(Window& window) {
    window.servedEnd = std::max(window.servedEnd, position_);
    recent_ = &window;
}

void FileStream::forgetWindows() {
    for (Window& window : windows_) {
        window.length = 0;
        window.start = 0;
        window.fillSize = windowCapacity_;
        window.servedEnd = 0;
    }
    recent_ = &windows_[0];
}

}  // namespace corvalin
