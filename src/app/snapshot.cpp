/*
 * Copies the back buffer into a job on the calling thread, then has a writer thread encode it and
 * write the file. There is one job at a time: snapShotScreen waits for the last writer before it
 * replaces g_snapshotJob, which the thread reads through a plain pointer. g_snapshotWriting tells
 * the two sides who may touch the job.
 */
#include "app/snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "core/app/thread.h"
#include "core/files/bytes.h"
#include "core/files/file.h"
#include "core/log/log.h"
#include "platform/os/os.h"

namespace {

// The snapshot writer's buffers, owned by the writer while it runs.
struct SnapshotJob {
    std::string path;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
ThreadInf g_snapshotThread;
std::atomic<bool> g_snapshotWriting{false};
std::unique_ptr<SnapshotJob> g_snapshotJob;

} // namespace

std::optional<std::string> snapshotFileName(const std::string& userDir,
                                            bool (*exists)(const std::string&)) {
    char name[64];
    for (int32_t i = 0; i <= 9999; ++i) {
        // At least three digits: 7 gives qx09_007.bmp and 1234 gives qx09_1234.bmp.
        std::snprintf(name, sizeof name, "snapshot\\qx09_%.3d.bmp", i);
        std::string path = os::toDiskPath(userDir + name);
        if (!exists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> encodeSnapshotBmp(std::span<const uint8_t> pixels, uint32_t pitch,
                                       uint32_t width, uint32_t height) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 640 takes exactly 1920.
    const uint32_t rowSize = (width * 3 + 3) & ~3u;
    const uint32_t fileSize = 54 + rowSize * height;
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32(fileSize);
    w.u16(0);
    w.u16(0);
    w.u32(54);
    w.u32(40);
    w.i32(static_cast<int32_t>(width));
    w.i32(static_cast<int32_t>(height)); // positive: rows run bottom-up
    w.u16(1);
    w.u16(24);
    w.zeros(24);
    std::vector<uint8_t> out = w.take();
    out.resize(fileSize, 0);
    // A source too small for the size asked gives an empty result, which writeSnapshot takes as
    // nothing to write.
    if (size_t{pitch} * height > pixels.size() || size_t{width} * 4 > pitch) {
        return {};
    }
    for (uint32_t y = 0; y < height; ++y) {
        // The source has its top row first and the file its bottom row: at a height of 480, file
        // row 0 comes from source row 479.
        const uint8_t* src = pixels.data() + size_t(height - 1 - y) * pitch;
        uint8_t* dst = out.data() + 54 + size_t(y) * rowSize;
        for (uint32_t x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return out;
}

void waitForSnapshotWriter() {
    while (g_snapshotWriting.load()) {
        os::sleepMs(10);
    }
    stopThread(&g_snapshotThread);
}

int32_t snapShotScreen(const char* path) {
    waitForSnapshotWriter();
    switch (g_d3dDevice->backBufferFormat()) {
    case gfx::PixelFormat::ARGB8:
    case gfx::PixelFormat::XRGB8:
        break;
    case gfx::PixelFormat::RGB565:
        logPrintf(&g_log, "16bit は取り込めない\r\n");
        return 0;
    default:
        logPrintf(&g_log, "error : snapShotScreen\n");
        return 1;
    }
    gfx::PixelImage image;
    if (!g_d3dDevice->readTarget(nullptr, &image) || !image.pixels) {
        logPrintf(&g_log, "snapShotScreen : 確保しくり\r\n");
        return 0;
    }
    auto job = std::make_unique<SnapshotJob>();
    job->path = path;
    job->pitch = image.pitch;
    // The smaller of the two sizes, so the encoder stays within the image; the pitch remains the
    // image's own, since the rows still lie that far apart.
    job->width =
        std::min<uint32_t>(image.width, static_cast<uint32_t>(g_window.g_screenSize.width));
    job->height =
        std::min<uint32_t>(image.height, static_cast<uint32_t>(g_window.g_screenSize.height));
    job->pixels = std::move(image.pixels);
    g_snapshotJob = std::move(job);
    // Set before the thread starts: set afterwards, it could undo the clearing by a writer that
    // was already done, and the next wait would never end.
    g_snapshotWriting = true;
    if (startThread(&g_snapshotThread, writeSnapshot, g_snapshotJob.get()) == nullptr) {
        g_snapshotWriting = false;
        g_snapshotJob.reset();
    }
    return 0;
}

uint32_t writeSnapshot(void* arg) {
    auto* job = static_cast<SnapshotJob*>(arg);
    std::vector<uint8_t> bmp = encodeSnapshotBmp(
        {job->pixels.get(), size_t{job->pitch} * job->height}, job->pitch, job->width, job->height);
    debugLog("SnapShot! %s\n", job->path.c_str());
    if (!bmp.empty() && openWriteFile(job->path.c_str()) == 0) {
        // The headers and then the rows; a short write stops there and keeps no file.
        if (writeOpenFile(bmp.data(), 54)) {
            (void)writeOpenFile(bmp.data() + 54, bmp.size() - 54);
        }
        (void)closeOpenFile();
    }
    // Freed before the flag drops, because from then on the other side may replace the job.
    job->pixels.reset();
    g_snapshotWriting = false;
    return 0;
}

void resetSnapshotForTest() {
    waitForSnapshotWriter();
    g_snapshotJob.reset();
}
