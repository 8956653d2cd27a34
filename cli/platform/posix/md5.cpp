/*
 * Computes MD5 digests with the system library's MD5 functions, keeping their context behind
 * state_ so that the header needs no library type.
 */
#include "cli/platform/md5.h"

#include <md5.h>

namespace corvalin::platform {

struct Md5::State {
    MD5_CTX context;
};

Md5::Md5() : state_(new State) { MD5Init(&state_->context); }

Md5::~Md5() = default;

void Md5::add(const void* bytes, size_t count) {
    MD5Update(&state_->context, static_cast<const uint8_t*>(bytes), count);
}

std::array<uint8_t, 16> Md5::finish() {
    std::array<uint8_t, 16> digest;
    MD5Final(digest.data(), &state_->context);
    // MD5Final leaves the context used up; starting it again lets the same object take the next
    // message.
    MD5Init(&state_->context);
    return digest;
}

}  // namespace corvalin::platform
