// Image decoding over any bytes, and the texture-loading steps on what it takes.
// With QX_FUZZ_SEEDS set to a folder, writes a few seed images there instead and stops.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/image/image.h"
#include "platform/os/os.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("QX_FUZZ_SEEDS");
    if (seeds == nullptr) {
        return 0;
    }
    std::filesystem::create_directories(seeds);
    const uint32_t sides[][2] = {{1, 1}, {3, 5}, {16, 9}};
    int n = 0;
    for (const auto& side : sides) {
        img::Image image = img::makeImage(side[0], side[1]);
        for (size_t i = 0; i < image.rgba.size(); ++i) {
            image.rgba[i] = static_cast<uint8_t>(i * 37);
        }
        (void)os::replaceFileAtomically(std::string(seeds) + "/seed" + std::to_string(n++),
                                        img::encodePng(image));
    }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<img::Image> image = img::decodeImage(std::span<const uint8_t>(data, size));
    if (!image || image->empty()) {
        return 0;
    }
    if (image->rgba.size() != size_t{image->width} * image->height * 4) {
        std::abort();
    }
    img::Image padded = img::padToPowerOfTwo(*image);
    if (padded.width < image->width || padded.height < image->height) {
        std::abort();
    }
    return 0;
}
