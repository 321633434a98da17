// The character and shot type screens of the sample data: beside the list, the entry the list
// marks shows its picture and a line on it, so that a new player does not choose blind.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "core/app/window.h"
#include "game/anm_slot_load.h"
#include "game/scene/sample_archive_fixture.h"

namespace {

struct Box {
    float left, top, right, bottom;
};

Box boxOf(AnmVmInf* vm) {
    Vec3 c[4];
    buildVmQuad(vm, c);
    return {std::min(c[0].x, c[3].x), std::min(c[0].y, c[3].y), std::max(c[0].x, c[3].x),
            std::max(c[0].y, c[3].y)};
}

bool overlaps(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class SelectPictures : public SampleArchiveTest {
protected:
    SelectPictures() : SampleArchiveTest("qx09_select_pictures") {}
    void SetUp() override {
        SampleArchiveTest::SetUp();
        g_window.g_screenSize = {640, 480};
        g_window.g_screenScale = 1.0f;
    }
};

TEST_F(SelectPictures, TheMarkedEntryShowsItsPictureAndLineBesideTheList) {
    ASSERT_TRUE(loadAnmSlotReady(ANM_SLOT_TITLE, "title.anm"));
    struct List {
        int32_t script;
        int32_t firstRow;
        int32_t firstPicture;
        std::initializer_list<int32_t> marks;
    };
    // Characters (normal and Extra), then shot types: their rows, pictures and the
    // interrupts that mark entry k (k added).
    const List lists[] = {{130, 118, 300, {7, 13}},
                          {132, 118, 300, {7, 13}},
                          {131, 127, 306, {7, 13, 31}},
                          {133, 127, 306, {7, 13, 31}}};
    for (const List& list : lists) {
        AnmVmId id = 0;
        createUiVm(anmFileBySlot(ANM_SLOT_TITLE), &id, list.script);
        AnmVmInf* vm = getVmById(id);
        ASSERT_NE(vm, nullptr) << list.script;
        interruptAndRunVm(id, 3);
        for (int32_t k = 0; k < 3; ++k) {
            for (const int32_t mark : list.marks) {
                interruptAndRunVm(id, mark + k);
                for (int32_t j = 0; j < 3; ++j) {
                    for (const int32_t script :
                         {list.firstPicture + j, list.firstPicture + 3 + j}) {
                        AnmVmInf* shown = findChildByScript(vm, script, 0);
                        ASSERT_NE(shown, nullptr) << list.script << " child " << script;
                        EXPECT_EQ(shown->m_colour1.a == 255, j == k)
                            << list.script << " marked " << k << " by " << mark + k << ": "
                            << script;
                        // On the screen, and clear of every row of the list.
                        const Box box = boxOf(shown);
                        EXPECT_TRUE(box.left >= 0.0f && box.right <= 640.0f && box.top >= 0.0f &&
                                    box.bottom <= 480.0f)
                            << script;
                        for (int32_t row = 0; row < 3; ++row) {
                            AnmVmInf* r = findChildByScript(vm, list.firstRow + row, 0);
                            ASSERT_NE(r, nullptr);
                            EXPECT_FALSE(overlaps(box, boxOf(r))) << script << " over row " << row;
                        }
                    }
                }
            }
        }
        // Leaving the list takes them away with its rows.
        interruptAndRunVm(id, 6);
        for (int32_t j = 0; j < 6; ++j) {
            EXPECT_EQ(findChildByScript(vm, list.firstPicture + j, 0)->m_colour1.a, 0)
                << list.script << " left, child " << list.firstPicture + j;
        }
        deleteVmById(id);
    }
}

} // namespace
