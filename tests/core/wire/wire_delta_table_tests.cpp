// [Delta] The coding tables and the change-mask dictionary against a copy kept here: the round
// trips cannot catch a wrong width or a wrong row, because writer and reader both read the same
// table, while the other end of the wire has its own copy of these exact rows.
#include "core/wire/delta.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// One expected row, compared member by member with the DeltaField at the same index in the
// production table. The index itself is part of the expectation, so rows may not be sorted or
// regrouped here.
struct GoldenRow {
    const char *name;
    int offset;
    // The sign matters even though it does not change the cost: 16 and -16 both put sixteen bits
    // on the wire, but the negative one is sign-extended on reading.
    int bits;  // > 0 unsigned width, < 0 signed width, 0 float
};

// The # operator turns the argument into the expected name, so "pos.trBase[0]" must be spelled
// here exactly as in the production table, brackets included. The offset comes from the struct as
// this build lays it out, so it follows a moved member.
#define GE(field, bits) {#field, static_cast<int>(offsetof(EntityNetState, field)), bits}
#define GP(field, bits) {#field, static_cast<int>(offsetof(PlayerNetState, field)), bits}

// The position of a row is also its bit number in the change mask: row i is bit (i & 7) of byte i
// >> 3. Row 37, attach_offset[1], is therefore byte 4, bit 5, value 0x20. Inserting or swapping a
// row would give later mask bits another meaning, so the order here is as binding as the widths.
const GoldenRow kEntityRows[] = {
    GE(eType, 8),  // 0
    GE(eFlags, 16),  // 1
    GE(pos.trType, 8),  // 2
    GE(pos.trTime, 32),  // 3
    GE(pos.trDuration, 32),  // 4
    GE(pos.trBase[0], 0),  // 5
    GE(pos.trBase[1], 0),  // 6
    GE(pos.trBase[2], 0),  // 7
    GE(pos.trDelta[0], 0),  // 8
    GE(pos.trDelta[1], 0),  // 9
    GE(pos.trDelta[2], 0),  // 10
    GE(apos.trType, 8),  // 11
    GE(apos.trTime, 32),  // 12
    GE(apos.trDuration, 32),  // 13
    GE(apos.trBase[0], 0),  // 14
    GE(apos.trBase[1], 0),  // 15
    GE(apos.trBase[2], 0),  // 16
    GE(apos.trDelta[0], 0),  // 17
    GE(apos.trDelta[1], 0),  // 18
    GE(apos.trDelta[2], 0),  // 19
    GE(netorigin[0], 0),  // 20
    GE(netorigin[1], 0),  // 21
    GE(netorigin[2], 0),  // 22
    GE(origin2[0], 0),  // 23
    GE(origin2[1], 0),  // 24
    GE(origin2[2], 0),  // 25
    GE(netangles[0], 0),  // 26
    GE(netangles[1], 0),  // 27
    GE(netangles[2], 0),  // 28
    GE(constantLight, 32),  // 29
    GE(loopSound, 16),  // 30
    GE(loopSoundVolume, 0),  // 31
    GE(loopSoundMinDist, 0),  // 32
    GE(parent, 16),  // 33
    GE(tag_num, 10),  // 34
    GE(attach_use_angles, 1),  // 35
    GE(attach_offset[0], 0),  // 36
    GE(attach_offset[1], 0),  // 37
    GE(attach_offset[2], 0),  // 38
    GE(modelindex, 16),  // 39
    GE(skinNum, 16),  // 40
    GE(anim, 11),  // 41
    GE(frame, 10),  // 42
    GE(crossblend_time, -16),  // 43
    GE(torso_anim, 11),  // 44
    GE(torso_frame, 10),  // 45
    GE(torso_crossblend_time, -16),  // 46
    GE(bone_tag[0], -8),  // 47
    GE(bone_tag[1], -8),  // 48
    GE(bone_tag[2], -8),  // 49
    GE(bone_tag[3], -8),  // 50
    GE(bone_tag[4], -8),  // 51
    GE(bone_angles[0][0], 0),  // 52
    GE(bone_angles[0][1], 0),  // 53
    GE(bone_angles[0][2], 0),  // 54
    GE(bone_angles[1][0], 0),  // 55
    GE(bone_angles[1][1], 0),  // 56
    GE(bone_angles[1][2], 0),  // 57
    GE(bone_angles[2][0], 0),  // 58
    GE(bone_angles[2][1], 0),  // 59
    GE(bone_angles[2][2], 0),  // 60
    GE(bone_angles[3][0], 0),  // 61
    GE(bone_angles[3][1], 0),  // 62
    GE(bone_angles[3][2], 0),  // 63
    GE(bone_angles[4][0], 0),  // 64
    GE(bone_angles[4][1], 0),  // 65
    GE(bone_angles[4][2], 0),  // 66
    GE(clientNum, 8),  // 67
    GE(groundEntityNum, 10),  // 68
    GE(solid, 32),  // 69
    GE(scale, 0),  // 70
    GE(alpha, 0),  // 71
    GE(renderfx, 32),  // 72
};

// The player record has no mask or dictionary: each row costs one changed bit in this order,
// followed by its value if that bit is set. Reordering rows keeps the total size and still shifts
// what the other end reads.
const GoldenRow kPlayerRows[] = {
    GP(commandTime, 32),  // 0
    GP(pm_type, 8),  // 1
    GP(bobCycle, 8),  // 2
    GP(pm_flags, 16),  // 3
    GP(pm_time, -16),  // 4
    GP(pm_runtime, -16),  // 5
    GP(origin[0], 0),  // 6
    GP(origin[1], 0),  // 7
    GP(origin[2], 0),  // 8
    GP(velocity[0], 0),  // 9
    GP(velocity[1], 0),  // 10
    GP(velocity[2], 0),  // 11
    GP(gravity, 16),  // 12
    GP(speed, 16),  // 13
    GP(delta_angles[0], 16),  // 14
    GP(delta_angles[1], 16),  // 15
    GP(delta_angles[2], 16),  // 16
    GP(groundEntityNum, 10),  // 17
    GP(feetfalling, 8),  // 18
    GP(clientNum, 8),  // 19
    GP(viewangles[0], 0),  // 20
    GP(viewangles[1], 0),  // 21
    GP(viewangles[2], 0),  // 22
    GP(viewheight, -8),  // 23
    GP(current_music_mood, 8),  // 24
    GP(fallback_music_mood, 8),  // 25
    GP(music_volume, 0),  // 26
    GP(music_volume_fade_time, 0),  // 27
    GP(reverb_type, 6),  // 28
    GP(reverb_level, 0),  // 29
    GP(blend[0], 0),  // 30
    GP(blend[1], 0),  // 31
    GP(blend[2], 0),  // 32
    GP(blend[3], 0),  // 33
    GP(fov, 0),  // 34
    GP(camera_angles[0], 0),  // 35
    GP(camera_angles[1], 0),  // 36
    GP(camera_angles[2], 0),  // 37
    GP(camera_origin[0], 0),  // 38
    GP(camera_origin[1], 0),  // 39
    GP(camera_origin[2], 0),  // 40
    GP(camera_offset[0], 0),  // 41
    GP(camera_offset[1], 0),  // 42
    GP(camera_offset[2], 0),  // 43
    GP(damage_angles[0], 0),  // 44
    GP(damage_angles[1], 0),  // 45
    GP(damage_angles[2], 0),  // 46
    GP(camera_time, 0),  // 47
    GP(camera_flags, 16),  // 48
};

// The index of an entry is what travels, so entries keep their places even where two are equal, as
// 8 and 16 are; dropping one would renumber those after it. The bounds come from the production
// constants: a smaller count would stop this from compiling, while a larger one would leave zero
// rows that the comparison then checks.
const unsigned char kDictionary[CHANGE_VECTOR_COUNT][CHANGE_MASK_BYTES] = {
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0xc0, 0x00, 0x00, 0x00, 0x00},  // 0
    {0x00, 0x00, 0x00, 0x00, 0x60, 0xc0, 0x00, 0x00, 0x00, 0x00},  // 1
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00},  // 2
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x80, 0x00, 0x00, 0x00, 0x00},  // 3
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00, 0x00, 0x00},  // 4
    {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00},  // 5
    {0x00, 0x00, 0x00, 0x00, 0xe1, 0x00, 0x00, 0x0e, 0x04, 0x20},  // 6
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0x80, 0x00, 0x00, 0x00, 0x00},  // 7
    {0x00, 0x00, 0x00, 0x00, 0x60, 0xc0, 0x00, 0x00, 0x00, 0x10},  // 8
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},  // 9
    {0x00, 0x00, 0x00, 0x00, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x00},  // 10
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0x40, 0x00, 0x00, 0x00, 0x00},  // 11
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x80, 0x00, 0x00, 0x00, 0x10},  // 12
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x10},  // 13
    {0x00, 0x00, 0x00, 0x00, 0xed, 0x07, 0x00, 0x00, 0x00, 0x80},  // 14
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x40, 0x00, 0x00, 0x00, 0x00},  // 15
    {0x00, 0x00, 0x00, 0x00, 0x60, 0xc0, 0x00, 0x00, 0x00, 0x10},  // 16
    {0x00, 0x00, 0x00, 0x00, 0xa0, 0xc0, 0x00, 0x00, 0x00, 0x00},  // 17
    {0x00, 0x00, 0x00, 0x00, 0xed, 0x07, 0x00, 0x00, 0x00, 0x30},  // 18
    {0x00, 0x00, 0x00, 0x00, 0xc0, 0xc0, 0x00, 0x00, 0x00, 0x00},  // 19
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x80, 0x00, 0x00, 0x00, 0x10},  // 20
    {0x00, 0x00, 0x00, 0x00, 0x60, 0xc0, 0x00, 0x00, 0x01, 0x00},  // 21
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0xc0, 0x00, 0x00, 0x01, 0x00},  // 22
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x10},  // 23
    {0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00},  // 24
    {0x00, 0x00, 0x00, 0x00, 0xe0, 0xc0, 0x00, 0x00, 0x00, 0x10},  // 25
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00},  // 26
    {0x00, 0x00, 0x00, 0x00, 0x60, 0x80, 0x00, 0x00, 0x01, 0x00},  // 27
    {0x00, 0x00, 0x00, 0x00, 0xe1, 0x00, 0x00, 0x0e, 0x00, 0x20},  // 28
    {0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00},  // 29
    {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00},  // 30
};

#undef GE
#undef GP

// N is deduced from the golden array, so its length comes from the rows written above and not from
// the production count. The function returns void because ASSERT_EQ leaves it with a plain return.
template <size_t N>
void ExpectRows(const GoldenRow (&golden)[N], const DeltaField *fields, int count, const char *table) {
    // This has to stop the helper rather than just record a failure, because the loop indexes both
    // arrays up to count and would run past the shorter one.
    ASSERT_EQ(static_cast<int>(N), count) << table;
    for (int i = 0; i < count; i++) {
        // Adds the table, row number and field name to failures inside the loop, which would
        // otherwise show just two differing values.
        SCOPED_TRACE(std::string(table) + " row " + std::to_string(i) + " " + golden[i].name);
        // Compares the characters; the two literals come from different source files, so their
        // addresses say nothing.
        EXPECT_STREQ(fields[i].name, golden[i].name);
        // Catches a row with the right name that points at another member, which a writer and
        // reader sharing the table would agree on.
        EXPECT_EQ(fields[i].offset, golden[i].offset);
        EXPECT_EQ(fields[i].bits, golden[i].bits);
    }
}

// A failure here means the entity layout on the wire has changed. Editing the golden rows to match
// makes the test pass but does not change the copy held by the other end.
TEST(DeltaTables, EntityRowsInWireOrderWithTheirWidths) {
    ExpectRows(kEntityRows, entityFields, ENTITY_FIELD_COUNT, "entity");
}

TEST(DeltaTables, PlayerRowsInWireOrderWithTheirWidths) {
    ExpectRows(kPlayerRows, playerFields, PLAYER_FIELD_COUNT, "player");
}

// Compares single bytes instead of whole masks, so a failure names both the entry and the byte
// that differ.
TEST(DeltaTables, TheChangeMaskDictionaryByteForByte) {
    for (int i = 0; i < CHANGE_VECTOR_COUNT; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        for (int b = 0; b < CHANGE_MASK_BYTES; b++)
            EXPECT_EQ(changeVectors[i].mask[b], kDictionary[i][b]) << "byte " << b;
    }
}

}  // namespace
