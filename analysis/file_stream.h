// The one file type of the plug-in: a read-only stream opened by a wide path,
// without newline translation and without denying other processes read or
// write access, with absolute 64-bit positioning and plain reads. Everything
// that differs between operating systems in reading a file lives behind it.
//
// Positioning costs nothing: the stream keeps its own position and answers
// reads from two read windows of bytes it fetched earlier. The scan of a file
// seeks once per tag and reads a few bytes, and a C stream would throw its
// buffer away on every seek and go back to the operating system each time;
// here a seek that lands inside a window is served from memory. A read that
// is at least as large as the next fill of a window goes straight into the
// caller's buffer, and bytes that no read asks for (a frame body larger than
// a window that the scan passes over) are never fetched. A read a little
// before a window, as when a host reads two streams in turn whose samples lie
// close together in the file, extends that window backwards instead of
// fetching its bytes a second time into the other one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace corvalin {

class FileStream {
public:
    // How many bytes one fill of a window fetches at most, and the least;
    // and how far a window can be extended backwards.
    static constexpr size_t WindowCapacity = 256 * 1024;
    static constexpr size_t SmallestFill = 4 * 1024;
    static constexpr size_t WindowHeadroom = 64 * 1024;

    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens path for reading, closing whatever was open before. False when
    // the operating system refuses.
    bool open(const wchar_t* path);
    void close();
    bool isOpen() const;

    // The benchmark measures other window sizes with this; the plug-in
    // always reads through windows of WindowCapacity bytes. Forgets what the
    // windows hold; opening and closing keep the size.
    void setWindowCapacity(size_t bytes);

    // Absolute positioning from the start of the file, and to its end. A
    // negative offset is refused and leaves the position where it was; an
    // offset beyond the end is taken, and reads there deliver nothing.
    bool seek(int64_t offset) {
        if (handle_ == Closed || offset < 0) return false;
        position_ = offset;
        return true;
    }
    bool seekToEnd();
    int64_t tell() { return handle_ == Closed ? -1 : position_; }

    // Reads up to count bytes at the current position and returns how many
    // arrived; fewer means the end of the file or a failing device.
    size_t read(void* buffer, size_t count) {
        // Most reads of a scan land in the window the last one used.
        Window& window = *recent_;
        const uint64_t offset = uint64_t(position_ - window.start);
        if (position_ >= window.start && offset + count <= window.length && count != 0) {
            std::memcpy(buffer, window.data + offset, count);
            position_ += int64_t(count);
            window.servedEnd = position_ > window.servedEnd ? position_ : window.servedEnd;
            return count;
        }
        return readAcross(buffer, count);
    }

    // Like read, but instead of copying the bytes answers where they lie in
    // the stream's own memory; *arrived says how many there are. The bytes
    // stay valid until the next call on the stream. Null, with the position
    // unchanged, when count is larger than a window or no window can be
    // had: read into a buffer of your own then.
    const uint8_t* view(size_t count, size_t* arrived) {
        Window& window = *recent_;
        const uint64_t offset = uint64_t(position_ - window.start);
        if (position_ >= window.start && offset + count <= window.length && count != 0) {
            position_ += int64_t(count);
            window.servedEnd = position_ > window.servedEnd ? position_ : window.servedEnd;
            *arrived = count;
            return window.data + offset;
        }
        return viewAcross(count, arrived);
    }

    // What the stream has asked of the operating system since it was
    // opened: the number of reads and the bytes they delivered.
    uint64_t fetchCount() const { return fetchCount_; }
    uint64_t fetchedBytes() const { return fetchedBytes_; }

private:
    // A run of file bytes, fetched by one read and perhaps extended backwards
    // into the headroom in front of it. fillSize is how much its next fill
    // asks for; it grows while the reader runs on past the end of the window
    // and shrinks to what the reader took when it jumps away.
    struct Window {
        std::unique_ptr<uint8_t[]> memory;  // WindowHeadroom + the capacity
        uint8_t* data = nullptr;            // where the byte at start lies
        int64_t start = 0;
        size_t length = 0;
        size_t fillSize = WindowCapacity;
        int64_t servedEnd = 0;  // end of the furthest byte handed out from it

        bool holds(int64_t position) const {
            return length != 0 && position >= start && position - start < int64_t(length);
        }
        int64_t end() const { return start + int64_t(length); }
        size_t room() const { return size_t(data - memory.get()); }
    };

    static constexpr intptr_t Closed = -1;

    size_t readAcross(void* buffer, size_t count);
    const uint8_t* viewAcross(size_t count, size_t* arrived);
    Window* windowHolding(int64_t position);
    Window* reachBack(int64_t position);
    Window& windowFor(int64_t position);
    bool fill(Window& window, int64_t position, size_t minimum);
    size_t fetch(int64_t position, void* buffer, size_t count);
    void served(Window& window);
    void forgetWindows();
    Window& leastRecent() { return recent_ == &windows_[0] ? windows_[1] : windows_[0]; }

    // The platform's handle: a file descriptor, or a FILE* on Windows; -1
    // when nothing is open.
    intptr_t handle_ = Closed;
    int64_t position_ = 0;
    size_t windowCapacity_ = WindowCapacity;
    Window windows_[2];
    // The window used last; the other goes first. A pointer rather than an
    // index, since every read and view of a scan starts from it.
    Window* recent_ = &windows_[0];
    uint64_t fetchCount_ = 0;
    uint64_t fetchedBytes_ = 0;
};

}  // namespace corvalin
