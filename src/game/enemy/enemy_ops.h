// The enemy instructions: the second instruction set of the script machine, in the shape of
// the core's (script_ops.h). Header only, so that datakit's assembler writes them by name.
// One list per concern; each row names its handler on EnemyInf, and SPT_ENEMY_OPS joins the
// lists into the one set the machine dispatches.
#pragma once

#include "game/enemy/script_ops.h"

// Child enemies, attached sprites, free-standing sprites and effects.
#define SPT_ENEMY_SPAWN_OPS(X)                                                                     \
    X(SpawnRel, 300, "spawn", "sffiii", opSpawn, Drops)                                            \
    X(SpawnAbs, 301, "spawnabs", "sffiii", opSpawn, Drops)                                         \
    X(SpawnRelMirrored, 304, "spawnmirror", "sffiii", opSpawn, Drops)                              \
    X(SpawnAbsMirrored, 305, "spawnabsmirror", "sffiii", opSpawn, Drops)                           \
    X(SpawnRelNoBoss, 309, "spawnnoboss", "sffiii", opSpawn, Drops)                                \
    X(SpawnAbsNoBoss, 310, "spawnabsnoboss", "sffiii", opSpawn, Drops)                             \
    X(SpawnRelMirroredNoBoss, 311, "spawnmirrornoboss", "sffiii", opSpawn, Drops)                  \
    X(SpawnAbsMirroredNoBoss, 312, "spawnabsmirrornoboss", "sffiii", opSpawn, Drops)               \
    X(SpawnRel2, 321, "spawn2", "sffiii", opSpawn, Drops)                                          \
    X(SetAnimFile, 302, "animfile", "i", opSprite, Drops)                                          \
    X(SetSprite, 303, "sprite", "ii", opSprite, Drops)                                             \
    X(SetDirectionalSprite, 306, "spritedir", "ii", opSprite, Drops)                               \
    X(SpriteExtra, 313, "spriteextra", "i", opSprite, Drops)                                       \
    X(SpriteExtraN, 316, "spriteextran", "ii", opSprite, Drops)                                    \
    X(SpriteDirReset, 318, "spritedirreset", "", opSprite, Drops)                                  \
    X(SpriteInterrupt, 317, "spriteint", "ii", opSprite, Drops)                                    \
    X(DeathEffect, 323, "deatheffect", "ii", opSprite, Drops)                                      \
    X(EnemyPosOrOwn, 324, "enemypos", "FFi", opSpawn, Drops)                                       \
    X(SpriteRotation, 319, "spriterot", "if", opSpriteLook, Drops)                                 \
    X(SpriteOffset, 320, "spriteoffset", "iff", opSpriteLook, Drops)                               \
    X(SpriteParent, 322, "spriteparent", "ii", opSpriteLook, Drops)                                \
    X(SpriteRgb, 325, "spritergb", "iiii", opSpriteLook, Drops)                                    \
    X(SpriteRgbTime, 326, "spritergbtime", "iiiiii", opSpriteLook, Drops)                          \
    X(SpriteAlpha, 327, "spritealpha", "ii", opSpriteLook, Drops)                                  \
    X(SpriteAlphaTime, 328, "spritealphatime", "iiii", opSpriteLook, Drops)                        \
    X(SpriteScale, 329, "spritescale", "iff", opSpriteLook, Drops)                                 \
    X(SpriteScaleTime, 330, "spritescaletime", "iiiff", opSpriteLook, Drops)                       \
    X(SpriteAlpha2, 331, "spritealpha2", "ii", opSpriteLook, Drops)                                \
    X(SpriteAlpha2Time, 332, "spritealpha2time", "iiii", opSpriteLook, Drops)                      \
    X(SpritePosTime, 333, "spritepostime", "iiiff", opSpriteLook, Drops)                           \
    X(SpriteScale2, 335, "spritescale2", "iff", opSpriteLook, Drops)                               \
    X(SpriteLayer, 336, "spritelayer", "ii", opSpriteLook, Drops)                                  \
    X(SpriteBlend, 337, "spriteblend", "ii", opSpriteLook, Drops)                                  \
    X(EffectSprite, 307, "effectsprite", "ii", opEffectSprite, Drops)                              \
    X(EffectSpriteOrigin, 308, "effectspriteorigin", "ii", opEffectSprite, Drops)                  \
    X(EffectSpriteBack, 314, "effectspriteback", "ii", opEffectSprite, Drops)                      \
    X(EffectSpriteTurned, 315, "effectspriterot", "iif", opEffectSprite, Drops)                    \
    X(EffectSpriteAt, 338, "effectspriteat", "iifff", opEffectSprite, Drops)                       \
    X(EffectSpriteRun, 339, "effectspriterun", "iii", opEffectSprite, Drops)                       \
    X(Effect, 334, "effect", "i", opEffectSprite, Drops)                                           \
    X(DeleteEnemy, 340, "deleteenemy", "i", opSpawn, Drops)

// Motion: each pair is the absolute motion, then the relative one.
#define SPT_ENEMY_MOTION_OPS(X)                                                                    \
    X(Pos, 400, "pos", "ff", opPosition, Drops)                                                    \
    X(RelPos, 402, "relpos", "ff", opPosition, Drops)                                              \
    X(PosToBoss, 414, "postoboss", "", opPosition, Drops)                                          \
    X(RelPosToBoss, 415, "relpostoboss", "", opPosition, Drops)                                    \
    X(PosShift, 416, "posshift", "fff", opPosition, Drops)                                         \
    X(RelPosShift, 417, "relposshift", "fff", opPosition, Drops)                                   \
    X(PosToEnemy, 432, "postoenemy", "i", opPosition, Drops)                                       \
    X(RelPosToEnemy, 433, "relpostoenemy", "i", opPosition, Drops)                                 \
    X(SetMirrored, 424, "mirror", "i", opPosition, Drops)                                          \
    X(Flatten, 427, "flatten", "", opPosition, Drops)                                              \
    X(MoveTo, 401, "moveto", "iiff", opMoveTo, Drops)                                              \
    X(RelMoveTo, 403, "relmoveto", "iiff", opMoveTo, Drops)                                        \
    X(MoveToAxes, 434, "movetoaxes", "iiiff", opMoveTo, Drops)                                     \
    X(RelMoveToAxes, 435, "relmovetoaxes", "iiiff", opMoveTo, Drops)                               \
    X(MoveBy, 436, "moveby", "iiff", opMoveTo, Drops)                                              \
    X(RelMoveBy, 437, "relmoveby", "iiff", opMoveTo, Drops)                                        \
    X(MoveByAxes, 438, "movebyaxes", "iiiff", opMoveTo, Drops)                                     \
    X(RelMoveByAxes, 439, "relmovebyaxes", "iiiff", opMoveTo, Drops)                               \
    X(MoveHermite, 425, "movehermite", "iffffff", opMoveTo, Drops)                                 \
    X(RelMoveHermite, 426, "relmovehermite", "iffffff", opMoveTo, Drops)                           \
    X(AngleSpeed, 404, "anglespeed", "ff", opAngleSpeed, Drops)                                    \
    X(RelAngleSpeed, 406, "relanglespeed", "ff", opAngleSpeed, Drops)                              \
    X(AngleSpeedUnmirrored, 428, "anglespeedraw", "ff", opAngleSpeed, Drops)                       \
    X(RelAngleSpeedUnmirrored, 430, "relanglespeedraw", "ff", opAngleSpeed, Drops)                 \
    X(Angle, 440, "angle", "f", opAngleSpeed, Drops)                                               \
    X(RelAngle, 442, "relangle", "f", opAngleSpeed, Drops)                                         \
    X(Speed, 444, "speed", "f", opAngleSpeed, Drops)                                               \
    X(RelSpeed, 446, "relspeed", "f", opAngleSpeed, Drops)                                         \
    X(AngleSpeedTime, 405, "anglespeedtime", "iiff", opAngleSpeedTime, Drops)                      \
    X(RelAngleSpeedTime, 407, "relanglespeedtime", "iiff", opAngleSpeedTime, Drops)                \
    X(AngleSpeedTimeUnmirrored, 429, "anglespeedtimeraw", "iiff", opAngleSpeedTime, Drops)         \
    X(RelAngleSpeedTimeUnmirrored, 431, "relanglespeedtimeraw", "iiff", opAngleSpeedTime, Drops)   \
    X(Turn, 441, "turn", "iif", opAngleSpeedTime, Drops)                                           \
    X(RelTurn, 443, "relturn", "iif", opAngleSpeedTime, Drops)                                     \
    X(SpeedTime, 445, "speedtime", "iif", opAngleSpeedTime, Drops)                                 \
    X(RelSpeedTime, 447, "relspeedtime", "iif", opAngleSpeedTime, Drops)                           \
    X(Orbit, 408, "orbit", "ffff", opOrbit, Drops)                                                 \
    X(RelOrbit, 410, "relorbit", "ffff", opOrbit, Drops)                                           \
    X(OrbitTime, 409, "orbittime", "iifff", opOrbit, Drops)                                        \
    X(RelOrbitTime, 411, "relorbittime", "iifff", opOrbit, Drops)                                  \
    X(OrbitCentre, 418, "orbitcentre", "ff", opOrbit, Drops)                                       \
    X(RelOrbitCentre, 419, "relorbitcentre", "ff", opOrbit, Drops)                                 \
    X(Ellipse, 420, "ellipse", "ffffff", opOrbit, Drops)                                           \
    X(RelEllipse, 422, "relellipse", "ffffff", opOrbit, Drops)                                     \
    X(EllipseTime, 421, "ellipsetime", "iifffff", opOrbit, Drops)                                  \
    X(RelEllipseTime, 423, "relellipsetime", "iifffff", opOrbit, Drops)                            \
    X(Wander, 412, "wander", "iif", opWander, Drops)                                               \
    X(RelWander, 413, "relwander", "iif", opWander, Drops)

// Boxes, flags, life, drops, sounds, timers and the other enemies.
#define SPT_ENEMY_ATTRIBUTE_OPS(X)                                                                 \
    X(HitBox, 500, "hitbox", "ff", opAttribute, Drops)                                             \
    X(BodyBox, 501, "bodybox", "ff", opAttribute, Drops)                                           \
    X(SetFlags, 502, "setflags", "i", opAttribute, Drops)                                          \
    X(ClearFlags, 503, "clearflags", "i", opAttribute, Drops)                                      \
    X(MoveLimit, 504, "movelimit", "ffff", opAttribute, Drops)                                     \
    X(NoMoveLimit, 505, "nomovelimit", "", opAttribute, Drops)                                     \
    X(InvulnerableTime, 515, "invulnerable", "i", opAttribute, Drops)                              \
    X(NoCollisionTime, 541, "nocollision", "i", opAttribute, Drops)                                \
    X(NoHoming, 544, "nohoming", "i", opAttribute, Drops)                                          \
    X(Blink, 549, "blink", "i", opAttribute, Drops)                                                \
    X(LayerOffset, 552, "layeroffset", "i", opAttribute, Drops)                                    \
    X(SetMirroredFlag, 558, "setmirror", "i", opAttribute, Drops)                                  \
    X(RectBoxes, 563, "rectboxes", "i", opAttribute, Drops)                                        \
    X(BoxAngle, 564, "boxangle", "f", opAttribute, Drops)                                          \
    X(BombDamageRate, 565, "bombrate", "f", opAttribute, Drops)                                    \
    X(NoSpawnRadius, 526, "nospawnradius", "f", opAttribute, Drops)                                \
    X(BombReaction, 546, "bombreaction", "ii", opAttribute, Drops)                                 \
    X(ResetTime, 513, "resettime", "", opAttribute, Drops)                                         \
    X(ClearDrops, 506, "cleardrops", "", opDrops, Drops)                                           \
    X(SetDrop, 507, "drop", "ii", opDrops, Drops)                                                  \
    X(DropScatter, 508, "dropscatter", "ff", opDrops, Drops)                                       \
    X(DropNow, 509, "dropnow", "", opDrops, Drops)                                                 \
    X(MainDrop, 510, "maindrop", "i", opDrops, Drops)                                              \
    X(DropNowAlways, 562, "dropnowalways", "", opDrops, Drops)                                     \
    X(SetLife, 511, "life", "i", opDrops, Drops)                                                   \
    X(SetLifeOnly, 572, "setlife", "i", opDrops, Drops)                                            \
    X(Tally, 569, "tally", "i", opDrops, Drops)                                                    \
    X(TallyNow, 570, "tallynow", "", opDrops, Drops)                                               \
    X(Sound, 516, "se", "i", opSounds, Drops)                                                      \
    X(DamageSound, 553, "damagese", "i", opSounds, Drops)                                          \
    X(FakeDeath, 561, "fakedeath", "", opSounds, Drops)                                            \
    X(EnemyExists, 555, "enemyexists", "Ii", opSounds, Drops)                                      \
    X(EnemyLimit, 559, "enemylimit", "i", opSounds, Drops)                                         \
    X(EnemyPos, 801, "getenemypos", "FFi", opSounds, Drops)

// Bosses, interrupts, spell cards, dialogue, difficulty, rank and the stage.
#define SPT_ENEMY_BOSS_OPS(X)                                                                      \
    X(SetBoss, 512, "boss", "i", opBoss, Drops)                                                    \
    X(SetInterrupt, 514, "interrupt", "iiis", opInterrupt, Drops)                                  \
    X(SetTimeoutSub, 521, "timeoutsub", "is", opInterrupt, Drops)                                  \
    X(BossInterrupt, 802, "bossinterrupt", "i", opInterrupt, Drops)                                \
    X(WaitDialogue, 519, "waitmsg", "", opBoss, Drops)                                             \
    X(WaitBosses, 520, "waitbosses", "", opBoss, Drops)                                            \
    X(GaugeMark, 527, "gaugemark", "iii", opBoss, Drops)                                           \
    X(Dialogue, 518, "msg", "i", opBoss, Drops)                                                    \
    X(SpellCard, 522, "spell", "iiiS", opSpellCard, Drops)                                         \
    X(SpellCard2, 528, "spell2", "iiiS", opSpellCard, Drops)                                       \
    X(SpellCardByDifficulty, 537, "spelld", "iiiS", opSpellCard, Drops)                            \
    X(SpellCardByDifficulty1, 538, "spelld1", "iiiS", opSpellCard, Drops)                          \
    X(SpellCardByDifficulty2, 539, "spelld2", "iiiS", opSpellCard, Drops)                          \
    X(EndSpellCard, 523, "endspell", "", opSpellCard, Drops)                                       \
    X(SpellReduction, 568, "spellreduction", "i", opSpellCard, Drops)                              \
    X(SurvivalCard, 542, "survival", "", opSpellCard, Drops)                                       \
    X(RemoveAura, 543, "noaura", "", opSpellCard, Drops)                                           \
    X(SpellNameBottom, 567, "spellnamebottom", "i", opSpellCard, Drops)                            \
    X(SpellStars, 540, "spellstars", "i", opSpellCard, Drops)                                      \
    X(RankFloat2, 529, "rankf2", "Fff", opRank, Drops)                                             \
    X(RankFloat5, 530, "rankf5", "Fffff", opRank, Drops)                                           \
    X(RankFloatBlend, 531, "rankfblend", "Fff", opRank, Drops)                                     \
    X(RankInt2, 532, "ranki2", "Iii", opRank, Drops)                                               \
    X(RankInt5, 533, "ranki5", "Iiiii", opRank, Drops)                                             \
    X(RankIntBlend, 534, "rankiblend", "Iii", opRank, Drops)                                       \
    X(DifficultyInt, 535, "diffi", "Iiiii", opRank, Drops)                                         \
    X(DifficultyFloat, 536, "difff", "Fffff", opRank, Drops)                                       \
    X(DifficultyWait, 548, "diffwait", "iiii", opRank, Drops)                                      \
    X(Section, 524, "section", "i", opStage, Drops)                                                \
    X(Fade, 517, "fade", "iii", opStage, Drops)                                                    \
    X(CancelLasers, 545, "cancellasers", "", opStage, Drops)                                       \
    X(GameSpeed, 547, "gamespeed", "f", opStage, Drops)                                            \
    X(StageTitle, 554, "stagetitle", "", opStage, Drops)                                           \
    X(StageFog, 557, "fog", "iiiff", opStage, Drops)                                               \
    X(BounceArea, 560, "bouncearea", "ff", opStage, Drops)                                         \
    X(DisplayFlag, 631, "displayflag", "i", opStage, Drops)                                        \
    X(GameFlag800, 1001, "gameflag", "i", opStage, Drops)

// Death, kill-all, kill keys and restarting another enemy.
#define SPT_ENEMY_KILL_OPS(X)                                                                      \
    X(KillAll, 525, "killall", "", opKill, Drops)                                                  \
    X(SetKillKey, 550, "killkey", "i", opKill, Drops)                                              \
    X(KillByKey, 551, "killbykey", "i", opKill, Drops)                                             \
    X(SetDeathSub, 556, "deathsub", "s", opKill, Drops)                                            \
    X(Die, 566, "die", "", opKill, Drops)                                                          \
    X(KillAllNoDeathSub, 571, "killallquiet", "", opKill, Drops)                                   \
    X(RestartEnemy, 800, "restart", "is", opRestart, Drops)

// The 16 bullet emitters: filling them, firing, cancelling bullets; hooks and the score.
#define SPT_ENEMY_EMITTER_OPS(X)                                                                   \
    X(EtReset, 600, "etreset", "i", opEmitter, Drops)                                              \
    X(EtCopy, 614, "etcopy", "ii", opEmitter, Drops)                                               \
    X(EtFire, 601, "etfire", "i", opFire, Drops)                                                   \
    X(EtType, 602, "ettype", "iii", opEmitter, Drops)                                              \
    X(EtOffset, 603, "etoffset", "iff", opEmitter, Drops)                                          \
    X(EtOffsetPolar, 626, "etoffsetpolar", "iff", opEmitter, Drops)                                \
    X(EtAnchor, 628, "etanchor", "iff", opEmitter, Drops)                                          \
    X(EtDistance, 627, "etdistance", "if", opEmitter, Drops)                                       \
    X(EtAngle, 604, "etangle", "iff", opEmitter, Drops)                                            \
    X(EtSpeed, 605, "etspeed", "iff", opEmitter, Drops)                                            \
    X(EtCount, 606, "etcount", "iii", opEmitter, Drops)                                            \
    X(EtAimMode, 607, "etaim", "ii", opEmitter, Drops)                                             \
    X(EtSounds, 608, "etsound", "iii", opEmitter, Drops)                                           \
    X(EtSpeedByDifficulty, 624, "etspeedd", "iffffffff", opEmitterRank, Drops)                     \
    X(EtSpeedRank3, 617, "etspeedr3", "iffffff", opEmitterRank, Drops)                             \
    X(EtSpeedRank5, 618, "etspeedr5", "iffffffffff", opEmitterRank, Drops)                         \
    X(EtSpeedRankBlend, 619, "etspeedblend", "iffff", opEmitterRank, Drops)                        \
    X(EtCountByDifficulty, 625, "etcountd", "iiiiiiiii", opEmitterRank, Drops)                     \
    X(EtCountRank3, 620, "etcountr3", "iiiiiii", opEmitterRank, Drops)                             \
    X(EtCountRank5, 621, "etcountr5", "iiiiiiiiiii", opEmitterRank, Drops)                         \
    X(EtCountRankBlend, 622, "etcountblend", "iiiii", opEmitterRank, Drops)                        \
    X(EtEx, 609, "etex", "iiiiiiff", opEmitterEx, Drops)                                           \
    X(EtExFull, 610, "etexfull", "iiiiiiiiffff", opEmitterEx, Drops)                               \
    X(EtExNext, 611, "etexnext", "iiiiiff", opEmitterEx, Drops)                                    \
    X(EtExNextFull, 612, "etexnextfull", "iiiiiiiffff", opEmitterEx, Drops)                        \
    X(EtExSub, 640, "etexsub", "iis", opEmitterEx, Drops)                                          \
    X(EtExBack, 641, "etexback", "i", opEmitterEx, Drops)                                          \
    X(CancelAllBullets, 613, "cancelbullets", "", opCancelBullets, Drops)                          \
    X(CancelCircle, 615, "cancelcircle", "f", opCancelBullets, Drops)                              \
    X(CancelCircleNoItems, 616, "cancelcirclenoitems", "f", opCancelBullets, Drops)                \
    X(CancelCircleNotImmune, 635, "cancelcirclenotimmune", "f", opCancelBullets, Drops)            \
    X(CancelCircleNotImmuneNoItems, 636, "cancelcirclenotimmunenoitems", "f", opCancelBullets,     \
      Drops)                                                                                       \
    X(CancelRect, 712, "cancelrect", "ff", opCancelBullets, Drops)                                 \
    X(AimAngle, 623, "aimangle", "Fff", opHooks, Drops)                                            \
    X(BossMesh, 629, "bossmesh", "fi", opHooks, Drops)                                             \
    X(StageLabel, 630, "stagelabel", "i", opHooks, Drops)                                          \
    X(FrameHook, 632, "framehook", "i", opHooks, Drops)                                            \
    X(FrameHookFlagged, 639, "framehookflag", "i", opHooks, Drops)                                 \
    X(RunFrameHook, 637, "runframehook", "i", opHooks, Drops)                                      \
    X(DamageHook, 633, "damagehook", "i", opHooks, Drops)                                          \
    X(BodyHook, 634, "bodyhook", "i", opHooks, Drops)                                              \
    X(AddScore, 638, "addscore", "i", opHooks, Drops)

// Lasers made from an emitter's contents, and lasers changed by id.
#define SPT_ENEMY_LASER_OPS(X)                                                                     \
    X(LaserLengths, 700, "laserlengths", "iffff", opLaser, Drops)                                  \
    X(LaserWords, 701, "laserwords", "iiiiii", opLaser, Drops)                                     \
    X(LaserLine, 702, "laserline", "i", opLaser, Drops)                                            \
    X(LaserInfinite, 703, "laserinfinite", "ii", opLaser, Drops)                                   \
    X(LaserCurve, 711, "lasercurve", "i", opLaser, Drops)                                          \
    X(LaserBeam, 713, "laserbeam", "ii", opLaser, Drops)                                           \
    X(LaserPos, 704, "laserpos", "iff", opLaserById, Drops)                                        \
    X(LaserOriginVel, 705, "laservel", "iff", opLaserById, Drops)                                  \
    X(LaserSpeed, 706, "laserspeed", "if", opLaserById, Drops)                                     \
    X(LaserWidth, 707, "laserwidth", "if", opLaserById, Drops)                                     \
    X(LaserAngle, 708, "laserangle", "if", opLaserById, Drops)                                     \
    X(LaserTurn, 709, "laserturn", "if", opLaserById, Drops)                                       \
    X(LaserCancel, 710, "lasercancel", "i", opLaserById, Drops)                                    \
    X(LaserFlag, 714, "laserflag", "ii", opLaserById, Drops)

// The same rows are expanded twice below, once into the enum and once into the table, so a row
// added to one of these lists reaches both, while a new list takes effect only when it is named
// here. The rows follow each other with nothing between them, so the macro passed as X must take
// all six fields and bring its own trailing comma. The lists group by concern and not by number:
// 712 is a bullet cancel among the emitter rows, 631 sits with the boss rows and 801 with the
// attribute rows. Before taking a number, search every list for it.
#define SPT_ENEMY_OPS(X)                                                                           \
    SPT_ENEMY_SPAWN_OPS(X)                                                                         \
    SPT_ENEMY_MOTION_OPS(X)                                                                        \
    SPT_ENEMY_ATTRIBUTE_OPS(X)                                                                     \
    SPT_ENEMY_BOSS_OPS(X)                                                                          \
    SPT_ENEMY_KILL_OPS(X)                                                                          \
    SPT_ENEMY_EMITTER_OPS(X)                                                                       \
    SPT_ENEMY_LASER_OPS(X)

// Many rows share one handler, and some of those share the argument string too: 300, 301, 304 and
// 305 all go to opSpawn with "sffiii", so neither the handler nor the arguments tell them apart,
// and the instruction's own identity has to. C++ lets two enumerators hold the same value without
// an error, so a number used twice would not be caught by this declaration alone. The type is
// scoped, so comparing a value with the int16_t bounds below needs a cast. The highest number in
// the lists, 1001, is far inside the 32767 that int16_t can hold.
enum class EnemyOp : int16_t { SPT_ENEMY_OPS(SPT_OP_ENUMERATOR) };

// The lowest number in the lists, that of SpawnRel. Both bounds are written by hand and not worked
// out from the rows, so a row numbered below this one needs the constant lowered with it.
inline constexpr int16_t kEnemyOpFirst = 300;
// The highest number in the lists, that of GameFlag800, and itself a valid instruction, so a range
// test has to include it. Lying between the bounds does not make a number an instruction: the rows
// fill 300 to 340, 400 to 447, 500 to 572, 600 to 641, 700 to 714 and 800 to 802, then 1001 alone.
// That is less than a third of the 702 numbers spanned; 350, for example, passes a range test but
// has no row.
inline constexpr int16_t kEnemyOpLast = 1001;
// The rows stand in list order, not in number order, so an instruction's number less kEnemyOpFirst
// is not its index here. SetAnimFile is number 302, which would give index 2, but nine spawn rows
// come before it, so it is at index 9, and index 2 holds SpawnRelMirrored, number 304. A lookup
// therefore has to match on the number, or go through an index built from these rows. The array
// takes its length from the rows, so adding one needs no count changed, and being inline it is one
// shared object however many sources include the header.
inline constexpr SptOpInfo kEnemyOps[] = {SPT_ENEMY_OPS(SPT_OP_INFO_ROW)};
