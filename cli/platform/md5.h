// MD5 digests, as ffmpeg's framemd5 prints them for each picture: from the
// system's own implementation (Debian's libmd on Linux, the CryptoAPI on
// Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvalin::platform {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void add(const void* bytes, size_t count);
    // The digest of everything added since the last one; starts afresh.
    std::array<uint8_t, 16> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvalin::platform
