#include "decode/library_log.h"

#include <cstdarg>

#include "decode/libav.h"

namespace corvalin::decode {

void countLibraryError(const void* libraryObject);

namespace {

// The host decodes on a thread of its own, and two files may decode at
// once: each thread has its own watch.
thread_local LibraryErrorWatch* currentWatch = nullptr;

// Replaces the library's own, which writes to standard error. The text is
// not needed: the level and the object tell what the caller counts.
void libraryLog(void* object, int level, const char*, va_list) {
    if (level <= AV_LOG_ERROR && object) countLibraryError(object);
}

}  // namespace

void countLibraryError(const void* libraryObject) {
    LibraryErrorWatch* watch = currentWatch;
    if (watch && watch->object_ == libraryObject) ++watch->errors_;
}

void quietLibraryLog() {
    // Set once, before any decoder of the module has logged.
    static const bool quiet = [] {
        av_log_set_callback(libraryLog);
        return true;
    }();
    (void)quiet;
}

LibraryErrorWatch::LibraryErrorWatch(const void* libraryObject)
    : object_(libraryObject), outer_(currentWatch) {
    currentWatch = this;
}

LibraryErrorWatch::~LibraryErrorWatch() { currentWatch = outer_; }

}  // namespace corvalin::decode
