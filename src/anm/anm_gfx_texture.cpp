// Animation file textures on the graphics device.
#include "anm/anm_texture.h"
#include "platform/gfx/gfx.h"

namespace {

// Owns its texture but only borrows the device it was made on. Uploads keep going to that device
// even after useGfxForAnmTextures is given another, so it must outlive them.
class GfxAnmTexture final : public AnmDeviceTexture {
public:
    GfxAnmTexture(gfx::Device* device, std::unique_ptr<gfx::Texture> texture)
        : m_device(device), m_texture(std::move(texture)) {}

    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                std::span<const uint8_t> rgba) override {
        const gfx::Rect rect{static_cast<int32_t>(x), static_cast<int32_t>(y),
                             static_cast<int32_t>(w), static_cast<int32_t>(h)};
        (void)m_device->updateTexture(m_texture.get(), rect, rgba);
    }
    void upload4444(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::span<const uint8_t> texels,
                    size_t pitch) override {
        const gfx::Rect rect{static_cast<int32_t>(x), static_cast<int32_t>(y),
                             static_cast<int32_t>(w), static_cast<int32_t>(h)};
        (void)m_device->updateTexture4444(m_texture.get(), rect, texels, pitch);
    }
    // The texture stays owned by this object, so the pointer must not be kept beyond its life.
    [[nodiscard]] gfx::Texture* gfxTexture() const override { return m_texture.get(); }

private:
    gfx::Device* m_device;
    std::unique_ptr<gfx::Texture> m_texture;
};

class GfxAnmTextureDevice final : public AnmTextureDevice {
public:
    AnmDeviceTexturePtr createTexture(uint32_t width, uint32_t height, bool renderTarget) override {
        auto texture = m_device->createTexture(width, height,
                                               renderTarget ? gfx::TextureUsage::RenderTarget
                                                            : gfx::TextureUsage::Static);
        // Failure reaches the caller as null, with no wrapper built around an empty texture.
        if (!texture) {
            return nullptr;
        }
        return std::make_unique<GfxAnmTexture>(m_device, std::move(texture));
    }

    // createTexture relies on this being set, which holds because the object is registered only
    // with a device that is not null.
    gfx::Device* m_device = nullptr;
};

GfxAnmTextureDevice s_gfxTextures;

} // namespace

// The device is stored before the registration, so the factory is complete when it is handed over.
// Null withdraws it, but textures already made keep their device pointer.
void useGfxForAnmTextures(gfx::Device* device) {
    s_gfxTextures.m_device = device;
    setAnmTextureDevice(device != nullptr ? &s_gfxTextures : nullptr);
}
