#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The leak suppressions name third-party libraries only: a block that our own code loses,
// whichever allocator it came from, must still be reported.
enum class Allocator { Malloc, Calloc, Realloc, New };

#if defined(__SANITIZE_ADDRESS__)
// Its only pointer is kept masked, so that the checker sees the block as lost until it is
// unmasked and freed again.
constexpr uintptr_t kMask = 0x5a5a5a5a5a5a5a5au;

uintptr_t loseBlock(Allocator allocator) {
    uintptr_t hidden = 0;
    // On a thread of its own, so that no register or stack slot still holds the pointer.
    std::thread([&] {
        void* p = nullptr;
        switch (allocator) {
        case Allocator::Malloc:
            p = std::malloc(48);
            break;
        case Allocator::Calloc:
            p = std::calloc(1, 48);
            break;
        case Allocator::Realloc:
            p = std::realloc(std::malloc(8), 48);
            break;
        case Allocator::New:
            p = new char[48];
            break;
        }
        hidden = reinterpret_cast<uintptr_t>(p) ^ kMask;
    }).join();
    return hidden;
}

void freeBlock(Allocator allocator, uintptr_t hidden) {
    void* p = reinterpret_cast<void*>(hidden ^ kMask);
    if (allocator == Allocator::New) {
        delete[] static_cast<char*>(p);
    } else {
        std::free(p);
    }
}

#endif

class LeakCheck : public ::testing::TestWithParam<Allocator> {};

TEST_P(LeakCheck, OwnLeakIsReported) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not a sanitizer build";
#else
    // Nothing else is reported first, so that the report below is this block's.
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0);
    const uintptr_t hidden = loseBlock(GetParam());
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
    freeBlock(GetParam(), hidden);
#endif
}

std::string allocatorName(const ::testing::TestParamInfo<Allocator>& info) {
    constexpr const char* kNames[] = {"Malloc", "Calloc", "Realloc", "New"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Allocators, LeakCheck,
                         ::testing::Values(Allocator::Malloc, Allocator::Calloc, Allocator::Realloc,
                                           Allocator::New),
                         allocatorName);

} // namespace
