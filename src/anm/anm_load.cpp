/*
 * Fills numbered slots with sprite files, makes their textures entry by entry, and sets sprites up
 * from the result. A loading thread claims a slot and reads the file; preloadAnim then posts load
 * step 1 and sleeps while stepAnmSlots, called on another thread, makes one texture per step. The
 * last step builds the script prototypes, marks the file ready and returns the step to 0. The slot
 * mutex guards claiming and emptying, while the busy count and the load step keep a record alive:
 * an unload that finds either non-zero only leaves a request, which a later stepAnmSlots carries
 * out. Sprites start as copies of the prototypes.
 */
#include <chrono>
#include <cstring>
#include <mutex>

#include "anm/anm_env.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/log/log.h"
#include "platform/os/os.h"

namespace {

// Claims of empty slots by loading threads.
std::mutex s_slotClaim;

// The slot's file, or a new empty record stored in it; fresh tells which.
AnmFileInf* claimAnmSlot(int32_t slot, bool* fresh) {
    *fresh = false;
    if (g_anmManager == nullptr) {
        logErrorPrintf(&g_log, "error : no sprite manager for file slot %d\r\n", slot);
        return nullptr;
    }
    // Held over both the look-up and the store, so two threads that claim the same empty slot
    // cannot each make a record.
    std::scoped_lock lock(s_slotClaim);
    AnmFileInf* file = g_anmManager->m_files[slot].load(std::memory_order_acquire);
    if (file != nullptr) {
        // The file is the new owner's now: an unload still waiting for an earlier loader must
        // not free it under them.
        file->m_unloadRequest.store(0, std::memory_order_release);
        // The file may still be loading, and fresh stays false, which tells the caller not to read
        // it again.
        return file;
    }
    auto made = std::make_unique<AnmFileInf>();
    made->m_slot = slot;
    // Set before the record can be seen in the slot, so no unload can free it ahead of the read.
    // Relaxed is enough, because the release store of the pointer below publishes it.
    made->m_busy.store(1, std::memory_order_relaxed);
    // The slot owns it from here; releaseAnmSlot and the manager's end free it.
    file = made.release();
    g_anmManager->m_files[slot].store(file, std::memory_order_release);
    *fresh = true;
    return file;
}

// Freed under the claim lock, so that a thread which looks into a slot's file under that lock
// never finds it freed.
void releaseAnmSlot(AnmFileInf* file) {
    std::scoped_lock lock(s_slotClaim);
    g_anmManager->m_files[file->m_slot].store(nullptr, std::memory_order_release);
    noteAnmTextureChange();
    // Declared after the lock and so destroyed before it: the record is freed while the lock is
    // still held.
    const std::unique_ptr<AnmFileInf> owned(file);
}

// A fresh slot: the file read into it, or the slot emptied again.
AnmFileInf* readIntoSlot(AnmFileInf* file, const char* name) {
    if (readAnmFile(file, name) != 0) {
        releaseAnmSlot(file);
        return nullptr;
    }
    return file;
}

// Runs each script once with its timers at -1 and keeps the state this leaves, from which
// initVmFromScript copies new sprites. Needs the sprite and script tables of all entries to be
// filled.
void buildPrototypes(AnmFileInf* file) {
    for (int32_t k = 0; k < file->m_scriptCount; ++k) {
        AnmVmInf* vm = &file->m_prototypes[k];
        resetVm(vm);
        vm->m_protoScript = static_cast<int16_t>(k);
        vm->m_fileSlot = file->m_slot;
        vm->m_scriptIndex = k;
        vm->m_scriptOffset = 0;
        vm->m_drawFlags &= ~(DRAW_FLIP_X | DRAW_FLIP_Y);
        vm->setPauseClass(2);
        for (TimerInf* t : {&vm->m_timer, &vm->m_ageTimer}) {
            t->prev = -2;
            t->cur = -1;
            t->curF = -1.0f;
        }
        vm->m_drawFlags &= ~DRAW_VISIBLE;
        runVm(vm);
    }
}

// The slot must be emptied first. The sprites are only marked here and are freed by a later walk,
// which collects a marked sprite without running its script, so the freed file image is not read
// for it.
void freeAnmFile(AnmFileInf* file) {
    deleteVmsOfFile(file);
    noteAnmTextureChange();
    const std::unique_ptr<AnmFileInf> owned(file);
}

} // namespace

// Takes no lock, so callers that hold the slot mutex can use it. Without that mutex nothing here
// stops the record from being freed after the return.
AnmFileInf* anmFileBySlot(int32_t slot) {
    if (!isAnmSlot(slot) || g_anmManager == nullptr) {
        return nullptr;
    }
    return g_anmManager->m_files[slot].load(std::memory_order_acquire);
}

// Reads the file but posts no load step and does not wait for one. A slot already in use gives
// back its present file, whatever name was asked for.
AnmFileInf* loadAnmSlot(int32_t slot, const char* name) {
    if (!isAnmSlot(slot)) {
        logErrorPrintf(&g_log, "テクスチャ格納先が足りません\r\n");
        return nullptr;
    }
    bool fresh = false;
    AnmFileInf* file = claimAnmSlot(slot, &fresh);
    if (file == nullptr || !fresh) {
        return file;
    }
    file = readIntoSlot(file, name);
    if (file != nullptr) {
        file->m_busy.fetch_sub(1, std::memory_order_release);
    }
    return file;
}

// Blocks until the load step is back at 0 or a quit is requested, so it must not run on the thread
// that calls stepAnmSlots. A result other than null does not prove that the textures exist: a
// failed step returns the file too, with m_loadFailed set.
AnmFileInf* preloadAnim(int32_t slot, const char* name) {
    debugPrint("::preloadAnim : %s\n", name);
    if (!isAnmSlot(slot)) {
        logErrorPrintf(&g_log, "テクスチャ格納先が足りません\r\n");
        return nullptr;
    }
    bool fresh = false;
    AnmFileInf* file = claimAnmSlot(slot, &fresh);
    if (file == nullptr || !fresh) {
        debugPrint("::preloadAnim already : %s\n", name);
        return file;
    }
    file = readIntoSlot(file, name);
    if (file == nullptr) {
        return nullptr;
    }
    // The step is the entry index plus one, with 0 for no work. The release store hands everything
    // read so far to the stepping thread, which loads the step with acquire.
    file->m_loadStep.store(1, std::memory_order_release);
    while (!anmQuitRequested() && file->m_loadStep.load(std::memory_order_acquire) != 0) {
        os::sleepMs(1);
    }
    debugPrint("::preloadAnimEnd : %s\n", name);
    // The last touch of the record by this thread.
    file->m_busy.fetch_sub(1, std::memory_order_release);
    return file;
}

// Makes the texture of entry step - 1. With 3 entries, steps 1, 2 and 3 make entries 0, 1 and 2,
// and the third also finishes the file. Null means failure.
AnmFileInf* stepAnmLoading(AnmFileInf* file) {
    const int32_t step = file->m_loadStep.load(std::memory_order_acquire);
    const int32_t index = step - 1;
    // A file without entries fails here as well: step 1 gives index 0, which is not below a count
    // of 0.
    if (index < 0 || index >= file->m_entryCount) {
        file->m_loadFailed.store(true, std::memory_order_release);
        file->m_loadStep.store(0, std::memory_order_release);
        return nullptr;
    }
    // Sprites and scripts are numbered through the whole file: after entries with 10 and 5
    // sprites, the third entry's first sprite is 15.
    int32_t firstSprite = 0;
    int32_t firstScript = 0;
    for (int32_t i = 0; i < index; ++i) {
        firstSprite += file->m_textures[i].m_header.spriteCount;
        firstScript += file->m_textures[i].m_header.scriptCount;
    }
    if (createAnmEntryTexture(file, index, firstSprite, firstScript, &file->m_textures[index]) !=
        1) {
        // The flag goes first, because step 0 releases the waiting thread, which must then find
        // the failure recorded.
        file->m_loadFailed.store(true, std::memory_order_release);
        file->m_loadStep.store(0, std::memory_order_release);
        return nullptr;
    }
    if (index + 1 < file->m_entryCount) {
        file->m_loadStep.store(step + 1, std::memory_order_release);
        return file;
    }
    buildPrototypes(file);
    // Ready comes before step 0 for the same reason: once the step is 0 the loader goes on, and an
    // unload may follow as soon as the busy count drops.
    file->m_ready.store(true, std::memory_order_release);
    file->m_loadStep.store(0, std::memory_order_release);
    return file;
}

// Returns 1, or -1 on failure. The pixels come from the entry's own block, from an image found by
// name, from a render target of screen size for names starting with @R, or from blank texels for
// other names starting with @. The sprite rectangles and script rows are filled in only after that
// has worked.
int32_t createAnmEntryTexture(AnmFileInf* file, int32_t entryIndex, int32_t firstSprite,
                              int32_t firstScript, AnmTextureInf* entry) {
    AnmEntryHeader& h = entry->m_header;
    if (h.version != kAnmVersion) {
        logErrorPrintf(&g_log, "アニメのバージョンが違います %s\r\n", file->m_name);
        return -1;
    }
    const std::span<uint8_t> image = file->m_fileImage.bytes();
    int32_t bytes = 0;
    if (h.embedded != 0) {
        bytes = loadAnmTexturePixels(entry, image.subspan(entry->m_entryOffset + h.blockOffset),
                                     h.format, h.width, h.height);
        if (bytes < 0) {
            logErrorPrintf(&g_log,
                           "テクスチャが作成できません。データが失われてるか壊れています %s\r\n",
                           file->m_name);
            return -1;
        }
    } else if (entry->m_name.empty() || entry->m_name[0] != '@') {
        bytes = loadAnmTextureImage(entry, h.format, h.width, h.height, h.x, h.y);
        if (bytes < 0) {
            logErrorPrintf(&g_log,
                           "テクスチャ %s が作成できません。データが失われてるか壊れています\r\n",
                           entry->m_name.c_str());
            return -1;
        }
    } else if (entry->m_name.size() > 1 && entry->m_name[1] == 'R') {
        // The header in the image reads the screen size afterwards too.
        h.width = static_cast<uint16_t>(anmScreenWidth());
        h.height = static_cast<uint16_t>(anmScreenHeight());
        // Stores both sizes low byte first, the width at bytes 10 and 11 of the entry and the
        // height at 12 and 13. A width of 640 is 0x280 and is written as 0x80, 0x02.
        for (int i = 0; i < 2; ++i) {
            image[entry->m_entryOffset + 10 + i] = static_cast<uint8_t>(h.width >> (8 * i));
            image[entry->m_entryOffset + 12 + i] = static_cast<uint8_t>(h.height >> (8 * i));
        }
        (void)createAnmRenderTarget(entry, h.width, h.height);
    } else {
        // Tested before the texels are allocated, since the sizes come straight from the file.
        if (h.format == 0 || h.width > img::kMaxImageSide || h.height > img::kMaxImageSide) {
            logErrorPrintf(&g_log,
                           "テクスチャが作成できません。データが失われてるか壊れています %s\r\n",
                           file->m_name);
            return -1;
        }
        entry->m_flags &= ~ANM_TEXTURE_RENDER_TARGET;
        entry->m_texels = blankAnmTexels(h.format, h.width, h.height);
        noteAnmTextureChange();
        entry->m_texture.reset();
        // Without a device the blank texels alone are kept and the entry still succeeds.
        if (AnmTextureDevice* device = anmTextureDevice()) {
            entry->m_texture = device->createTexture(h.width, h.height, false);
            if (!entry->m_texture) {
                logErrorPrintf(&g_log,
                               "テクスチャが作成できません。データが失われてるか壊れています\r\n");
                return -1;
            }
            updateAnmTexture(entry, 0, 0, h.width, h.height);
        }
        entry->m_bytesPerPixel = g_anmTexBytesPerPixel[h.format];
        bytes = static_cast<int32_t>(h.width * entry->m_bytesPerPixel * h.height);
    }
    // A render target adds nothing, as bytes stays 0 on that path.
    file->m_textureBytes += bytes;

    const float W = static_cast<float>(entry->m_texels.width);
    const float H = static_cast<float>(entry->m_texels.height);
    // The texels may differ in size from the header, whose units the sprite definitions use. With
    // a header width of 256 and texels 512 wide, sx is 2: a sprite at x 16, width 32, gets left
    // 32, right 96, and u from 0.0625 to 0.1875.
    const float sx = W / static_cast<float>(h.width);
    const float sy = H / static_cast<float>(h.height);
    for (size_t i = 0; i < entry->m_spriteDefs.size(); ++i) {
        const AnmSpriteDef& d = entry->m_spriteDefs[i];
        AnmSpriteInf& s = file->m_sprites[firstSprite + i];
        s.fileSlot = file->m_slot;
        s.entryIndex = entryIndex;
        // The entry takes the low 8 bits and the slot those above: entry 2 of slot 3 gives 770.
        // Keys stay distinct while entry indexes are below 256.
        s.textureKey = entryIndex | file->m_slot << 8;
        s.left = d.x * sx;
        s.top = d.y * sy;
        s.right = (d.x + d.width) * sx;
        s.bottom = (d.y + d.height) * sy;
        s.textureHeight = H;
        s.textureWidth = W;
        s.uLeft = s.left / W;
        s.vTop = s.top / H;
        s.uRight = s.right / W;
        s.vBottom = s.bottom / H;
        // Dividing the scale out again gives the size in the file's own units, 32 in the example
        // above, however large the texture is.
        s.imageWidth = (s.right - s.left) / sx;
        s.imageHeight = (s.bottom - s.top) / sy;
        s.sx = sx;
        s.sy = sy;
    }
    for (size_t j = 0; j < entry->m_scriptRows.size(); ++j) {
        file->m_scripts[firstScript + j] = entry->m_scriptRows[j];
    }
    return 1;
}

// Frees the file at once when no thread holds it, otherwise leaves a request. Claiming the slot
// again before the request is met cancels it.
void unloadAnm(int32_t slot) {
    AnmFileInf* file = nullptr;
    {
        // Under the claim lock: a loading thread that fails frees its fresh file under it.
        std::scoped_lock lock(s_slotClaim);
        file = anmFileBySlot(slot);
        if (file == nullptr) {
            return;
        }
        // A loading thread still holds the record: the system tick unloads it once it is free.
        if (file->m_busy.load(std::memory_order_acquire) != 0 ||
            file->m_loadStep.load(std::memory_order_acquire) != 0) {
            file->m_unloadRequest.store(1, std::memory_order_release);
            return;
        }
        g_anmManager->m_files[slot].store(nullptr, std::memory_order_release);
    }
    // Outside the block, so the slot mutex is not held while deleteVmsOfFile takes the sprite
    // lock.
    freeAnmFile(file);
}

// Looks at load steps only: a file that is still being read has step 0 and does not count as work.
bool anmLoaderIdle() {
    if (g_anmManager == nullptr) {
        return true;
    }
    std::scoped_lock lock(s_slotClaim);
    for (int32_t slot = 0; slot < kAnmSlotCount; ++slot) {
        const AnmFileInf* file = anmFileBySlot(slot);
        if (file != nullptr && file->m_loadStep.load(std::memory_order_acquire) != 0) {
            return false;
        }
    }
    return true;
}

namespace {

enum class SlotStep { Idle, Stepped, Failed };

// Unloads the slots marked for it up to the lowest slot still loading, and makes one entry's
// texture for that slot.
SlotStep stepLowestSlot() {
    for (int32_t slot = 0; slot < kAnmSlotCount; ++slot) {
        AnmFileInf* file = nullptr;
        bool unload = false;
        bool step = false;
        {
            // A fresh file that its loading thread fails to read is freed under this lock; once
            // it has a load step its thread waits for it and frees nothing.
            std::scoped_lock lock(s_slotClaim);
            file = anmFileBySlot(slot);
            if (file == nullptr) {
                continue;
            }
            // Read under the lock together with the request and the busy count, so the choice
            // between unloading and stepping rests on one look at the slot.
            step = file->m_loadStep.load(std::memory_order_acquire) != 0;
            // An unload waits while a loading thread still holds the file; its loading goes on.
            // The slot is emptied under the lock, so that a claim which cancels the request
            // either comes first or finds the slot empty.
            unload = !step && file->m_unloadRequest.load(std::memory_order_acquire) != 0 &&
                     file->m_busy.load(std::memory_order_acquire) == 0;
            if (unload) {
                g_anmManager->m_files[slot].store(nullptr, std::memory_order_release);
            }
        }
        if (unload) {
            freeAnmFile(file);
            continue;
        }
        if (step) {
            // Runs without the slot mutex, so claims need not wait for a texture. The file cannot
            // go meanwhile, because unloadAnm only leaves a request while the step is non-zero.
            return stepAnmLoading(file) != nullptr ? SlotStep::Stepped : SlotStep::Failed;
        }
    }
    return SlotStep::Idle;
}

} // namespace

// The time is checked after each step, so at least one step runs even with no budget, and the last
// may overrun: with 2000 microseconds and steps of 900, the third still runs and ends at 2700.
// False means a step failed; other slots wait for the next call.
bool stepAnmSlots(std::chrono::microseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        const SlotStep s = stepLowestSlot();
        if (s == SlotStep::Failed) {
            return false;
        }
        if (s == SlotStep::Idle || std::chrono::steady_clock::now() >= deadline) {
            return true;
        }
    }
}

// Returns -1 and leaves the sprite untouched when the file has no image or n is out of range.
int32_t loadVmSprite(AnmFileInf* file, AnmVmInf* vm, int32_t n) {
    if (file == nullptr || !file->m_fileImage || n < 0 || n >= file->m_spriteCount) {
        return -1;
    }
    const AnmSpriteInf& s = file->m_sprites[n];
    vm->m_spriteIndex = n;
    // Drawing looks the image up where it came from.
    setFlag(&vm->m_runFlags, RUN_ASCII_IMAGE,
            file->m_slot == ANM_SLOT_ASCII && vm->m_fileSlot != ANM_SLOT_ASCII);
    // Corner order is top left, top right, bottom left, bottom right.
    vm->m_uvCorners[0] = {s.uLeft, s.vTop};
    vm->m_uvCorners[1] = {s.uRight, s.vTop};
    vm->m_uvCorners[2] = {s.uLeft, s.vBottom};
    vm->m_uvCorners[3] = {s.uRight, s.vBottom};
    vm->m_imageSize = {s.imageWidth, s.imageHeight};
    // The scale is relative to a side of 256: an image 64 wide gives 0.25.
    matrixScaling(&vm->m_baseMatrix, s.imageWidth / 256.0f, s.imageHeight / 256.0f, 1.0f);
    vm->m_worldMatrix = vm->m_baseMatrix;
    // Guards the divisions; a sprite without a texture size keeps its earlier texture matrix. The
    // scale is the part of the texture the sprite covers: 32 / 512 * 2 is 0.125, the same as
    // uRight - uLeft.
    if (s.textureWidth > 0.0f && s.textureHeight > 0.0f) {
        matrixScaling(&vm->m_textureMatrix, s.imageWidth / s.textureWidth * s.sx,
                      s.imageHeight / s.textureHeight * s.sy, 1.0f);
    }
    return 0;
}

// Prepares a sprite without running its script; the caller runs the first frame. False leaves the
// sprite unchanged.
bool initVmFromScript(AnmFileInf* file, AnmVmInf* vm, int32_t n) {
    if (file == nullptr || !file->ready() || file->script(n) == nullptr) {
        return false;
    }
    // Saved over the reset below: registerVm builds the sprite's id from the pool index, and
    // getVmById finds the slot by it.
    const int32_t poolIndex = vm->m_poolIndex;
    const Vec3 basePos = vm->m_basePos;
    static_cast<AnmVmRunFields&>(*vm) = AnmVmRunFields{};
    vm->m_poolIndex = poolIndex;
    vm->m_basePos = basePos;
    // The reset clears the links too, and the lists reach a sprite through its node's owner, so
    // the owners are set again. A caller that restarts a listed sprite must save and restore its
    // links itself, as restartVmScript7 does.
    vm->m_listNode.owner = vm;
    vm->m_siblingNode.owner = vm;
    vm->m_childList.owner = vm;
    copyVmPrototype(vm, file->m_prototypes[n]);
    setTimer(&vm->m_timer, 0);
    setTimer(&vm->m_ageTimer, 0);
    return true;
}

// Switches an existing sprite to script n and runs its first frame at once. Unlike
// initVmFromScript it copies no prototype, so state not set here carries over from the earlier
// script.
void startVmScript(AnmFileInf* file, AnmVmInf* vm, int32_t n) {
    if (file == nullptr || file->script(n) == nullptr ||
        file->m_loadStep.load(std::memory_order_acquire) != 0) {
        // Must precede the reset, which drops the child list: afterwards the children could no
        // longer be found to be marked and unlinked.
        detachVmChildren(vm);
        static_cast<AnmVmPrototypeFields&>(*vm) = AnmVmPrototypeFields{};
        static_cast<AnmVmRunFields&>(*vm) = AnmVmRunFields{};
        return;
    }
    vm->m_protoScript = static_cast<int16_t>(n);
    vm->m_drawFlags &= ~(DRAW_FLIP_X | DRAW_FLIP_Y);
    vm->m_fileSlot = file->m_slot;
    vm->m_scriptIndex = n;
    vm->m_scriptOffset = 0;
    // A listed sprite whose script had ended may have left the run list; without the wake, the
    // update walk would pass it by.
    wakeListedVm(vm);
    vm->setPauseClass(2);
    setTimer(&vm->m_timer, 0);
    setTimer(&vm->m_ageTimer, 0);
    vm->m_drawFlags &= ~DRAW_VISIBLE;
    runVm(vm);
    // Class 2 was set before the run, so finding it still there means the script left no other
    // class, and 1 takes its place.
    if (vm->pauseClass() == 2) {
        vm->setPauseClass(1);
    }
}
