/*
 * Runs the items that drop, fly to the player and pay out when collected. Slots come from two free
 * lists, ordinary and cancel items, so a burst of one kind cannot use up the other; a bit per slot
 * marks the live ones, and the update and draw tasks visit only those. spawnItem takes a slot,
 * calcItem moves it through its states (waiting, falling, tossed, magnet, attracted), and
 * applyItemEffect changes the shared run state before freeItem returns the slot. create must have
 * succeeded before anything is spawned.
 */
#include "game/item/item_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "anm/anm_draw.h"
#include "anm/anm_file.h"
#include "anm/anm_manager.h"
#include "anm/effect.h"
#include "core/app/frame_order.h"
#include "core/app/owned_task.h"
#include "core/draw/playfield.h"
#include "core/input/input.h"
#include "core/log/log.h"
#include "core/maths/maths.h"
#include "core/maths/rng.h"
#include "core/sound/sound.h"
#include "game/bullet/bullet_anm.h"
#include "game/gamestate.h"
#include "game/hud/front.h"
#include "game/hud/popup.h"
#include "game/item/spirit.h"
#include "game/player/bomb.h"
#include "game/player/player.h"
#include "game/scene/game_scene.h"

// Indexed by type - 1: the first column is the item's own script, the second that of the arrow
// shown while it is above the screen. Cancel items read only the first.
const int16_t g_itemScriptTable[14][2] = {
    {112, 134}, {113, 135}, {114, 136}, {115, 137}, {116, 138}, {117, 139}, {118, 140},
    {119, 141}, {120, -1},  {121, -1},  {122, -1},  {123, -1},  {124, -1},  {125, -1},
};

// Indexed by type - ITEM_CANCEL_FIRST, in hundreds of point value: the entry 5 raises it by 500.
const int32_t g_itemValueTable[6] = {5, 10, 20, 30, 40, 50};

namespace {

constexpr float kGravity = 0.03f;
constexpr float kFallSpeedCap = 2.0f;
constexpr float kRemoveBelow = 472.0f;
constexpr float kRemoveSide = 200.0f;
constexpr float kSpawnSide = kPlayfieldHalfWidth;
constexpr float kAttractGrowth = 0.2f;
constexpr float kAttractCap = 12.0f;
constexpr int32_t kBombPullFrames = 60;
constexpr int32_t kScoreCap = 999999999;
constexpr int32_t kMaxLives = 8;
constexpr int32_t kAppearEffectScript = 101;
constexpr int32_t kAppearEffectLayer = 3;
constexpr uint32_t kOpaqueWhite = 0xffffffff;
constexpr uint32_t kPowerUpColour = 0xffffff40;
constexpr int32_t kPowerUpGlyph = -1;

constexpr int32_t kBannerExtend = 4;

uint32_t sceneFlags() {
    return currentGameSceneFlags();
}

bool isCancelType(int32_t type) {
    return type >= ITEM_CANCEL_FIRST && type <= ITEM_CANCEL_LAST;
}

void setColour(AnmVmInf* vm, uint32_t argb) {
    // The bytes go in lowest first: 0xffffff40 is passed as 0x40, 0xff, 0xff, 0xff.
    vm->m_colour1 = AnmColour{static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                              static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
}

bool visible(const AnmVmInf& vm) {
    return (vm.m_drawFlags & DRAW_VISIBLE) != 0;
}

void addScore(int32_t amount) {
    RunStateInf& run = g_gameState.m_run;
    // Summed in 64 bits so that the addition cannot overflow before the clamp. The score is kept
    // without its last digit, where the panel prints the continues, so an amount of 10 reads as
    // 100 points.
    const int64_t s = static_cast<int64_t>(run.m_score) + amount;
    run.m_score = static_cast<int32_t>(std::clamp<int64_t>(s, 0, kScoreCap));
}

void addPointValue(int32_t amount) {
    RunStateInf& run = g_gameState.m_run;
    const int64_t v = static_cast<int64_t>(run.m_pointValue) + amount;
    run.m_pointValue = static_cast<int32_t>(std::min<int64_t>(v, run.m_pointValueCap));
}

// The point value in hundredths, cut to a multiple of 10.
int32_t pointBase() {
    // 123456 gives 1234, then 1230.
    const int32_t p = g_gameState.m_run.m_pointValue / 100;
    return p - p % 10;
}

// The power level; a run state without a sane power per level has one level.
int32_t powerLevel(int32_t power) {
    const int32_t per = g_gameState.m_run.m_powerPerLevel;
    return per > 0 ? power / per : 0;
}

void refreshLifeIcons() {
    setLifeIcons(g_gameState.m_run.m_lives, g_gameState.m_run.m_lifePieces);
}

void popup(const Vec3* at, int32_t value, uint32_t colour) {
    addPopupNumber(*at, value, colour);
}

// Power up by amount, limited to the maximum; true when the level changed.
bool addPower(int32_t amount, bool* limited) {
    RunStateInf& run = g_gameState.m_run;
    // The old power is kept to compare levels after the cut. With a maximum of 400, 300 + 100
    // leaves limited false, while 350 + 100 stores 400 and sets it.
    const int32_t old = run.m_power;
    const int64_t next = static_cast<int64_t>(old) + amount;
    // Landing exactly on the maximum is not a cut.
    *limited = next > run.m_powerMax;
    run.m_power = static_cast<int32_t>(std::min<int64_t>(next, run.m_powerMax));
    return powerLevel(old) != powerLevel(run.m_power);
}

void powerUpShown(const Vec3* at) {
    // Callers have already stored the new power. The negative number below makes addPopupNumber
    // show its special glyph.
    setOptionsByPower(g_player.get());
    popup(at, kPowerUpGlyph, kPowerUpColour);
    playSePanned(at->x, SeId::PowerUp);
}

void collectPoint(int32_t itemState, const Vec3* at, bool count) {
    uint32_t colour = 0;
    ItemPlayerView player;
    // The value depends on the player's height, not the item's. Without a player, y is 0, which
    // lies above the collect line and so gives the full value.
    const float y = playerItemView(&player) ? player.pos.y : 0.0f;
    const int32_t value = pointItemValue(y, itemState, &colour);
    popup(at, value, colour);
    addScore(value / 10);
    // A power item picked up at maximum power pays like a point item but passes false here, so it
    // stays out of the count.
    if (count) {
        ++g_gameState.m_run.m_pointItems;
    }
}

void addLife() {
    RunStateInf& run = g_gameState.m_run;
    if (run.m_lives >= kMaxLives) {
        return;
    }
    ++run.m_lives;
    refreshLifeIcons();
    playSe(SeId::Extend);
    showFrontBanner(0, kBannerExtend);
}

void collectLifePiece() {
    RunStateInf& run = g_gameState.m_run;
    // With no room for another life the piece becomes a bomb piece, and pieces already gathered
    // are dropped.
    if (run.m_lives >= kMaxLives) {
        run.addBombPiece();
        run.m_lifePieces = 0;
        return;
    }
    ++run.m_lifePieces;
    // The need is looked up again on each pass because m_extends has moved on. With 2 pieces held
    // and a need of 3, one more gives a life and leaves 0. Once no extends remain the need is
    // 99999999, which ends the loop.
    for (;;) {
        const int32_t need = lifePiecesForExtend(run.m_extends, run.m_difficulty);
        if (run.m_lifePieces < need) {
            break;
        }
        run.m_lifePieces -= need;
        addLife();
        ++run.m_extends;
    }
    refreshLifeIcons();
}

void collectBomb(const Vec3* at) {
    RunStateInf& run = g_gameState.m_run;
    ++run.m_bombs;
    // At the limit the extra bomb is taken back and no sound plays.
    if (run.m_bombs > kMaxBombs) {
        run.m_bombs = kMaxBombs;
    } else {
        playSePanned(at->x, SeId::CardGet);
    }
    refreshBombIcons();
}

void collectPower(int32_t type, int32_t itemState, const Vec3* at) {
    RunStateInf& run = g_gameState.m_run;
    bool limited = false;
    // At maximum power the item is turned into points or point value instead. The popup of 20000
    // matches the 2000 added, since the score leaves out its last digit.
    if (run.m_power >= run.m_powerMax) {
        if (type == ITEM_POWER) {
            collectPoint(itemState, at, false);
        } else if (type == ITEM_BIG_POWER) {
            addScore(2000);
            popup(at, 20000, 0xff808080);
            playSePanned(at->x, SeId::PowerUp);
        } else {
            addPointValue(10000);
            popup(at, 100, 0xff40ff40);
            playSePanned(at->x, SeId::PowerUp);
        }
        return;
    }
    // A big item is worth one whole level: at 250 with 100 per level it gives 350, going from
    // level 2 to level 3. A full one adds the entire maximum and relies on addPower to cut the
    // sum.
    const int32_t amount = type == ITEM_POWER       ? 1
                           : type == ITEM_BIG_POWER ? run.m_powerPerLevel
                                                    : run.m_powerMax;
    const bool crossed = addPower(amount, &limited);
    if (type != ITEM_POWER && limited) {
        showFrontBanner(0, kBannerFullPower);
    }
    if (crossed || type == ITEM_FULL_POWER) {
        powerUpShown(at);
    }
    if (type != ITEM_FULL_POWER) {
        addScore(10);
    }
}

void runAppearEffect(ItemInf* item) {
    int32_t sound = -1;
    switch (item->m_type) {
    case ITEM_POWER:
    case ITEM_POINT:
        // Point and power items use the sound given at the spawn, where a negative number means
        // silence. Types that reach the default case get neither effect nor sound.
        sound = item->m_appearSound;
        break;
    case ITEM_LIFE_PIECE:
    case ITEM_LIFE:
        sound = seNumber(SeId::LifeAppear);
        break;
    case ITEM_BOMB_PIECE:
    case ITEM_BOMB:
        sound = seNumber(SeId::BombAppear);
        break;
    default:
        return;
    }
    if (g_effectManager != nullptr && g_effectManager->m_files[0] != nullptr) {
        AnmVmId id = 0;
        createVmAt(g_effectManager->m_files[0], &id, kAppearEffectScript, &item->m_pos, 0.0f,
                   kAppearEffectLayer);
        if (id != 0) {
            addEffectHandle(id);
        }
    }
    if (sound >= 0) {
        playSePanned(item->m_pos.x, sound);
    }
}

// Whether falling items fly to the player by themselves this frame.
bool autoCollecting(const ItemPlayerView& player) {
    // A player who is dying or has been hit cannot pull by height, but a bomb aged 0 to 59 frames
    // or a running dialogue pulls in any state.
    if (player.state != kPlayerStateDying && player.state != kPlayerStateHit &&
        player.pos.y < autoCollectLine()) {
        return true;
    }
    const int32_t bomb = bombAge();
    return (bomb >= 0 && bomb < kBombPullFrames) || dialogueRunning();
}

// Box corner 0 holds the smaller coordinates and corner 1 the larger. Edges count as inside, and z
// is ignored.
bool inBox(const Vec3& p, const Vec3 box[2]) {
    return p.x >= box[0].x && p.x <= box[1].x && p.y >= box[0].y && p.y <= box[1].y;
}

void moveByVelocity(ItemInf* item, float speed) {
    item->m_pos.x += item->m_vel.x * speed;
    item->m_pos.y += item->m_vel.y * speed;
    item->m_pos.z += item->m_vel.z * speed;
}

bool leftPlayfield(const ItemInf& item) {
    // There is no limit at the top: an item thrown above the screen falls back in, and drawItem
    // shows its arrow meanwhile.
    return item.m_pos.y > kRemoveBelow || std::fabs(item.m_pos.x) >= kRemoveSide;
}

void attract(ItemInf* item, const ItemPlayerView& player, float speed) {
    const float dy = player.pos.y - item->m_pos.y;
    const float dx = player.pos.x - item->m_pos.x;
    // The aim is taken anew on each call, so the item follows a moving player. Exactly on the
    // player there is no direction, and straight down is used.
    const float a = dx == 0.0f && dy == 0.0f ? kPi / 2.0f : floatAtan2(dy, dx);
    item->m_vel = {floatCos(a) * item->m_attractSpeed, floatSin(a) * item->m_attractSpeed, 0.0f};
    moveByVelocity(item, speed);
    // The cap is tested before the growth, so the speed can end slightly above 12, and a starting
    // speed already over it is kept. The growth is per call, not scaled by game speed.
    if (item->m_attractSpeed < kAttractCap) {
        item->m_attractSpeed += kAttractGrowth;
    }
    // A hit player lets go of the item: it stops dead and then drops under gravity from rest.
    if (player.state == kPlayerStateHit) {
        item->m_vel.x = 0.0f;
        item->m_vel.y = 0.0f;
        item->m_state = ITEM_FALLING;
    }
}

bool nearAxis(float a) {
    // True within about 20 degrees of horizontal or vertical. The angle must already be wrapped to
    // plus or minus pi, or the comparisons do not hold.
    const float m = std::fabs(a);
    return m <= 0.349f || m >= 2.7925f || (m >= 1.2217f && m <= 1.9199f);
}

} // namespace

float chooseTokenLaunchAngle(const Vec3* from) {
    ItemPlayerView player;
    const Vec3 target = playerItemView(&player) ? player.pos : Vec3{0.0f, 400.0f, 0.0f};
    float a = 0.0f;
    // The starting angle 0 counts as near an axis, so at least one draw is made. Directions close
    // to an axis are drawn again; after 100 draws the last one is kept so that the loop ends. Each
    // draw advances the game's random sequence, which later results depend on.
    for (int32_t draws = 0; nearAxis(a) && draws < 100; ++draws) {
        const float toPlayer = floatAtan2(target.y - from->y, target.x - from->x);
        a = wrapAngleValue(toPlayer + rngSigned(&g_gameRng) * (kPi / 3.0f));
    }
    return a;
}

// The count of extends so far comes from the run state and may be anything.
int32_t lifePiecesForExtend(int32_t extends, int32_t difficulty) {
    const int32_t last = difficulty == 4 ? 9 : 30;
    // Difficulty 4 allows nine extends (counts 0 to 8), the others thirty. The huge number means
    // no more: collectLifePiece cannot reach it, and the panel prints dashes for anything above
    // 999998.
    return extends >= 0 && extends < last ? 3 : 99999999;
}

float autoCollectLine() {
    // y grows downwards, so 148 lets character 1 collect from 20 pixels lower on the screen.
    return g_gameState.m_run.m_character == 1 ? 148.0f : 128.0f;
}

int32_t pointItemValue(float playerY, int32_t itemState, uint32_t* colour) {
    const float line = autoCollectLine();
    const int32_t p = pointBase();
    int32_t value = 0;
    // Only the full pull earns the top value. An item drawn in by the magnet is still priced by
    // the player's height.
    if (playerY <= line || itemState == ITEM_ATTRACTED) {
        value = p;
        *colour = 0xffffff00;
    } else {
        const int32_t below = static_cast<int32_t>(playerY) - static_cast<int32_t>(line);
        const int32_t q = p * 3 / 4;
        value = q - static_cast<int32_t>(static_cast<int64_t>(q) * below / 450);
        value -= value % 10;
        *colour = kOpaqueWhite;
    }
    // The floor of 10 still adds 1 to the score after collectPoint divides by ten.
    return value <= 0 ? 10 : value;
}

void applyItemEffect(int32_t type, int32_t itemState, const Vec3* at) {
    RunStateInf& run = g_gameState.m_run;
    switch (type) {
    case ITEM_POWER:
    case ITEM_BIG_POWER:
    case ITEM_FULL_POWER:
        collectPower(type, itemState, at);
        break;
    case ITEM_POINT:
        collectPoint(itemState, at, true);
        break;
    case ITEM_LIFE_PIECE:
        collectLifePiece();
        break;
    case ITEM_LIFE:
        addLife();
        break;
    case ITEM_BOMB_PIECE:
        run.addBombPiece();
        break;
    case ITEM_BOMB:
        collectBomb(at);
        break;
    default:
        if (isCancelType(type)) {
            // The point value rises first, so the score on the next line is worked out from the
            // new value.
            addPointValue(g_itemValueTable[type - ITEM_CANCEL_FIRST] * 100);
            addScore(pointBase() / 100);
        }
        break;
    }
}

// The manager ---------------------------------------------------------------------------------

namespace {

void clearItem(ItemInf* item) {
    // Children are detached while the sprites still hold their lists; clearVm comes after.
    detachVmChildren(&item->m_vm);
    detachVmChildren(&item->m_arrowVm);
    clearVm(&item->m_vm);
    clearVm(&item->m_arrowVm);
    // Assigning through the base resets only the ItemFields part and leaves the sprites alone. The
    // link's owner is then set because takeFree finds the item through it.
    static_cast<ItemFields&>(*item) = ItemFields{};
    item->m_link.owner = item;
    setTimer(&item->m_age, 0);
}

TaskEntryInf* makeEntry(TaskTickFn func, ItemManagerInf* m) {
    TaskEntryInf* e = newTaskEntry(func);
    e->m_arg = m;
    // The entry is enabled from the start. The caller must wrap the raw pointer in an OwnedTask,
    // which then owns it.
    e->setEnabled(true);
    return e;
}

// Free lists hand out the lowest free index first.
void linkRange(ListNode<ItemInf>* head, ItemInf* items, int32_t first, int32_t count) {
    *head = ListNode<ItemInf>{};
    ListNode<ItemInf>* at = head;
    for (int32_t i = first; i < first + count; ++i) {
        linkAfter(at, &items[i].m_link);
        at = &items[i].m_link;
    }
}

ItemInf* takeFree(ListNode<ItemInf>* head) {
    ListNode<ItemInf>* n = head->next;
    if (n == nullptr) {
        return nullptr;
    }
    unlinkNode(n);
    return n->owner;
}

} // namespace

ItemManagerInf* ItemManagerInf::create() {
    g_itemManager = std::make_unique<ItemManagerInf>();
    ItemManagerInf* m = g_itemManager.get();
    m->m_items = std::make_unique<ItemInf[]>(kItemCount);
    m->m_anm = holdBulletAnm();
    if (m->m_anm == nullptr) {
        logPrintf(&g_log, "アイテムのデータが見つかりません。データが壊れています\r\n");
        // Undoes the partly built manager, g_itemManager included, so a failed create leaves none
        // behind.
        destroy(m);
        return nullptr;
    }
    // reset clears only marked slots, so all are marked once here to have every item set up before
    // the first spawn.
    m->m_usedSlots.markAll();
    m->reset();
    m->m_calcEntry = OwnedTask(makeEntry(calc, m));
    m->m_drawEntry = OwnedTask(makeEntry(draw, m));
    m->m_quietDrawEntry = OwnedTask(makeEntry(drawQuiet, m));
    if (g_taskLists != nullptr) {
        (void)addCalcTask(m->m_calcEntry.get(), kCalcItems);
        (void)addDrawTask(m->m_drawEntry.get(), kDrawItems);
        (void)addDrawTask(m->m_quietDrawEntry.get(), kDrawItemsQuiet);
    }
    return m;
}

void spawnItem(int32_t type, const Vec3* pos, float angle, float speed) {
    (void)g_itemManager->spawnItem(type, pos, angle, speed, 0, -1);
}

void ItemManagerInf::destroy(ItemManagerInf* m) {
    if (m == nullptr) {
        return;
    }
    // The tasks go first, so that no tick can run on items that are being taken apart.
    m->m_calcEntry.reset();
    m->m_drawEntry.reset();
    m->m_quietDrawEntry.reset();
    // A slot not spawned into since the last reset has no children: the reset detached them.
    if (m->m_items) {
        m->m_usedSlots.takeEach([m](size_t i) {
            detachVmChildren(&m->m_items[i].m_vm);
            detachVmChildren(&m->m_items[i].m_arrowVm);
        });
    }
    if (m->m_anm != nullptr) {
        releaseBulletAnm();
    }
    m->m_items.reset();
    // This deletes the manager itself, so m must not be used after it.
    if (g_itemManager.get() == m) {
        g_itemManager.reset();
    }
}

void ItemManagerInf::reset() {
    // A slot never spawned into is still as the last reset left it.
    m_usedSlots.takeEach([this](size_t i) { clearItem(&m_items[i]); });
    m_liveBits.fill(0);
    // The low indices form the ordinary pool and the rest the cancel pool. freeItem tells them
    // apart by index alone, so both places must use the same boundary.
    linkRange(&m_freeOrdinary, m_items.get(), 0, kItemOrdinaryCount);
    linkRange(&m_freeCancel, m_items.get(), kItemOrdinaryCount, kItemCancelCount);
    m_spawnCounter = 0;
}

void ItemManagerInf::setLive(const ItemInf* item, bool live) {
    // Slot 130 is bit 2 of word 2. The used mark is set here but not taken away on freeing, so the
    // next reset still cleans the slot.
    const auto i = static_cast<size_t>(item - m_items.get());
    const uint64_t bit = uint64_t{1} << (i % 64);
    m_liveBits[i / 64] = live ? (m_liveBits[i / 64] | bit) : (m_liveBits[i / 64] & ~bit);
    if (live) {
        m_usedSlots.mark(i);
    }
}

void ItemManagerInf::freeItem(ItemInf* item) {
    item->m_state = ITEM_FREE;
    setLive(item, false);
    detachVmChildren(&item->m_vm);
    detachVmChildren(&item->m_arrowVm);
    const bool cancel = item - m_items.get() >= kItemOrdinaryCount;
    // The slot goes back at the head of its list, so it is the next one handed out.
    linkAfter(cancel ? &m_freeCancel : &m_freeOrdinary, &item->m_link);
}

ItemInf* ItemManagerInf::spawnItem(int32_t type, const Vec3* pos, float angle, float speed,
                                   int32_t appearDelay, int32_t appearSound) {
    // Counted for every call, even one that yields no item, and it sets the start delay of cancel
    // items below.
    ++m_spawnCounter;
    // Type 0 is no item, one of the kinds the player's token-mode drops choose from.
    if (type == 0) {
        return nullptr;
    }
    if (type < ITEM_POWER || type > ITEM_RANDOM_TOKEN) {
        logPrintf(&g_log, "アイテムの種類 %d はありません\r\n", type);
        return nullptr;
    }
    if (type == ITEM_RANDOM_TOKEN) {
        type = 30 + static_cast<int32_t>(rngNext32(&g_gameRng) % 3);
    }
    // Tokens are made by another module and take no slot here, so a null return does not mean that
    // the spawn failed.
    if (type >= ITEM_TOKEN_FIRST) {
        (void)spawnSpiritToken(pos, type - 15, chooseTokenLaunchAngle(pos));
        return nullptr;
    }
    const Vec3 vel{floatCos(angle) * speed, floatSin(angle) * speed, 0.0f};
    if (isCancelType(type)) {
        ItemInf* item = takeFree(&m_freeCancel);
        if (item == nullptr) {
            return nullptr;
        }
        // A cancel item waits 0 to 3 frames by the spawn counter, so a large group does not start
        // all its scripts in one frame. calcItem starts the script when the wait ends.
        item->m_state = ITEM_WAITING;
        setLive(item, true);
        item->m_appearDelay = static_cast<int32_t>(m_spawnCounter % 4);
        item->m_type = type;
        item->m_pos = *pos;
        item->m_vel = vel;
        setTimer(&item->m_age, 0);
        item->m_appearSound = appearSound;
        return item;
    }
    ItemInf* item = takeFree(&m_freeOrdinary);
    if (item == nullptr) {
        return nullptr;
    }
    item->m_state = ITEM_FALLING;
    setLive(item, true);
    item->m_pos = *pos;
    item->m_pos.x = std::clamp(item->m_pos.x, -kSpawnSide, kSpawnSide);
    // The alias is replaced before the type is used as an index into the script table.
    item->m_type = type == ITEM_BOMB_PIECE_ALIAS ? ITEM_BOMB_PIECE : type;
    item->m_vel = vel;
    setTimer(&item->m_age, 0);
    item->m_attractSpeed = 0.0f;
    item->m_appearDelay = appearDelay;
    item->m_appearSound = appearSound;
    // With a delay, calcItem plays the effect when the count runs out instead.
    if (appearDelay == 0) {
        runAppearEffect(item);
    }
    startVmScript(m_anm, &item->m_vm, g_itemScriptTable[item->m_type - 1][0]);
    startVmScript(m_anm, &item->m_arrowVm, g_itemScriptTable[item->m_type - 1][1]);
    setColour(&item->m_vm, kOpaqueWhite);
    return item;
}

// Moves one item for a frame and returns false once it has been freed. The order matters: waiting
// items leave early, then comes movement by state, then collection at the new position, then the
// magnet, and last the scripts and the age.
bool ItemManagerInf::calcItem(ItemInf* item) {
    const float speed = currentGameSpeed();
    ItemPlayerView player;
    const bool hasPlayer = playerItemView(&player);
    if (item->m_state == ITEM_WAITING) {
        // A delay of 0 starts the script on the first update, a delay of 3 on the fourth. Motion
        // begins the frame after.
        if (--item->m_appearDelay >= 0) {
            return true;
        }
        initVmAndRun(m_anm, &item->m_vm, g_itemScriptTable[item->m_type - 1][0]);
        item->m_arrowVm.m_drawFlags &= ~DRAW_VISIBLE;
        item->m_state = ITEM_TOSSED;
        return true;
    }
    if (item->m_state == ITEM_FALLING && item->m_appearDelay > 0) {
        if (--item->m_appearDelay == 0) {
            runAppearEffect(item);
        }
        return true;
    }
    const bool pulled = hasPlayer && autoCollecting(player);
    switch (item->m_state) {
    case ITEM_FALLING:
        if (pulled) {
            item->m_attractSpeed = player.itemSpeed;
            item->m_state = ITEM_ATTRACTED;
            attract(item, player, speed);
            break;
        }
        moveByVelocity(item, speed);
        item->m_vel.y += kGravity * speed;
        if (item->m_age.cur >= 32) {
            setColour(&item->m_vm, kOpaqueWhite);
        }
        // At the top of its arc the item loses its sideways speed and falls straight down. From
        // rest at game speed 1, gravity of 0.03 reaches the cap of 2 in 67 frames.
        if (item->m_vel.y >= 0.0f) {
            item->m_vel.x = 0.0f;
        }
        item->m_vel.y = std::min(item->m_vel.y, kFallSpeedCap);
        if (leftPlayfield(*item)) {
            freeItem(item);
            return false;
        }
        break;
    case ITEM_TOSSED:
        moveByVelocity(item, speed);
        item->m_vel.y += kGravity * speed;
        // A cancel item flies freely while it rises, then homes on the player whatever the
        // player's height.
        if (item->m_vel.y < 0.0f) {
            if (leftPlayfield(*item)) {
                freeItem(item);
                return false;
            }
        } else if (hasPlayer) {
            item->m_attractSpeed = player.itemSpeed;
            item->m_state = ITEM_ATTRACTED;
            attract(item, player, speed);
        }
        break;
    case ITEM_ATTRACTED:
        if (hasPlayer) {
            attract(item, player, speed);
        }
        break;
    case ITEM_MAGNET:
        // Handed over to the full pull, it starts flying the next frame.
        if (pulled) {
            item->m_attractSpeed = player.itemSpeed;
            item->m_state = ITEM_ATTRACTED;
        } else if (hasPlayer) {
            attract(item, player, speed);
        }
        break;
    default:
        break;
    }
    // Collection uses the position after this frame's move. The effect and sound read the item, so
    // they come before freeItem.
    if (hasPlayer && player.state != kPlayerStateDying && inBox(item->m_pos, player.collectBox)) {
        applyItemEffect(item->m_type, item->m_state, &item->m_pos);
        playSePanned(item->m_pos.x, SeId::Collect);
        freeItem(item);
        return false;
    }
    if (hasPlayer && (item->m_state == ITEM_FALLING || item->m_state == ITEM_TOSSED) &&
        !isCancelType(item->m_type)) {
        // Holding the slow button selects the other magnet box. The item starts at a third of the
        // normal pull speed and stays in the magnet state until collected, let go by a hit or
        // taken over by the full pull.
        const bool slow = (g_playInput.m_current & INPUT_SLOW) != 0;
        if (inBox(item->m_pos, slow ? player.magnetFocused : player.magnetUnfocused)) {
            item->m_state = ITEM_MAGNET;
            item->m_attractSpeed = player.itemSpeed / 3.0f;
        }
    }
    for (AnmVmInf* vm : {&item->m_vm, &item->m_arrowVm}) {
        if (visible(*vm)) {
            (void)runVm(vm);
        }
    }
    // Reached only by items past their delay, so the age counts frames in motion, not frames since
    // the spawn.
    tickTimer(&item->m_age);
    return true;
}

namespace {

// Visits the items that are not free in slot order. The word is read again after each visit,
// so that an item spawned or freed further on by this one is seen as a plain scan would.
template <typename F>
void forEachLiveItem(ItemManagerInf* m, F f) {
    for (int32_t w = 0; w < kItemLiveWords; ++w) {
        uint64_t bits = m->m_liveBits[w];
        while (bits != 0) {
            const int b = std::countr_zero(bits);
            f(&m->m_items[w * 64 + b]);
            // The mask drops bit b and those below it. Bit 63 is handled apart because shifting a
            // 64-bit value by 64 is undefined.
            bits = b == 63 ? 0 : m->m_liveBits[w] & (~uint64_t{0} << (b + 1));
        }
    }
}

} // namespace

TaskResult ItemManagerInf::calc(void* arg) {
    auto* m = static_cast<ItemManagerInf*>(arg);
    // Any of these flags stops movement, while draw stops only for loading, so a frozen scene
    // still shows its items.
    if ((sceneFlags() & (GAME_SCENE_SKIP_CALC | GAME_SCENE_LOADING | GAME_SCENE_FROZEN)) != 0) {
        return TaskResult::Continue;
    }
    forEachLiveItem(m, [m](ItemInf* item) { (void)m->calcItem(item); });
    return TaskResult::Continue;
}

namespace {

// Above the playfield the arrow stands at the top edge in place of the item, fading in over
// the first 32 pixels the item climbs past it.
void drawItem(ItemInf* item) {
    item->m_vm.m_basePos = item->m_pos;
    item->m_arrowVm.m_basePos = item->m_pos;
    const float y = item->m_pos.y + item->m_vm.m_position.y;
    if (y < -8.0f) {
        item->m_arrowShown = 1;
        // calcItem hides the arrow of cancel items, so above the screen they draw nothing.
        if (!visible(item->m_arrowVm)) {
            return;
        }
        item->m_arrowVm.m_basePos.y = 0.0f;
        item->m_arrowVm.m_position.y = 8.0f;
        // At y = -24 this is 16 / 32 * 255, stored as 127; from y = -40 upwards the arrow is
        // opaque.
        const float a = std::clamp((-8.0f - y) / 32.0f * 255.0f, 0.0f, 255.0f);
        item->m_arrowVm.m_colour1.a = static_cast<uint8_t>(a);
        (void)drawVm(&item->m_arrowVm);
        return;
    }
    item->m_arrowShown = 0;
    (void)drawVm(&item->m_vm);
}

} // namespace

TaskResult ItemManagerInf::draw(void* arg) {
    auto* m = static_cast<ItemManagerInf*>(arg);
    if ((sceneFlags() & GAME_SCENE_LOADING) != 0) {
        return TaskResult::Continue;
    }
    forEachLiveItem(m, [](ItemInf* item) {
        // Items still waiting to appear are live but must not show yet.
        if (visible(item->m_vm) && item->m_appearDelay <= 0) {
            drawItem(item);
        }
    });
    return TaskResult::Continue;
}

// The second drawing entry draws nothing.
TaskResult ItemManagerInf::drawQuiet(void*) {
    return TaskResult::Continue;
}
