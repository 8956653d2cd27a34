#include "png_image.h"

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
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, rgb.width, rgb.height, 3, rgb.bytes.data(),
                                rgb.width * 3))
        png.clear();
    return png;
}

}  // namespace corvalin
