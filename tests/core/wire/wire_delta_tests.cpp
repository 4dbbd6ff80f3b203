// [DeltaCoding] Bit-exact entity, player and move deltas, the float forms, the change-mask
// dictionary, snapshot sounds, and random records that must round-trip exactly.
#include "core/console/cmd.h"
#include "core/console/console_testing.h"
#include "core/console/cvar.h"
#include "core/wire/delta.h"
#include "core/text/shared_math.h"
#include "core/wire/wire_testing.h"
#include "wire_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Ties a bit message to storage of its own. The message keeps a pointer into the vector, so a
// plain copy of a Msg still points at the buffer of the source until its data pointer is set
// again.
struct Msg {
    // The buffer starts zeroed, so tests can compare whole bytes even where the last one is partly
    // filled. Both members exist before the body runs, so the pointer handed to MSG_Setup is
    // already valid.
    explicit Msg(int size = 4096) : bytes(size, 0) { MSG_Setup(&m, bytes.data(), size); }
    std::vector<byte> bytes;
    BitMessage m;
};

// Gives both sides of a delta the same starting record, so that just the fields a test then
// touches count as changed.
EntityNetState DefaultEntity(int number) {
    EntityNetState s;
    MSG_InitEntityNetState(&s);
    s.number = number;
    return s;
}

// Reads an entity delta the way a snapshot parser does: the number first, then the record.
EntityNetState ReadEntity(BitMessage *m, const EntityNetState &from) {
    // The parser takes the number as an argument and continues at the remove bit, so these ten
    // bits must be consumed first or everything after them is misread.
    int number = MSG_TakeBits(m, GENTITYNUM_BITS);
    EntityNetState out;
    MSG_ParseDeltaEntity(m, &from, &out, number);
    return out;
}

// The short form is a 0 bit and value + 4096 in 13 bits, which limits it to -4096..4095: 4095
// becomes 8191, the largest 13-bit number, while 4096 would become 8192. Fractions, values outside
// the range and NaN take a 1 bit and the full 32 bits.
TEST(DeltaFloat, WholeNumbersInRangeTakeFourteenBits) {
    struct Case { float value; int bits; };
    for (Case c : {Case{100.0f, 14}, Case{100.5f, 33}, Case{5000.0f, 33}, Case{-4097.0f, 33},
                   Case{-4096.0f, 14}, Case{4095.0f, 14}, Case{4096.0f, 33}, Case{NAN, 33}}) {
        Msg w;
        MSG_WriteDeltaFloat(&w.m, c.value);
        EXPECT_EQ(MSG_BitsWritten(&w.m), c.bits) << c.value;
        MSG_StartRead(&w.m);
        bool raw;
        float back = MSG_ReadDeltaFloat(&w.m, &raw);
        // NaN never compares equal, not even to itself, so for that case the size and the raw flag
        // are what is checked.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(back, c.value);
        }
        EXPECT_EQ(raw, c.bits == 33);
    }
}

TEST(DeltaFloat, BitExactForms) {
    {   // 100.0: bit 0, then 100 + 4096 = 4196 in 13 bits
        Msg w;
        MSG_WriteDeltaFloat(&w.m, 100.0f);
        // Bits fill each byte from the lowest up. 4196 << 1 is 8392, or 0x20C8, so the first byte
        // is 0xC8 and the second 0x20.
        uint32_t expect = 0u | (4196u << 1);
        EXPECT_EQ(w.bytes[0], expect & 0xff);
        EXPECT_EQ(w.bytes[1], expect >> 8);
    }
    {   // 100.5: bit 1, then the 32 bits of 0x42C90000
        Msg w;
        MSG_WriteDeltaFloat(&w.m, 100.5f);
        // The form needs 33 bits, hence the 64-bit type. The value is 0x85920001, giving the bytes
        // 01 00 92 85 00; the fifth byte holds just the top bit, which is 0 here.
        uint64_t expect = 1u | (uint64_t{0x42C90000} << 1);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(w.bytes[i], (expect >> (8 * i)) & 0xff) << i;
    }
}

// -0.0f equals 0.0f as a float, so the writer can notice this change only by comparing the stored
// bits. The value then goes out in the short form as 0 + 4096, which has no room for the sign.
TEST(DeltaFloat, MinusZeroIsAChangeAndArrivesAsZero) {
    EntityNetState from = DefaultEntity(3);
    EntityNetState to = from;
    to.netorigin[1] = -0.0f;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    EXPECT_GT(w.m.curSize, 0);
    MSG_StartRead(&w.m);
    EntityNetState got = ReadEntity(&w.m, from);
    // The sign is tested separately because the equality below would also accept minus zero.
    EXPECT_FALSE(std::signbit(got.netorigin[1]));
    EXPECT_EQ(got.netorigin[1], 0.0f);
}

TEST(EntityDelta, UnchangedWritesNothingUnlessForced) {
    EntityNetState s = DefaultEntity(42);
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &s, &s, false);
    // Not even the entity number is written, so a caller sees an empty message and must not try to
    // parse one.
    EXPECT_EQ(MSG_BitsWritten(&w.m), 0);
    MSG_WriteDeltaEntity(&w.m, &s, &s, true);
    // Ten bits of number, a 0 for not removed and a 0 for not changed.
    EXPECT_EQ(MSG_BitsWritten(&w.m), 12);
    EXPECT_EQ(w.bytes[0], 42);       // number, then bits 0 and 0
    EXPECT_EQ(w.bytes[1] & 0x0f, 0);

    MSG_StartRead(&w.m);
    EntityNetState from = s;
    // The reader gets a base that differs from the one the writer used, which shows that an
    // unchanged record is filled from the reader's own base.
    from.frame = 7;
    EntityNetState got = ReadEntity(&w.m, from);
    EXPECT_EQ(got.frame, 7);  // a copy of from
    EXPECT_EQ(got.number, 42);
}

TEST(EntityDelta, DictionaryHitForAttachOffsetOne) {
    // Row 37 alone is entry 30: number, 0, 1, index 30, the float (bit 0, 2 + 4096), extra bit 0.
    MSG_ResetChangeVectorStats();
    EntityNetState from = DefaultEntity(5);
    EntityNetState to = from;
    to.attach_offset[1] = 2.0f;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    ASSERT_EQ(MSG_BitsWritten(&w.m), 32);
    // Each shift is the sum of the widths before it: number 0-9, remove bit 10, changed bit 11,
    // index 12-16, float form bit 17, then 13 value bits from 18. That ends at bit 30, and bit 31
    // is the zero flag for extra bytes.
    uint32_t expect = 5u | (0u << 10) | (1u << 11) | (30u << 12) | (0u << 17) | (4098u << 18);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(w.bytes[i], (expect >> (8 * i)) & 0xff) << i;
    EXPECT_EQ(changeVectors[30].hits, 1);

    MSG_StartRead(&w.m);
    EntityNetState got = ReadEntity(&w.m, from);
    EXPECT_EQ(got.attach_offset[1], 2.0f);
    // One write and one read of the same record count as a single changed vector, so the two sides
    // do not both add to the totals. The counters are shared by the whole process, which is why
    // the test resets them first.
    int changed, dictionary;
    MSG_ChangeVectorStats(&changed, &dictionary);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(dictionary, 1);
}

TEST(EntityDelta, RawMaskForETypeAlone) {
    EntityNetState from = DefaultEntity(1);
    EntityNetState to = from;
    to.eType = 0xA5;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    // A mask with no dictionary entry is sent in full, one bit per table row: 10 + 2 + 5 + 73 + 8
    // + 1 = 99 bits, of which only 8 are the value.
    ASSERT_EQ(MSG_BitsWritten(&w.m), 10 + 2 + 5 + 73 + 8 + 1);
    MSG_StartRead(&w.m);
    EXPECT_EQ(MSG_TakeBits(&w.m, 10), 1);
    EXPECT_EQ(MSG_TakeBits(&w.m, 1), 0);
    EXPECT_EQ(MSG_TakeBits(&w.m, 1), 1);
    // The dictionary uses indexes 0 to 30, which leaves 31 of the five-bit range to announce a raw
    // mask.
    EXPECT_EQ(MSG_TakeBits(&w.m, 5), 31);
    EXPECT_EQ(MSG_TakeBits(&w.m, 8), 0x01);  // mask byte 0: row 0
    // The mask is 73 bits long, so after nine whole bytes one bit is left, for row 72. Reading a
    // tenth whole byte would swallow part of the value.
    for (int i = 1; i < 9; i++)
        EXPECT_EQ(MSG_TakeBits(&w.m, 8), 0) << i;
    EXPECT_EQ(MSG_TakeBits(&w.m, 1), 0);  // bit 72
    EXPECT_EQ(MSG_TakeBits(&w.m, 8), 0xA5);
    EXPECT_EQ(MSG_TakeBits(&w.m, 1), 0);
}

// A changed netorigin[0] alone matches no dictionary entry, so the overhead is the raw-mask one
// and the float form decides the rest: 105 bits for 100.0 and 124 for 100.5.
TEST(EntityDelta, FloatFieldCostsFollowTheFloatForm) {
    struct Case { float value; int fieldBits; };
    for (Case c : {Case{100.0f, 14}, Case{100.5f, 33}}) {
        EntityNetState from = DefaultEntity(9);
        EntityNetState to = from;
        to.netorigin[0] = c.value;
        Msg w;
        MSG_WriteDeltaEntity(&w.m, &from, &to, false);
        EXPECT_EQ(MSG_BitsWritten(&w.m), 10 + 2 + 5 + 73 + c.fieldBits + 1) << c.value;
    }
}

// Passing no new state means removal: the number and a 1 bit, with nothing after them.
TEST(EntityDelta, RemovedEntityArrivesZeroedAs1023) {
    EntityNetState from = DefaultEntity(77);
    from.modelindex = 5;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, nullptr, false);
    EXPECT_EQ(MSG_BitsWritten(&w.m), 11);
    MSG_StartRead(&w.m);
    EntityNetState got = ReadEntity(&w.m, from);
    EntityNetState zero{};
    zero.number = ENTITYNUM_NONE;
    // Comparing the whole record shows that nothing of the base survives removal; modelindex 5
    // would show up here if the parser started from a copy of it.
    EXPECT_EQ(std::memcmp(&got, &zero, sizeof(got)), 0);
}

// No table row changes here, yet the index and a full mask of zeros are still sent before the
// extra part. That part is a 1 bit, a 32-bit mask and eight bits for each changed byte; indexes 0
// and 31 are the two ends of that mask.
TEST(EntityDelta, ExtraBytesTravelWithTheirOwnMask) {
    EntityNetState from = DefaultEntity(2);
    EntityNetState to = from;
    to.extraBytes[0] = 9;
    to.extraBytes[31] = 200;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    EXPECT_EQ(MSG_BitsWritten(&w.m), 10 + 2 + 5 + 73 + 1 + 32 + 16);
    MSG_StartRead(&w.m);
    EntityNetState got = ReadEntity(&w.m, from);
    EXPECT_EQ(got.extraBytes[0], 9);
    EXPECT_EQ(got.extraBytes[31], 200);
}

// The origin, angles and quaternions checked here are not sent. The reader fills them from
// netorigin, netangles and bone_angles, so a sender that sets just the derived fields transmits
// nothing of them.
TEST(EntityDelta, ReaderDerivesOriginAnglesAndQuaternions) {
    EntityNetState from = DefaultEntity(4);
    EntityNetState to = from;
    to.netorigin[2] = 64.0f;
    to.netangles[1] = 90.0f;
    // A bone is converted when its tag is zero or more, so without this the quaternion of bone 2
    // would be left as it was.
    to.bone_tag[2] = 3;
    to.bone_angles[2][0] = 45.0f;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    MSG_StartRead(&w.m);
    EntityNetState got = ReadEntity(&w.m, from);
    EXPECT_EQ(got.origin[2], 64.0f);
    EXPECT_EQ(got.angles[1], 90.0f);
    quat_t q;
    Quat_FromAngles(got.angles, q);
    // An exact byte comparison is possible because both sides use the same conversion on the same
    // input; any other formula, even a close one, would fail.
    EXPECT_EQ(std::memcmp(q, got.quat, sizeof(q)), 0);
    Quat_FromAngles(got.bone_angles[2], q);
    EXPECT_EQ(std::memcmp(q, got.bone_quat[2], sizeof(q)), 0);
}

// 1024 is one more than ten bits can hold, so it cannot come from the message and is passed
// directly. The message is empty: the number is rejected with an AbortFrame. The error state is
// reset on both sides of the test so that it does not carry over to others.
TEST(EntityDelta, BadNumbers) {
    Com_ResetErrorState();
    wire_test::PrintCapture capture;
    Msg w;
    EntityNetState s = DefaultEntity(0);
    EXPECT_THROW(MSG_ParseDeltaEntity(&w.m, &s, &s, 1024), AbortFrame);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Bad delta entity number: 1024"));
    Com_ResetErrorState();
}

TEST(EntityDeltaDeathTest, WritingABadNumberIsFatal) {
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bad number sits in the new state, while the base has a valid one. Unlike on the reading
    // side, this ends the process.
    EntityNetState from = DefaultEntity(0), to = DefaultEntity(1024);
    Msg w;
    EXPECT_EXIT(MSG_WriteDeltaEntity(&w.m, &from, &to, false), testing::ExitedWithCode(1),
                "MSG_WriteDeltaEntity: Bad entity number: 1024");
}

TEST(ChangeVectors, DictionaryIsKeptVerbatim) {
    // The count must stay below 32, because the last value of the five-bit index marks a raw mask.
    EXPECT_EQ(CHANGE_VECTOR_COUNT, 31);
    const byte entry6[CHANGE_MASK_BYTES] = {0, 0, 0, 0, 0xe1, 0x00, 0x00, 0x0e, 0x04, 0x20};
    EXPECT_EQ(std::memcmp(changeVectors[6].mask, entry6, CHANGE_MASK_BYTES), 0);
    // Entries 8 and 16 are equal: the first one wins.
    EXPECT_EQ(MSG_FindChangeVector(changeVectors[16].mask), 8);
    // Sets the first byte to 1 and the rest to 0, the mask of eType alone. The -1 is what sends
    // the writer to the raw form.
    const byte none[CHANGE_MASK_BYTES] = {1};
    EXPECT_EQ(MSG_FindChangeVector(none), -1);
}

TEST(ChangeVectors, CommandPrintsTheShareOfDictionaryMasks) {
    wire_test::PrintCapture capture;
    // With no vectors counted yet the command must still print 0%, so the share cannot simply be a
    // division by the total.
    MSG_ResetChangeVectorStats();
    MSG_ChangeVectorsCmd();
    EXPECT_EQ(capture.Take(), "FIND_NEW_CHANGE_VECTORS not defined.\n0% of vectors compressed\n");

    EntityNetState from = DefaultEntity(5);
    EntityNetState hit = from, raw = from;
    hit.attach_offset[1] = 1.0f;
    raw.eType = 2;
    Msg w;
    // One dictionary mask and three raw ones make 1 of 4, the 25% expected below.
    MSG_WriteDeltaEntity(&w.m, &from, &hit, false);
    MSG_WriteDeltaEntity(&w.m, &from, &raw, false);
    MSG_WriteDeltaEntity(&w.m, &from, &raw, false);
    MSG_WriteDeltaEntity(&w.m, &from, &raw, false);
    MSG_StartRead(&w.m);
    for (int i = 0; i < 4; i++)
        ReadEntity(&w.m, from);
    // Takes and drops whatever the writes and reads printed, so that the exact comparison below
    // sees the command's output alone.
    capture.Take();
    MSG_ChangeVectorsCmd();
    EXPECT_EQ(capture.Take(), "FIND_NEW_CHANGE_VECTORS not defined.\n25% of vectors compressed\n");
}

// Two fields are changed so that their joint mask is not in the dictionary, which the trace marks
// with <uc>. Fields appear in table order, whatever order they were set in, and the float form
// shows in the text: 2.0 in the short form prints as 2, 0.5 in the full form as 0.500000.
TEST(ShowNet, TraceLinesOfEntityAndPlayerReaders) {
    ConsoleVar *shownet = Cvar_Get("cl_shownet", "0", CVF_SCRATCH);
    EntityNetState from = DefaultEntity(5);
    EntityNetState to = from;
    to.attach_offset[1] = 2.0f;
    to.loopSoundVolume = 0.5f;
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    MSG_WriteDeltaEntity(&w.m, &from, nullptr, false);
    PlayerNetState ps{};
    ps.commandTime = 77;
    ps.stats[3] = 1;
    MSG_WritePlayerStateDelta(&w.m, nullptr, &ps);

    // Turned on after the writing, so the captured text comes from the readers.
    Cvar_Set2("cl_shownet", "4", true);
    wire_test::PrintCapture capture;
    MSG_StartRead(&w.m);
    ReadEntity(&w.m, from);
    ReadEntity(&w.m, from);
    PlayerNetState got;
    MSG_ParsePlayerStateDelta(&w.m, nullptr, &got);
    std::string text = capture.Take();
    // Put back before the checks, so a failing one cannot leave tracing on for later tests.
    Cvar_Set2("cl_shownet", "0", true);
    EXPECT_THAT(text, testing::HasSubstr("#5   <uc> loopSoundVolume:0.500000 attach_offset[1]:2 "));
    EXPECT_THAT(text, testing::HasSubstr("#5   remove\n"));
    EXPECT_THAT(text, testing::HasSubstr("playerstate commandTime:77 PS_STATS "));
    // MatchesRegex has to match the entire text, so both ends need a pattern that also accepts
    // line breaks. The number of bits is left open.
    EXPECT_THAT(text, testing::MatchesRegex("(.|\n)* \\([0-9]+ bits\\)\n(.|\n)*"));
    (void)shownet;
}

// The level must be looked up afresh after the variable is destroyed and made again; a reader
// holding on to the first record would miss the new value.
TEST(ShowNet, AUserMadeLevelIsFoundAgainAfterCvarRestart) {
    Cmd_ClearAll();
    Cmd_Startup();
    Cvar_Startup();
    EntityNetState from = DefaultEntity(7);
    EntityNetState to = from;
    to.eType = 4;
    // Writes and reads one fresh delta per call, so each answer reflects the level in force at
    // that moment.
    auto traced = [&] {
        Msg w;
        MSG_WriteDeltaEntity(&w.m, &from, &to, false);
        wire_test::PrintCapture capture;
        MSG_StartRead(&w.m);
        ReadEntity(&w.m, from);
        return capture.Take().find("#7   <uc> eType:4 ") != std::string::npos;
    };
    // Typed before any client asked for it: a user-made variable.
    Cmd_RunLine("set cl_shownet 2");
    EXPECT_TRUE(traced());
    // A variable created by the user does not survive this command, so the level falls back to no
    // tracing until it is typed again.
    Cmd_RunLine("cvar_restart");
    EXPECT_FALSE(traced()) << "removed";
    Cmd_RunLine("set cl_shownet 2");
    EXPECT_TRUE(traced()) << "the new record is the one read";
    Cmd_RunLine("set cl_shownet 0");
    Cmd_ClearAll();
    Cvar_Startup();
}

TEST(ShowNet, LevelsThatTraceEachReader) {
    // Entity lines above 1 or at -1, the player line above 1 or at -2, array labels at 4 only.
    struct Case { const char *level; bool entity, player, label; };
    const Case cases[] = {
        {"0", false, false, false}, {"1", false, false, false}, {"2", true, true, false},
        {"3", true, true, false},   {"4", true, true, true},    {"-1", true, false, false},
        {"-2", false, true, false},
    };
    Cvar_Get("cl_shownet", "0", CVF_SCRATCH);
    EntityNetState from = DefaultEntity(9);
    EntityNetState to = from;
    to.eType = 3;
    PlayerNetState ps{};
    // A nonzero stats entry makes the array part of the delta; without it the label could not
    // appear at any level.
    ps.stats[0] = 5;
    for (const Case &c : cases) {
        Msg w;
        MSG_WriteDeltaEntity(&w.m, &from, &to, false);
        MSG_WritePlayerStateDelta(&w.m, nullptr, &ps);
        Cvar_Set2("cl_shownet", c.level, true);
        wire_test::PrintCapture capture;
        MSG_StartRead(&w.m);
        // Both readers run over the same message at each level, in the order the records were
        // written, so the -1 and -2 cases show that one traces while the other stays silent.
        ReadEntity(&w.m, from);
        PlayerNetState got;
        MSG_ParsePlayerStateDelta(&w.m, nullptr, &got);
        std::string text = capture.Take();
        Cvar_Set2("cl_shownet", "0", true);
        EXPECT_EQ(text.find("#9   <uc> eType:3 ") != std::string::npos, c.entity) << c.level;
        EXPECT_EQ(text.find("playerstate ") != std::string::npos, c.player) << c.level;
        EXPECT_EQ(text.find("PS_STATS ") != std::string::npos, c.label) << c.level;
    }
}

// Stores a random value of one field's kind: for a float field a whole number in -4096..4095 (the
// short float form) or a fraction spread over about +-offset (the full form); for an integer
// field any value of its width, sign-extended when the width is negative.
void StoreRandomField(const DeltaField &f, std::mt19937 &rng, byte *record, unsigned spread, float divisor,
                      float offset) {
    uint32_t v;
    if (f.bits == 0) {
        // The low bit of one draw picks the form and a second draw gives the value, so about half
        // of the float fields use each branch. Changing the number of draws would change every
        // later record made from the same generator, and with it the fixed digest further down.
        float x = (rng() & 1) ? static_cast<float>(static_cast<int>(rng() % 8192) - 4096)
                              : static_cast<float>(rng() % spread) / divisor - offset;
        std::memcpy(&v, &x, 4);
    } else {
        int n = f.bits < 0 ? -f.bits : f.bits;
        // A shift by 32 is undefined for a 32-bit value, so full-width fields take the draw as it
        // is.
        v = n == 32 ? rng() : rng() & ((1u << n) - 1);
        // The reader sign-extends negative widths, so the stored value must already have that
        // shape for records to compare equal. With 16 bits, 0xFFF0 becomes 0xFFFFFFF0, which is
        // -16.
        if (f.bits < 0 && (v & (1u << (n - 1))))
            v |= ~((1u << n) - 1);
    }
    // Four bytes are stored whatever the wire width, since each table row names a 32-bit slot in
    // the record.
    std::memcpy(record + f.offset, &v, 4);
}

// Starts from zeros, so members outside the field table and the arrays stay zero.
PlayerNetState RandomPlayer(std::mt19937 &rng) {
    PlayerNetState ps{};
    for (const DeltaField &f : playerFields) {
        StoreRandomField(f, rng, reinterpret_cast<byte *>(&ps), 100000, 7.0f, 5000.0f);
    }
    for (const PlayerArrayField &a : playerArrays) {
        int *values = reinterpret_cast<int *>(reinterpret_cast<byte *>(&ps) + a.offset);
        // About one slot in three is filled, which leaves gaps in the masks. Values are cut to 16
        // bits with sign because arrays travel that way; larger ones would not come back equal.
        for (int i = 0; i < MAX_PLAYER_ARRAY; i++)
            values[i] = (rng() % 3 == 0) ? static_cast<int16_t>(rng()) : 0;
    }
    return ps;
}

TEST(PlayerDelta, AgainstNothingSendsEveryNonZeroField) {
    PlayerNetState zero{};
    {
        Msg w;
        MSG_WritePlayerStateDelta(&w.m, nullptr, &zero);
        // An unchanged record is not empty as it is for entities: each field and each array still
        // costs its one flag bit.
        EXPECT_EQ(MSG_BitsWritten(&w.m), PLAYER_FIELD_COUNT + PLAYER_ARRAY_COUNT);
    }
    PlayerNetState ps{};
    ps.pm_type = 3;          // 1 + 8
    ps.origin[0] = 10.0f;    // 1 + 14
    ps.viewheight = -4;      // 1 + 8
    // 40000 is deliberately too large for a signed 16-bit value. It returns as 40000 - 65536 =
    // -25536.
    ps.stats[1] = 40000;     // array: 1 + 32 + 16
    Msg w;
    MSG_WritePlayerStateDelta(&w.m, nullptr, &ps);
    // The three changed fields cost 9, 15 and 9 bits including their flags, and the others one
    // each. The changed array costs a flag, its 32-bit slot mask and one 16-bit value, 49 in all.
    EXPECT_EQ(MSG_BitsWritten(&w.m), (PLAYER_FIELD_COUNT - 3) + 9 + 15 + 9 +
                                         (PLAYER_ARRAY_COUNT - 1) + 49);
    MSG_StartRead(&w.m);
    PlayerNetState got;
    MSG_ParsePlayerStateDelta(&w.m, nullptr, &got);
    EXPECT_EQ(got.pm_type, 3);
    EXPECT_EQ(got.origin[0], 10.0f);
    EXPECT_EQ(got.viewheight, -4);
    EXPECT_EQ(got.stats[1], -25536);  // arrays travel as 16 bits, sign-extended
}

TEST(PlayerDelta, RandomRecordsRoundTripExactly) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; round++) {
        PlayerNetState from = RandomPlayer(rng);
        // Every fourth round pairs two unrelated records, which changes nearly everything; the
        // others copy the base and replace about one field in five, so long runs of unchanged
        // fields are covered too.
        PlayerNetState to = (round % 4 == 0) ? RandomPlayer(rng) : from;
        if (round % 4 != 0) {
            PlayerNetState other = RandomPlayer(rng);
            for (const DeltaField &f : playerFields) {
                if (rng() % 5 == 0)
                    std::memcpy(reinterpret_cast<byte *>(&to) + f.offset,
                                reinterpret_cast<byte *>(&other) + f.offset, 4);
            }
            to.ammo[rng() % 32] = static_cast<int16_t>(rng());
        }
        // Fields that are not sent come from `from`.
        std::memcpy(to.notSent1, from.notSent1, sizeof(to.notSent1));
        std::memcpy(to.notSent2, from.notSent2, sizeof(to.notSent2));
        to.ping = from.ping;

        Msg w(8192);
        MSG_WritePlayerStateDelta(&w.m, &from, &to);
        MSG_StartRead(&w.m);
        PlayerNetState got;
        MSG_ParsePlayerStateDelta(&w.m, &from, &got);
        // Checked first, because a message that ran short would otherwise show up as a confusing
        // mismatch in the record.
        ASSERT_FALSE(MSG_ReadOverflowed(&w.m));
        ASSERT_EQ(std::memcmp(&got, &to, sizeof(got)), 0) << round;
    }
}

// Takes about a third of the fields from random values and leaves the rest at their defaults, so
// two such records agree in some fields and differ in others.
EntityNetState RandomEntity(std::mt19937 &rng, int number) {
    EntityNetState s = DefaultEntity(number);
    for (const DeltaField &f : entityFields) {
        if (rng() % 3)
            continue;
        StoreRandomField(f, rng, reinterpret_cast<byte *>(&s), 1000000, 13.0f, 30000.0f);
    }
    for (byte &b : s.extraBytes)
        if (rng() % 4 == 0)
            b = static_cast<byte>(rng());
    return s;
}

// What the reader makes of `to`: the derived fields filled in.
EntityNetState Derived(EntityNetState to) {
    // Mirrors the reader's last step. The argument is a copy, so the caller's record keeps its own
    // derived fields.
    for (int k = 0; k < 3; k++) {
        to.origin[k] = to.netorigin[k];
        to.angles[k] = to.netangles[k];
    }
    Quat_FromAngles(to.angles, to.quat);
    // Bones with a negative tag keep the quaternion they came with, so a caller has to put the
    // base's values there first.
    for (int b = 0; b < NUM_BONE_CONTROLLERS; b++)
        if (to.bone_tag[b] >= 0)
            Quat_FromAngles(to.bone_angles[b], to.bone_quat[b]);
    return to;
}

TEST(DeltaCoding, EncodingsAreBitForBitTheEstablishedOnes) {
    // A fixed run of entity and player deltas (unchanged and forced, removed, random), written
    // into messages of several sizes down to ones that fill up inside a record; a digest of every
    // byte, the size, the bit position and the overflow flag pins the layout that the other end
    // and recorded demos read.
    std::mt19937 rng(4242);
    // Each value is xored in and then multiplied, so the digest depends on the order as well as
    // the content. The generator's sequence is fixed by the C++ standard and no library
    // distribution is used, which keeps the input the same on any platform.
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { digest = (digest ^ v) * 1099511628211ull; };
    for (int size : {24, 64, 200, 4096}) {
        for (int round = 0; round < 60; round++) {
            // A nonzero fill makes untouched bytes recognizable: clearing or writing beyond the
            // used part changes the digest too.
            std::vector<byte> bytes(size, 0x5A);
            BitMessage m;
            MSG_Setup(&m, bytes.data(), size);
            int number = static_cast<int>(rng() % MAX_GENTITIES);
            EntityNetState from = RandomEntity(rng, number);
            // Drawn even in the rounds that do not use it, so that each round takes its values
            // from the generator in the same pattern.
            EntityNetState to = RandomEntity(rng, number);
            switch (round % 4) {
            case 0: MSG_WriteDeltaEntity(&m, &from, &from, true); break;
            case 1: MSG_WriteDeltaEntity(&m, &from, nullptr, false); break;
            // Remainder 2 forces the write and 3 does not, so both settings are run with two
            // different records.
            default: MSG_WriteDeltaEntity(&m, &from, &to, round % 4 == 2); break;
            }
            PlayerNetState oldPs = RandomPlayer(rng);
            PlayerNetState newPs = RandomPlayer(rng);
            // Every third round writes against no base, the others against a random one.
            MSG_WritePlayerStateDelta(&m, round % 3 ? &oldPs : nullptr, &newPs);
            for (byte b : bytes)
                mix(b);
            mix(static_cast<uint64_t>(m.curSize));
            mix(static_cast<uint64_t>(m.bit));
            mix(m.overflowed);
        }
    }
    EXPECT_EQ(digest, 0xef18a391f389a336ull) << std::hex << digest;
}

TEST(EntityDelta, RandomRecordsRoundTripExactly) {
    std::mt19937 rng(99);
    for (int round = 0; round < 300; round++) {
        int number = static_cast<int>(rng() % MAX_GENTITIES);
        EntityNetState from = RandomEntity(rng, number);
        EntityNetState to = RandomEntity(rng, number);
        // Fields that are not sent come from `from`.
        to.secondaryParent = from.secondaryParent;
        std::memcpy(to.axis, from.axis, sizeof(to.axis));
        // Bones without a tag get no new quaternion from the reader, so the expected record has to
        // start with those of the base.
        std::memcpy(to.bone_quat, from.bone_quat, sizeof(to.bone_quat));
        Msg w;
        MSG_WriteDeltaEntity(&w.m, &from, &to, round % 2 == 0);
        MSG_StartRead(&w.m);
        EntityNetState got;
        // An unforced write of equal records leaves the message empty, and there is no number to
        // read; the base then stands as the result.
        if (w.m.curSize == 0) {
            got = from;
        } else {
            got = ReadEntity(&w.m, from);
            ASSERT_FALSE(MSG_ReadOverflowed(&w.m));
        }
        EntityNetState expect = Derived(to);
        // An unchanged entity is a plain copy of the base with no derived fields recomputed, so
        // running Derived on the expectation would be wrong here.
        if (std::memcmp(&from, &to, sizeof(from)) == 0)
            expect = from;
        ASSERT_EQ(std::memcmp(&got, &expect, sizeof(got)), 0) << round;
    }
}

TEST(EntityDelta, ReadingIntoTheRecordItselfGivesTheSameResult) {
    // A snapshot parser may read an entity's delta into the ring slot its old state occupies;
    // the angles repeat across rounds, so converted quaternions are met again.
    std::mt19937 rng(314);
    for (int round = 0; round < 200; round++) {
        int number = static_cast<int>(rng() % MAX_GENTITIES);
        EntityNetState from = RandomEntity(rng, number);
        EntityNetState to = RandomEntity(rng, number);
        // Gives just four values per axis, from -90 to 45 in steps of 45 times the axis number, so
        // that the same angles come back often.
        for (int k = 0; k < 3; k++)
            to.netangles[k] = static_cast<float>(static_cast<int>(rng() % 4) * 45 - 90) * (k + 1);
        // Sets one bone per round to -1, 0 or 1, so both the converted and the skipped case occur.
        to.bone_tag[round % NUM_BONE_CONTROLLERS] = static_cast<int>(rng() % 3) - 1;
        Msg w;
        MSG_WriteDeltaEntity(&w.m, &from, &to, true);
        Msg copy = w;
        // The copied message still points at the buffer of w; this moves it to its own bytes, so
        // the two reads are fully independent.
        copy.m.data = copy.bytes.data();
        MSG_StartRead(&w.m);
        MSG_StartRead(&copy.m);
        EntityNetState separate = ReadEntity(&w.m, from);
        EntityNetState inPlace = from;
        int n = MSG_TakeBits(&copy.m, GENTITYNUM_BITS);
        // Base and result are the same object, so the parser must not overwrite a base field
        // before it has finished with it.
        MSG_ParseDeltaEntity(&copy.m, &inPlace, &inPlace, n);
        ASSERT_EQ(std::memcmp(&separate, &inPlace, sizeof(inPlace)), 0) << round;
        // Equal records are not enough: a different number of bits consumed would derail whatever
        // follows in the message.
        ASSERT_EQ(MSG_BitsRead(&w.m), MSG_BitsRead(&copy.m));
        // Every derived quaternion is what the conversion itself gives.
        quat_t q;
        Quat_FromAngles(inPlace.angles, q);
        ASSERT_EQ(std::memcmp(q, inPlace.quat, sizeof(q)), 0) << round;
        for (int b = 0; b < NUM_BONE_CONTROLLERS; b++) {
            if (inPlace.bone_tag[b] < 0)
                continue;
            Quat_FromAngles(inPlace.bone_angles[b], q);
            ASSERT_EQ(std::memcmp(q, inPlace.bone_quat[b], sizeof(q)), 0) << round << " bone " << b;
        }
    }
}

TEST(EntityDelta, DictionaryBitsAboveTheLastRowReadNothing) {
    // Entry 9 holds only bit 76, entries 6, 14, 18 and 28 bits 76, 77 or 79 besides real rows:
    // a reader given any of them reads exactly the rows below 73.
    for (int index : {6, 9, 14, 18, 28}) {
        EntityNetState from = DefaultEntity(3);
        Msg w;
        // The header is built by hand, since a writer has no reason to choose these entries:
        // number, not removed, changed, then the dictionary index.
        MSG_WriteBits(&w.m, 3, GENTITYNUM_BITS);
        MSG_WriteBits(&w.m, 0, 1);
        MSG_WriteBits(&w.m, 1, 1);
        MSG_WriteBits(&w.m, index, CHANGE_VECTOR_INDEX_BITS);
        // The rows the entry names below 73, in table order, each as a whole-number float or
        // an integer of its width.
        int rows = 0;
        for (int i = 0; i < ENTITY_FIELD_COUNT; i++) {
            // The same bit order as on the wire. The loop stops at the last table row, so the bits
            // above it contribute no value here.
            if (!((changeVectors[index].mask[i >> 3] >> (i & 7)) & 1))
                continue;
            ++rows;
            if (entityFields[i].bits == 0) {
                MSG_WriteDeltaFloat(&w.m, 7.0f);
            } else {
                MSG_WriteBits(&w.m, 1, entityFields[i].bits);
            }
        }
        MSG_WriteBits(&w.m, 0, 1);  // no extra bytes
        // Marks where the entity must end. The ten 1 bits that follow act as a sentinel: a reader
        // that took a value for bit 76 or higher would eat into them.
        int end = MSG_BitsWritten(&w.m);
        MSG_WriteBits(&w.m, 0x3ff, 10);
        MSG_StartRead(&w.m);
        EntityNetState got = ReadEntity(&w.m, from);
        EXPECT_EQ(MSG_BitsRead(&w.m), end) << index << " rows " << rows;
        EXPECT_EQ(MSG_TakeBits(&w.m, 10), 0x3ff);
        EXPECT_EQ(got.number, 3);
    }
}

TEST(EntityDelta, TruncatedMessageSetsTheStickyFlag) {
    EntityNetState from = DefaultEntity(8);
    std::mt19937 rng(5);
    EntityNetState to = RandomEntity(rng, 8);
    Msg w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, true);
    // Makes sure the cut below really removes part of the record; otherwise the test could pass or
    // fail for the wrong reason.
    ASSERT_GT(w.m.curSize, 6);
    // Leaves 40 bits, enough for the header but not for the rest. The returned record is ignored,
    // because what matters is that the flag is still set after the parser has returned.
    w.m.curSize = 5;
    MSG_StartRead(&w.m);
    ReadEntity(&w.m, from);
    EXPECT_TRUE(MSG_ReadOverflowed(&w.m));
}

MoveCommand Move(int time) {
    MoveCommand c{};
    c.time = time;
    return c;
}

TEST(MoveDelta, TimeCostsNineBitsForUpTo255AndThirtyThreeBeyond) {
    // After the time: three unchanged angles (1 bit each) and five 8-bit values.
    struct Case { int fromTime, toTime, timeBits; };
    // A step of 0 to 255 takes a flag and eight bits; anything else takes a flag and the whole
    // time. 1000 to 1256 is one too far, and 1000 to 999 goes backwards. In the last case the
    // difference wraps to 512 in 32 bits, which is also beyond the short form.
    for (Case c : {Case{1000, 1255, 9}, Case{1000, 1256, 33}, Case{1000, 1000, 9},
                   Case{1000, 999, 33}, Case{-5, 250, 9}, Case{0x7fffff00, -0x7fffff00, 33}}) {
        MoveCommand from = Move(c.fromTime), to = Move(c.toTime);
        Msg w;
        MSG_WriteUserCmdDelta(&w.m, &from, &to);
        EXPECT_EQ(MSG_BitsWritten(&w.m), c.timeBits + 3 + 40) << c.fromTime << "->" << c.toTime;
        MSG_StartRead(&w.m);
        MoveCommand got{};
        MSG_ParseUserCmdDelta(&w.m, &from, &got);
        EXPECT_EQ(got.time, c.toTime) << c.fromTime << "->" << c.toTime;
    }
}

TEST(MoveDelta, FieldsRoundTripAndUnsentBytesAreLeftAlone) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; round++) {
        MoveCommand from{}, to{};
        from.time = static_cast<int>(rng());
        // The step runs from -100 to 499, so both time forms occur.
        to.time = from.time + static_cast<int>(rng() % 600) - 100;
        for (int i = 0; i < 3; i++) {
            from.aimAngles[i] = static_cast<int16_t>(rng());
            to.aimAngles[i] = (rng() & 1) ? from.aimAngles[i] : static_cast<int16_t>(rng());
        }
        to.moveForward = static_cast<int8_t>(rng());
        to.moveRight = static_cast<int8_t>(rng());
        to.moveUp = static_cast<int8_t>(rng());
        to.buttonBits = static_cast<byte>(rng());
        to.moveFlags = static_cast<byte>(rng());
        Msg w;
        MSG_WriteUserCmdDelta(&w.m, &from, &to);
        MSG_StartRead(&w.m);
        MoveCommand got;
        // The pattern exposes any byte the parser writes. It must set all the sent fields itself,
        // and must leave notSent0 and notSent1 alone instead of copying them from the base.
        std::memset(&got, 0x5A, sizeof(got));
        MSG_ParseUserCmdDelta(&w.m, &from, &got);
        EXPECT_EQ(got.time, to.time);
        EXPECT_EQ(std::memcmp(got.aimAngles, to.aimAngles, sizeof(to.aimAngles)), 0);
        EXPECT_EQ(got.moveForward, to.moveForward);
        EXPECT_EQ(got.moveRight, to.moveRight);
        EXPECT_EQ(got.moveUp, to.moveUp);
        EXPECT_EQ(got.buttonBits, to.buttonBits);
        EXPECT_EQ(got.moveFlags, to.moveFlags);
        EXPECT_EQ(got.notSent0, 0x5A);
        EXPECT_EQ(got.notSent1, 0x5A);
    }
}

TEST(SnapSounds, ListRoundTripsWithDefaultsAndStops) {
    SnapSound in[3] = {};
    in[0].origin[0] = 1.5f;
    in[0].entityNum = 12;
    in[0].channel = 3;
    in[0].soundIndex = 200;
    in[0].volume = 0.75f;
    // For volume and minDist, -1 stands for the default and costs a single bit instead of the 33
    // of an explicit value.
    in[0].minDist = -1.0f;
    in[1].entityNum = 1022;
    in[1].channel = 63;
    // A stopped sound sends just its entity and channel after the flag. The numbers chosen sit
    // near the top of their ten-bit and six-bit ranges.
    in[1].stop = 1;
    in[2].entityNum = 4;
    in[2].soundIndex = 9;
    in[2].volume = -1.0f;
    in[2].minDist = 300.0f;
    Msg w;
    MSG_WriteSnapSounds(&w.m, in, 3);
    // 1 + 6, sound 0: 1 + 1 + 96 + 10 + 6 + 8 + 33 + 1, sound 1: 1 + 10 + 6,
    // sound 2: 1 + 1 + 10 + 6 + 8 + 1 + 33
    EXPECT_EQ(MSG_BitsWritten(&w.m), 7 + 156 + 17 + 60);
    MSG_StartRead(&w.m);
    SnapSound out[MAX_SNAP_SOUNDS];
    // Starts at a value no list can have, so a parser that never sets the count is noticed.
    int count = -1;
    MSG_ParseSnapSounds(&w.m, out, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0].origin[0], 1.5f);
    EXPECT_EQ(out[0].soundIndex, 200);
    EXPECT_EQ(out[0].volume, 0.75f);
    EXPECT_EQ(out[0].minDist, -1.0f);
    EXPECT_EQ(out[1].stop, 1);
    EXPECT_EQ(out[1].entityNum, 1022);
    EXPECT_EQ(out[1].channel, 63);
    // The input volume was 0, but it is not sent for a stopped sound; the reader fills in the
    // default instead.
    EXPECT_EQ(out[1].volume, -1.0f);
    EXPECT_EQ(out[2].origin[1], 0.0f);
    EXPECT_EQ(out[2].volume, -1.0f);
    EXPECT_EQ(out[2].minDist, 300.0f);
}

TEST(SnapSounds, MoreThan32AreRefused) {
    std::vector<SnapSound> many(33);
    Msg w;
    MSG_WriteSnapSounds(&w.m, many.data(), 33);
    // The list is not cut to the first 32: all of it is dropped, leaving the one 0 bit that means
    // no sounds.
    EXPECT_EQ(MSG_BitsWritten(&w.m), 1);  // an empty list

    Msg r;
    // Built by hand because the writer refuses such a list. The six-bit count can hold up to 63,
    // so the reader has to check the limit of 32 itself before it fills the array.
    MSG_WriteBits(&r.m, 1, 1);
    MSG_WriteBits(&r.m, 33, 6);
    MSG_WriteBits(&r.m, 0x3ff, 10);
    MSG_StartRead(&r.m);
    SnapSound out[MAX_SNAP_SOUNDS];
    int count = -1;
    MSG_ParseSnapSounds(&r.m, out, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MSG_BitsRead(&r.m), 7);  // nothing read past the count
}

}  // namespace
