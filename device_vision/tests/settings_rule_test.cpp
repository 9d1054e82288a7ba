// Detector settings, schedules and rules against the simulated camera: golden requests, round trips,
// refused records, and file lookups answered with status 223.
#include "exchange_fixture.h"
#include "rule_codec.h"

#include <cstring>

using namespace tavikw_test;

using Settings = Exchange;

// The simulated camera stores what a set command carries, so each get returns the same record and
// memcmp compares them whole.
TEST_F(Settings, SetCommandsOnTheWireAndReadBack)
{
    const TavikW_Thresholds t{1, 2, 3, 4, 5};
    ASSERT_EQ(TavikW_SetThresholds(handle, &t, &status), 1);
    // A request is 0x7E, a command byte, a four-byte little-endian payload length (10 here), then
    // the payload in wire order.
    const Bytes thresholds = {
        0x7E, 0x40, 10,   0,    0,    0,                             // set thresholds, payload 10
        0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x00, 0x03, 0x00,  // body, hand, face, recognition, pet
    };
    EXPECT_EQ(takeSent(), std::vector<Bytes>{thresholds});
    TavikW_Thresholds tBack{};
    ASSERT_EQ(TavikW_GetThresholds(handle, &tBack, &status), 1);
    EXPECT_EQ(std::memcmp(&t, &tBack, sizeof t), 0);

    const TavikW_SizeRanges s{20, 30, 40, 50, 60, 70, 80, 8192};
    ASSERT_EQ(TavikW_SetSizeRanges(handle, &s, &status), 1);
    TavikW_SizeRanges sBack{};
    ASSERT_EQ(TavikW_GetSizeRanges(handle, &sBack, &status), 1);
    EXPECT_EQ(std::memcmp(&s, &sBack, sizeof s), 0);

    const TavikW_Angles a{0x1001 | 0x8008, 0x200200, 0x2002, 1, 0x800800};
    ASSERT_EQ(TavikW_SetAngles(handle, &a, &status), 1);
    TavikW_Angles aBack{};
    ASSERT_EQ(TavikW_GetAngles(handle, &aBack, &status), 1);
    EXPECT_EQ(std::memcmp(&a, &aBack, sizeof a), 0);

    // Drops the packets of the three set/get pairs above, so the next comparison sees only the two
    // set commands.
    takeSent();
    ASSERT_EQ(TavikW_SetParameter(handle, -1, &status), 1);
    ASSERT_EQ(TavikW_SetSwitch(handle, 1, &status), 1);
    // The parameter goes out as four little-endian bytes, so -1 is four 0xFF; the switch is one
    // byte.
    const std::vector<Bytes> values = {
        {0x7E, 0x01, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // parameter -1
        {0x7E, 0x03, 1, 0, 0, 0, 0x01},                    // switch on
    };
    EXPECT_EQ(takeSent(), values);
    int32_t value = 0;
    ASSERT_EQ(TavikW_GetParameter(handle, &value, &status), 1);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(TavikW_GetSwitch(handle, &value, &status), 1);
    EXPECT_EQ(value, 1);
}

// Every refusal below must return 2 before anything is sent, including a null record.
TEST_F(Settings, BadRecordsSendNothingAndRefusalsKeepTheRecord)
{
    const TavikW_Thresholds petZero{500, 500, 0, 500, 500};
    EXPECT_EQ(TavikW_SetThresholds(handle, &petZero, &status), 2);
    const TavikW_SizeRanges inverted{200, 100, 20, 20, 20, 20, 20, 20};
    EXPECT_EQ(TavikW_SetSizeRanges(handle, &inverted, &status), 2);
    const TavikW_Angles direction3{0x1001, 0x1001, 0x1001, 3, 0x1001};
    EXPECT_EQ(TavikW_SetAngles(handle, &direction3, &status), 2);
    // Parameter -2 is refused though -1 was accepted above; switch 2 is refused though 1 was
    // accepted.
    EXPECT_EQ(TavikW_SetParameter(handle, -2, &status), 2);
    EXPECT_EQ(TavikW_SetSwitch(handle, 2, &status), 2);
    EXPECT_EQ(TavikW_SetThresholds(handle, nullptr, &status), 2);
    EXPECT_TRUE(takeSent().empty());

    // The header reply to command 0x41 carries status 3. The get still returns 1 and reports 3 in
    // status, but the caller's record keeps its 9s.
    cam.addFault({camera_sim::vision::FaultKind::Status, 0x41, camera_sim::vision::headerReply, 3});
    TavikW_Thresholds kept{9, 9, 9, 9, 9};
    EXPECT_EQ(TavikW_GetThresholds(handle, &kept, &status), 1);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(kept.body, 9);
}

using Rules = Exchange;

namespace {

// Builds a schedule record of TavikW_ScheduleLength slots with the given entry number in slot 0.
// Days are at slots 3 and 5, start at 9..13, end at 14..18, the value 3600 at 19, detection kinds
// at 20 and 22, and options at 31 and 32.
std::vector<int32_t> Schedule(int32_t entry)
{
    std::vector<int32_t> s(TavikW_ScheduleLength, 0);
    s[0] = entry;
    s[1] = 0;
    s[3] = s[5] = 1;
    s[9] = 2026, s[10] = 12, s[11] = 14, s[12] = 7, s[13] = 30;
    s[14] = 2027, s[15] = 1, s[16] = 2, s[17] = 3, s[18] = 4;
    s[19] = 3600;
    s[20] = s[22] = 1;  // body and pet
    s[31] = 1, s[32] = 2;
    return s;
}

// An event rule body of a type whose files are ids given by the caller.
std::vector<int32_t> RuleBody(int type, int32_t fileA, int32_t userFile)
{
    using namespace tavikw;
    // Sized for the longest head (8 slots, type 1), so the shorter heads of types 0 (4) and 2 (1)
    // leave zeros at the end; the round-trip test trims them.
    std::vector<int32_t> b(8 + TavikW_RuleConditionsLength + TavikW_RuleActionsLength + TavikW_RuleUserListsLength, 0);
    const int c = type == 0 ? 4 : type == 1 ? 8 : 1;
    if (type == 0)
        b[0] = 4, b[1] = 10, b[2] = 100, b[3] = 86400;
    if (type == 1)
        b[0] = 1919, b[1] = 1079, b[2] = 1, b[3] = 1, b[4] = 0, b[5] = 1, b[6] = 1, b[7] = 0;
    if (type == 2)
        b[0] = 1;
    const int32_t conditions[TavikW_RuleConditionsLength] = {1, 35, 0, 10, 1,  1,   1,    0,   75, 1000,
                                                             1, -1, 0, 1,  -1, 100, -100, 100, 1};
    // Conditions start right after the type's head, at c.
    std::copy(conditions, conditions + TavikW_RuleConditionsLength, b.begin() + c);
    const int a = c + TavikW_RuleConditionsLength, u = a + TavikW_RuleActionsLength;
    b[static_cast<size_t>(a)] = 2, b[static_cast<size_t>(a + 1)] = 1, b[static_cast<size_t>(a + 2)] = 1;
    // A file slot holds a 40-byte name, then the size, then the id at fileIdOffset; the reads in
    // these tests find the size at +10 and the id at +11. Only the id is given here.
    b[static_cast<size_t>(a + 3 + fileIdOffset)] = fileA;
    // A second action file slot at a+16 gets id -1, which reads back as an empty name.
    b[static_cast<size_t>(a + 16 + fileIdOffset)] = -1;
    b[static_cast<size_t>(u)] = 3;
    for (int e = 0; e < 20; ++e) {
        // User-list entries are 13 slots apart, one list from u+1 and another from u+274. Only
        // entry 0 of the first list has a user (499, the largest accepted) and a file; all the
        // others hold -1.
        b[static_cast<size_t>(u + 1 + 13 * e)] = e == 0 ? 499 : -1;
        b[static_cast<size_t>(u + 2 + 13 * e + fileIdOffset)] = e == 0 ? userFile : -1;
        b[static_cast<size_t>(u + 274 + 13 * e)] = -1;
        b[static_cast<size_t>(u + 275 + 13 * e + fileIdOffset)] = -1;
    }
    // File slots that follow the 20 entries of each list (u+262 and u+535) also get id -1.
    b[static_cast<size_t>(u + 262 + fileIdOffset)] = -1;
    b[static_cast<size_t>(u + 535 + fileIdOffset)] = -1;
    return b;
}

// Reads the int32 slots from index at as characters, up to 40 bytes or the first NUL.
std::string FileName(const std::vector<int32_t>& record, int at)
{
    const char* p = reinterpret_cast<const char*>(record.data() + at);
    return std::string(p, strnlen(p, 40));
}

}  // namespace

TEST_F(Rules, TimerAndIntervalSchedules)
{
    auto timer = Schedule(34);
    ASSERT_EQ(TavikW_SetSchedule(handle, 0, 1, timer.data(), &status), 1);
    // Slots 3 and 5 set bits 1 and 3 of the days byte: 0x02 | 0x08 = 0x0A. The start year is two
    // little-endian bytes, followed by one byte per remaining start field.
    const Bytes request = {
        0x7E, 0x82, 14,   0,    0,    0,     // set timer entry, payload 14
        0x22,                                // entry 34
        0x01,                                // enable
        0x00,                                // repeat type
        0x0A,                                // days 1 and 3
        0xEA, 0x07, 0x0C, 0x0E, 0x07, 0x1E,  // start 2026-12-14 07:30
        0x01, 0x04,                          // body and pet
        0x01, 0x02,                          // options
    };
    EXPECT_EQ(takeSent(), std::vector<Bytes>{request});
    std::vector<int32_t> back(TavikW_ScheduleLength, -7);
    back[0] = 34;
    int32_t enable = 0;
    ASSERT_EQ(TavikW_GetSchedule(handle, 0, &enable, back.data(), &status), 1);
    EXPECT_EQ(enable, 1);
    for (int i = 0; i < TavikW_ScheduleLength; ++i)
        EXPECT_EQ(back[static_cast<size_t>(i)], (i >= 14 && i <= 19) ? -7 : timer[static_cast<size_t>(i)]) << i;

    auto interval = Schedule(0);
    ASSERT_EQ(TavikW_SetSchedule(handle, 1, 1, interval.data(), &status), 1);
    std::vector<int32_t> iback(TavikW_ScheduleLength, -7);
    ASSERT_EQ(TavikW_GetSchedule(handle, 1, &enable, iback.data(), &status), 1);
    // Slot 0 is set before comparing, so only the other slots are checked against what was set.
    iback[0] = 0;
    EXPECT_EQ(iback, interval);

    takeSent();
    ASSERT_EQ(TavikW_SetSchedule(handle, 0, 0, timer.data(), &status), 1);
    // Disabling still sends the 14-byte payload, with the entry and enable 0 followed by zeros.
    Bytes off = {0x7E, 0x82, 14, 0, 0, 0, 0x22, 0x00};
    off.resize(6 + 14, 0);
    EXPECT_EQ(takeSent(), std::vector<Bytes>{off});

    // Refused: timer entry 35, interval value 86401 where 3600 passed, and schedule kind 2. None
    // of them may send anything.
    timer[0] = 35;
    EXPECT_EQ(TavikW_SetSchedule(handle, 0, 1, timer.data(), &status), 2);
    interval[19] = 86401;
    EXPECT_EQ(TavikW_SetSchedule(handle, 1, 1, interval.data(), &status), 2);
    EXPECT_EQ(TavikW_SetSchedule(handle, 2, 1, interval.data(), &status), 2);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Rules, TimeRuleWithItsFilesLookedUp)
{
    // The camera's file id is what the rule stores; on get the library looks the id up to fill the
    // name and size.
    const int32_t sound = cam.addFile(0x08, "bell.wav", Bytes(12, 1));
    std::vector<int32_t> rule(TavikW_TimeRuleLength, 0);
    rule[0] = 2, rule[1] = 1, rule[7] = 1;
    rule[8] = 2026, rule[11] = 6, rule[12] = 0;
    rule[13] = 2026, rule[16] = 22, rule[17] = 0;
    rule[18] = 1, rule[19] = 5, rule[21] = 1;
    rule[23 + tavikw::fileIdOffset] = sound;
    rule[36 + tavikw::fileIdOffset] = -1;
    ASSERT_EQ(TavikW_SetTimeRule(handle, 2, 1, rule.data(), &status), 1);
    // Prefilling with 0x55 makes any slot the get left unwritten stand out.
    std::vector<int32_t> back(TavikW_TimeRuleLength, 0x55);
    int32_t enable = 0;
    ASSERT_EQ(TavikW_GetTimeRule(handle, 2, &enable, back.data(), &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(FileName(back, 23), "bell.wav");
    EXPECT_EQ(back[33], 12);
    EXPECT_EQ(back[34], sound);
    // A slot whose id is -1 reads back with an empty name, size 0 and id -1, not with the 0x55
    // fill.
    EXPECT_EQ(FileName(back, 36), "");
    EXPECT_EQ(back[46], 0);
    EXPECT_EQ(back[47], -1);

    rule[18] = 0;
    // Refused: rule index 0 with slot 18 at 0, and index 3 on both set and get.
    EXPECT_EQ(TavikW_SetTimeRule(handle, 0, 1, rule.data(), &status), 2);
    EXPECT_EQ(TavikW_SetTimeRule(handle, 3, 0, rule.data(), &status), 2);
    EXPECT_EQ(TavikW_GetTimeRule(handle, 3, &enable, back.data(), &status), 2);
}

TEST_F(Rules, EventRulesOfEveryTypeRoundTrip)
{
    const int32_t sound = cam.addFile(0x08, "alarm.wav", Bytes(20, 2));
    const int32_t image = cam.addFile(0x20, "user.jpg", Bytes(30, 3));
    for (int type = 0; type <= 2; ++type) {
        auto body = RuleBody(type, sound, image);
        // Only type 1 carries an area index; 9 is accepted, while 10 is refused in the next test.
        TavikW_EventRuleArg arg{type == 1 ? 9 : 0, body.data()};
        takeSent();
        ASSERT_EQ(TavikW_SetEventRule(handle, type, 1, &arg, &status), 1) << type;
        const auto sent = takeSent();
        ASSERT_EQ(sent.size(), 5u);
        for (int step = 1; step <= 5; ++step)
            EXPECT_EQ(sent[static_cast<size_t>(step - 1)][1], 0xA0 + 10 * type + step - 1);
        if (type == 1) {
            EXPECT_EQ(sent[0][6], 9);  // the area index first
        }

        std::vector<int32_t> back(body.size(), 0x55);
        TavikW_EventRuleArg out{arg.areaIndex, back.data()};
        int32_t enable = 0;
        ASSERT_EQ(TavikW_GetEventRule(handle, type, &enable, &out, &status), 1) << type;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(enable, 1);
        // a is where the actions start: the head length (4, 8 or 1 by type) plus the conditions.
        const size_t a = static_cast<size_t>((type == 0 ? 4 : type == 1 ? 8 : 1) + TavikW_RuleConditionsLength);
        EXPECT_EQ(FileName(back, static_cast<int>(a + 3)), "alarm.wav");
        EXPECT_EQ(back[a + 13], 20);
        const size_t u = a + TavikW_RuleActionsLength;
        EXPECT_EQ(FileName(back, static_cast<int>(u + 2)), "user.jpg");
        // Names and sizes came from the camera; every other field is what was set.
        for (size_t at : {a + 3, a + 16, u + 2, u + 262, u + 535})
            std::copy(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + 11),
                      back.begin() + static_cast<long>(at));
        for (int e = 1; e < 20; ++e)
            for (size_t at : {u + 2 + 13 * e, u + 275 + 13 * e})
                std::copy(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + 11),
                          back.begin() + static_cast<long>(at));
        // Entry 0 of the second user list is not covered by the loop above, which starts at 1.
        std::copy(body.begin() + static_cast<long>(u + 275), body.begin() + static_cast<long>(u + 286),
                  back.begin() + static_cast<long>(u + 275));
        // Trims both vectors to this type's real length, dropping the spare tail left by sizing
        // for the 8-slot head.
        back.resize(u + TavikW_RuleUserListsLength);
        body.resize(back.size());
        EXPECT_EQ(back, body) << type;
    }
}

TEST_F(Rules, EventRuleChecksAndDisabling)
{
    // File ids of -1 keep file lookups out of the way of these checks.
    auto body = RuleBody(1, -1, -1);
    TavikW_EventRuleArg arg{0, body.data()};
    body[2] = 0;  // width 0
    EXPECT_EQ(TavikW_SetEventRule(handle, 1, 1, &arg, &status), 2);
    // An x of 1920 is refused while RuleBody's 1919 is accepted.
    body[2] = 1, body[0] = 1920;
    EXPECT_EQ(TavikW_SetEventRule(handle, 1, 1, &arg, &status), 2);
    body[0] = 0;
    arg.areaIndex = 10;
    EXPECT_EQ(TavikW_SetEventRule(handle, 1, 1, &arg, &status), 2);
    arg.areaIndex = 0;
    // Slot 8 + 3 is the fourth condition value.
    body[8 + 3] = 0;  // a count of 0 while its condition is off
    EXPECT_EQ(TavikW_SetEventRule(handle, 1, 1, &arg, &status), 2);
    body[8 + 3] = 1;
    const size_t u = 8 + TavikW_RuleConditionsLength + TavikW_RuleActionsLength;
    // 499 is accepted, while 500 and -2 are refused.
    for (int32_t user : {500, -2}) {
        body[u + 1] = user;
        EXPECT_EQ(TavikW_SetEventRule(handle, 1, 1, &arg, &status), 2) << user;
    }
    EXPECT_EQ(TavikW_SetEventRule(handle, 3, 1, &arg, &status), 2);
    EXPECT_TRUE(takeSent().empty());
    // Disabled: only the enable step, whatever the body holds.
    ASSERT_EQ(TavikW_SetEventRule(handle, 1, 0, &arg, &status), 1);
    // The disabling packet is the type's first step, 0xAA, with a two-byte zero payload.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x7E, 0xAA, 2, 0, 0, 0, 0x00, 0x00}}));
}

TEST_F(Rules, FileGoneWith223LeavesThatFileEmptyAndTheRestFilled)
{
    const int32_t sound = cam.addFile(0x08, "alarm.wav", Bytes(20, 2));
    // 4000 is an id the simulated camera never handed out.
    const int32_t gone = 4000;  // no such file on the camera: it answers 223
    auto body = RuleBody(2, gone, sound);
    TavikW_EventRuleArg arg{0, body.data()};
    ASSERT_EQ(TavikW_SetEventRule(handle, 2, 1, &arg, &status), 1);
    std::vector<int32_t> back(body.size(), 0x55);
    TavikW_EventRuleArg out{0, back.data()};
    int32_t enable = 0;
    // The get still returns 1; status 223 reports the missing file while the rest of the record is
    // filled.
    EXPECT_EQ(TavikW_GetEventRule(handle, 2, &enable, &out, &status), 1);
    EXPECT_EQ(status, 223);
    const size_t a = 1 + TavikW_RuleConditionsLength, u = a + TavikW_RuleActionsLength;
    EXPECT_EQ(FileName(back, static_cast<int>(a + 3)), "");
    EXPECT_EQ(back[a + 13], 0);
    // The id stays in the record even though its name and size came back empty.
    EXPECT_EQ(back[a + 14], gone);
    EXPECT_EQ(FileName(back, static_cast<int>(u + 2)), "alarm.wav");  // later lookups still ran

    // Another refusal after a 223 ends the export at once with that status; a failure without a status
    // after a 223 ends it with 223.
    cam.addFault({camera_sim::vision::FaultKind::Status, 0x13, camera_sim::vision::headerReply, 0x31});
    // A status fault on command 0x13 lands after the 223 and is the status reported.
    EXPECT_EQ(TavikW_GetEventRule(handle, 2, &enable, &out, &status), 1);
    EXPECT_EQ(status, 0x31);
    cam.addFault({camera_sim::vision::FaultKind::WrongStart, 0x13, camera_sim::vision::headerReply, 0});
    // A malformed reply after a 223 returns 40 and leaves status at 223.
    EXPECT_EQ(TavikW_GetEventRule(handle, 2, &enable, &out, &status), 40);
    EXPECT_EQ(status, 223);
}
