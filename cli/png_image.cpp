#include "png_image.h"

#include <new>

// Our builds never write to files through stb: the bytes go to memory and
// from there through corvalin's own output file.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace corvalin {

std::vector<uint8_t> pngBytes(const Picture& rgb) {
    std::vector<uint8_t> png;
    if (rgb.width <= 0 || rgb.height <= 0 ||
        rgb.bytes.size() != size_t(rgb.width) * size_t(rgb.height) * 3)
        return png;
    // stb frees its buffer only after this returns: the copy must not throw
    // through it, or that buffer is lost. A copy that runs out of memory is
    // remembered and thrown from here instead.
    struct Sink {
        std::vector<uint8_t>& out;
        bool outOfMemory = false;
    } sink{png};
    auto append = [](void* context, void* data, int size) {
        auto& to = *static_cast<Sink*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        try {
            to.out.insert(to.out.end(), bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            to.outOfMemory = true;
        }
    };
    const bool written = stbi_write_png_to_func(append, &sink, rgb.width, rgb.height, 3,
                                                rgb.bytes.data(), rgb.width * 3) != 0;
    if (sink.outOfMemory) throw std::bad_alloc();
    if (!written) png.clear();
    return png;
}

}  // namespace corvalin
