// Snapshots: the back buffer read back and written as a 24-bit BMP in the user folder by a
// thread of its own, so that the frame does not wait for the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The first free "%ssnapshot\qx09_%.3d.bmp" from 0 to 9999, or nothing when all exist.
[[nodiscard]] std::optional<std::string> snapshotFileName(const std::string& userDir,
                                                          bool (*exists)(const std::string&));
// 0, or 1 when the back buffer's format cannot be captured.
int32_t snapShotScreen(const char* path);
// The writer thread's routine.
uint32_t writeSnapshot(void* arg);
// Waits for a snapshot still being written.
void waitForSnapshotWriter();
// A 24-bit bottom-up BMP of the top-left width x height pixels of a BGRA image (top row
// first, rows pitch bytes apart).
[[nodiscard]] std::vector<uint8_t>
encodeSnapshotBmp(std::span<const uint8_t> pixels, uint32_t pitch, uint32_t width, uint32_t height);
// Tests: waits for the writer and frees its buffers.
void resetSnapshotForTest();
