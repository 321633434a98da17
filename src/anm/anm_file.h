// Animation files: a chain of entries, each one texture with its images and scripts, loaded
// into the fixed file slots of the sprite manager. A loading thread reads and checks the file;
// the main thread then makes the textures, one entry a frame, and builds one prototype sprite
// per script.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anm/anm_texture.h"
#include "anm/anm_vm.h"
#include "core/files/file.h"

inline constexpr int32_t kAnmSlotCount = 31;
inline constexpr uint32_t kAnmEntryHeaderSize = 64;
inline constexpr uint32_t kAnmSpriteDefSize = 20;
// After the entry header: one offset a sprite, then an id and an offset a script.
inline constexpr uint32_t kAnmSpriteRowSize = 4;
inline constexpr uint32_t kAnmScriptRowSize = 8;
inline constexpr uint32_t kAnmTextureBlockHeaderSize = 16;
inline constexpr uint32_t kAnmVersion = 8;
inline constexpr uint32_t kAnmInstrHeaderSize = 8;

enum AnmSlot : int32_t {
    ANM_SLOT_TEXT = 0,
    ANM_SLOT_SIG = 1,
    ANM_SLOT_ASCII = 2,
    ANM_SLOT_STAGE_A = 3,
    ANM_SLOT_STAGE_B = 4,
    ANM_SLOT_FRONT = 5,
    ANM_SLOT_STAGE_LOGO = 6,
    ANM_SLOT_BULLET = 7,
    ANM_SLOT_EFFECT = 8,
    ANM_SLOT_PLAYER = 9,
    ANM_SLOT_ENEMY_FIRST = 10,
    ANM_SLOT_TITLE = 16,
    ANM_SLOT_TITLE_V = 17,
    ANM_SLOT_HELP = 19,
    ANM_SLOT_ENDING_FIRST = 20,
    ANM_SLOT_TROPHY = 27,
    ANM_SLOT_SPIRIT = 30,
};

[[nodiscard]] constexpr bool isAnmSlot(int32_t slot) {
    return static_cast<uint32_t>(slot) < static_cast<uint32_t>(kAnmSlotCount);
}

// Bytes per texel of each texture format number.
extern const uint32_t g_anmTexBytesPerPixel[9];

struct AnmEntryHeader {
    uint32_t version = 0;
    uint16_t spriteCount = 0;
    uint16_t scriptCount = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t format = 0;
    uint32_t nameOffset = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t blockOffset = 0;
    uint8_t embedded = 0;
    uint8_t halfSize = 0;
    uint32_t nextOffset = 0;
};

struct AnmSpriteDef {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A script as the file holds it: its start and its length up to and including its end marker.
struct AnmScript {
    uint8_t* start = nullptr;
    uint32_t length = 0;
};

struct AnmTextureInf {
    AnmDeviceTexturePtr m_texture;
    FileBuffer m_imageFile;
    uint32_t m_bytesPerPixel = 0;
    uint32_t m_entryOffset = 0; // of the entry's header in the file image
    AnmEntryHeader m_header;
    uint32_t m_flags = 0; // bit 0: render target
    AnmTexels m_texels;   // the lockable copy of the texture's level 0

    // Read from the entry while the file is read.
    std::string m_name;
    std::vector<AnmSpriteDef> m_spriteDefs;
    std::vector<AnmScript> m_scriptRows;
};

enum : uint32_t { ANM_TEXTURE_RENDER_TARGET = 1u << 0 };

// Moves on whenever an entry's device texture is made, replaced or freed, so that what
// remembers a texture can tell that it may be stale.
extern std::atomic<uint32_t> g_anmTextureGeneration;
inline void noteAnmTextureChange() {
    g_anmTextureGeneration.fetch_add(1, std::memory_order_relaxed);
}

struct AnmSpriteInf {
    int32_t fileSlot = 0;
    int32_t entryIndex = 0;
    int32_t textureKey = 0;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float textureHeight = 0.0f;
    float textureWidth = 0.0f;
    float uLeft = 0.0f;
    float vTop = 0.0f;
    float uRight = 0.0f;
    float vBottom = 0.0f;
    float imageHeight = 0.0f;
    float imageWidth = 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
};

struct AnmFileInf {
    int32_t m_slot = 0;
    char m_name[260] = {};
    // Writable: scripts write their literal destinations into it.
    FileBuffer m_fileImage;
    std::unique_ptr<AnmVmInf[]> m_prototypes;
    int32_t m_entryCount = 0;
    int32_t m_scriptCount = 0;
    int32_t m_spriteCount = 0;
    std::unique_ptr<AnmSpriteInf[]> m_sprites;
    std::unique_ptr<AnmScript[]> m_scripts;
    std::unique_ptr<AnmTextureInf[]> m_textures;
    std::atomic<int32_t> m_loadStep{0};
    std::atomic<int32_t> m_unloadRequest{0};
    int32_t m_textureBytes = 0;
    int32_t m_createdCount = 0;
    // Set by the main thread when the textures could not all be made; waiting stops then.
    std::atomic<bool> m_loadFailed{false};
    // Set by the main thread once the prototypes are built.
    std::atomic<bool> m_ready{false};
    // Loading threads still reading or waiting on this record; it is not freed meanwhile.
    std::atomic<int32_t> m_busy{0};

    [[nodiscard]] bool ready() const { return m_ready.load(std::memory_order_acquire); }
    [[nodiscard]] const AnmScript* script(int32_t n) const {
        return n >= 0 && n < m_scriptCount && m_scripts && m_scripts[n].start ? &m_scripts[n]
                                                                              : nullptr;
    }
};

// Reads and checks a whole animation file image into the file record (counts, entries, names,
// sprite definitions, script bounds and every instruction). 0 on success, -1 with the reason
// logged when the image is damaged.
[[nodiscard]] int32_t parseAnmImage(AnmFileInf* file, FileBuffer image);
// Checks one script's instructions: sizes, operands, its end marker, and that every jump lands
// on an instruction. The script's length (through its end marker), or 0 when it is damaged.
[[nodiscard]] uint32_t validateAnmScript(std::span<const uint8_t> bytes, std::string* why);

// Reads the file by name from the archive, with the image files its entries name from disk.
[[nodiscard]] int32_t readAnmFile(AnmFileInf* file, const char* name);
[[nodiscard]] AnmFileInf* loadAnmSlot(int32_t slot, const char* name);
[[nodiscard]] AnmFileInf* preloadAnim(int32_t slot, const char* name);
[[nodiscard]] AnmFileInf* stepAnmLoading(AnmFileInf* file);
[[nodiscard]] int32_t createAnmEntryTexture(AnmFileInf* file, int32_t entryIndex,
                                            int32_t firstSprite, int32_t firstScript,
                                            AnmTextureInf* entry);
void unloadAnm(int32_t slot);
[[nodiscard]] AnmFileInf* anmFileBySlot(int32_t slot);
// Texture making a tick may spend on files still loading: a file of many entries is done in a
// few ticks instead of one entry a tick, and the frame still keeps its rate.
inline constexpr std::chrono::microseconds kAnmTextureBudget{8000};
// The system tick's step: unloads the slots marked for unloading and makes the textures of the
// slots still loading, lowest first, until the budget is spent (one at least). False when one
// failed.
[[nodiscard]] bool stepAnmSlots(std::chrono::microseconds budget = kAnmTextureBudget);
// True while no slot waits for its textures (a loading thread may poll it).
[[nodiscard]] bool anmLoaderIdle();

[[nodiscard]] int32_t loadVmSprite(AnmFileInf* file, AnmVmInf* vm, int32_t n);
[[nodiscard]] bool initVmFromScript(AnmFileInf* file, AnmVmInf* vm, int32_t n);
void startVmScript(AnmFileInf* file, AnmVmInf* vm, int32_t n);
