// Where the walk finds the tags again after a damaged tag header. One damaged
// byte in a header's size sends the walk into the middle of a payload, where
// it reads garbage as headers until one claims more bytes than the file
// holds. Every tag a writer wrote ends with the size of the tag before it,
// so a real tag can be told from garbage: the search looks at each byte for a
// tag that its own previous-tag size confirms.
#pragma once

#include <cstdint>

#include "analysis/file_stream.h"
#include "analysis/flv_format.h"

namespace corvalin {

// The most bytes one tag takes: its header, the largest data size and the
// previous-tag size. After the end of the last tag that is confirmed, the
// next tag begins within this many bytes, however damaged the one between.
constexpr int64_t LongestTagBytes = flv::TagOverhead + 0xFFFFFF;

// The first position from `from` on, and no more than LongestTagBytes after
// it, where a confirmed tag begins, or -1 when there is none:
// - its type is audio, video or script data, and its stream id is 0 (the
//   first test, made at every byte);
// - its data ends in the file;
// - the previous-tag size after it is its size plus 11, or the file ends
//   right after its data;
// - where the file goes on by a whole header, that header has a type and a
//   stream id as above, and its data ends in the file too.
// Reads each byte of the stretch once, through the stream's windows, and a
// few bytes after each candidate that passes the first test.
int64_t findTagAgain(FileStream& file, int64_t from, int64_t fileSize);

}  // namespace corvalin
