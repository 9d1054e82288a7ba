// Schedules, time rules and event rules: field tables against golden payloads, checks and read-back.
#include "rule_codec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavikw;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Pack(const int32_t* record, const std::vector<Field>& fields)
{
    std::vector<uint8_t> buf(600);
    LeWriter w(buf.data(), buf.size());
    PutFields(w, record, fields);
    buf.resize(w.size());
    return buf;
}

std::vector<int32_t> TimerSchedule()
{
    std::vector<int32_t> s(TavikW_ScheduleLength, 0);
    s[0] = 34;                            // entry index
    s[1] = 1;                             // repeat type
    s[2] = 1, s[4] = 1, s[8] = 1;         // days 0, 2, 6
    s[9] = 2026, s[10] = 13, s[11] = 40;  // month 13, day 40: not checked for repeat type 1
    s[12] = 23, s[13] = 59;
    s[20 + TavikW_Flag_Body] = 1;
    s[20 + TavikW_Flag_Pet] = 1;
    s[31] = 2, s[32] = 1;
    return s;
}

}  // namespace

TEST(Schedule, TimerEntryPayload)
{
    const auto s = TimerSchedule();
    ASSERT_TRUE(ValidSchedule(s.data(), TimerEntry));
    const Bytes expected = {
        0x01,        // repeat type
        0x45,        // day bits 0, 2, 6
        0xEA, 0x07,  // start year 2026
        0x0D,        // month
        0x28,        // day
        0x17,        // hour
        0x3B,        // minute
        0x01, 0x04,  // detection mask: body and pet
        0x02,        // option A
        0x01,        // option B
    };
    EXPECT_EQ(Pack(s.data(), ScheduleFields(TimerEntry)), expected);
    EXPECT_EQ(WireSize(ScheduleFields(TimerEntry)), 12);
    EXPECT_EQ(WireSize(ScheduleFields(IntervalSchedule)), 22);
}

TEST(Schedule, ChecksPerKind)
{
    auto s = TimerSchedule();
    s[1] = 0;  // repeat type 0: month and day are checked now
    EXPECT_FALSE(ValidSchedule(s.data(), TimerEntry));
    s[10] = 12, s[11] = 31;
    EXPECT_TRUE(ValidSchedule(s.data(), TimerEntry));
    auto bad = s;
    bad[0] = 35;
    EXPECT_FALSE(ValidSchedule(bad.data(), TimerEntry));
    bad = s;
    bad[12] = 24;
    EXPECT_FALSE(ValidSchedule(bad.data(), TimerEntry));
    bad = s;
    bad[20] = 2;
    EXPECT_FALSE(ValidSchedule(bad.data(), TimerEntry));
    // interval kind: end date-time and interval seconds
    s[14] = 2027, s[15] = 1, s[16] = 1, s[17] = 0, s[18] = 0;
    for (int32_t interval : {0, 1, 86400, 86401}) {
        s[19] = interval;
        EXPECT_EQ(ValidSchedule(s.data(), IntervalSchedule), interval == 1 || interval == 86400) << interval;
    }
}

TEST(Schedule, ReadBackDecodesDaysMaskAndSignedYear)
{
    const Bytes reply = {
        0x02,                    // repeat type
        0x7F,                    // every day
        0xFF, 0xFF,              // start year -1
        0x01, 0x02, 0x03, 0x04,  // start month, day, hour, minute
        0x06, 0x07,              // end year 0x0706
        0x08, 0x09, 0x0A, 0x0B,  // end month, day, hour, minute
        0x0A, 0x00, 0x00, 0x00,  // interval 10 s
        0xFF, 0x07,              // detection mask: all eleven flags
        0x01,                    // option A
        0x02,                    // option B
    };
    LeReader r(reply.data(), reply.size());
    std::vector<int32_t> s(TavikW_ScheduleLength, -5);
    ReadFields(r, s.data(), ScheduleFields(IntervalSchedule));
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(s[0], -5);  // entry index untouched
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(std::vector<int32_t>(s.begin() + 2, s.begin() + 9), std::vector<int32_t>(7, 1));
    EXPECT_EQ(s[9], -1);  // year sign-extended
    EXPECT_EQ(s[14], 0x0706);
    EXPECT_EQ(s[19], 10);
    EXPECT_EQ(std::vector<int32_t>(s.begin() + 20, s.begin() + 31), std::vector<int32_t>(11, 1));  // 0x07FF
    EXPECT_EQ(s[31], 1);
    EXPECT_EQ(s[32], 2);
}

TEST(TimeRule, PayloadAndChecks)
{
    std::vector<int32_t> t(TavikW_TimeRuleLength, 0);
    t[0] = 0;  // repeat type 0
    t[1] = 1;  // day 0
    t[8] = 2026, t[9] = 1, t[10] = 2, t[11] = 3, t[12] = 4;
    t[13] = 2026, t[14] = 12, t[15] = 31, t[16] = 23, t[17] = 59;
    t[18] = 1, t[19] = 9, t[20] = 1, t[22] = 1;
    t[23 + fileIdOffset] = 0x11223344;
    t[35] = 1;
    t[36 + fileIdOffset] = -1;
    ASSERT_TRUE(ValidTimeRule(t.data()));
    const Bytes expected = {
        0x00,                                // repeat type
        0x01,                                // day bits
        0xEA, 0x07, 0x01, 0x02, 0x03, 0x04,  // start
        0xEA, 0x07, 0x0C, 0x1F, 0x17, 0x3B,  // end
        0x01, 0x09, 0x01, 0x00, 0x01,        // [18] .. [22]
        0x44, 0x33, 0x22, 0x11,              // file A id
        0x01,                                // file A flag
        0xFF, 0xFF, 0xFF, 0xFF,              // file B id
    };
    EXPECT_EQ(Pack(t.data(), TimeRuleFields()), expected);
    for (auto [index, value] : {std::pair{18, 0}, {19, 10}, {21, 2}, {35, 2}, {9, 13}, {17, 60}}) {
        auto bad = t;
        bad[index] = value;
        EXPECT_FALSE(ValidTimeRule(bad.data())) << index;
    }
}

TEST(EventRule, CodesPerTypeAndStep)
{
    EXPECT_EQ(EventRuleSetCode(0, 1), 0xA0);
    EXPECT_EQ(EventRuleGetCode(0, 5), 0xA9);
    EXPECT_EQ(EventRuleSetCode(1, 1), 0xAA);
    EXPECT_EQ(EventRuleGetCode(1, 5), 0xB3);
    EXPECT_EQ(EventRuleSetCode(2, 5), 0xB8);
    EXPECT_EQ(EventRuleGetCode(2, 1), 0xB9);
}

TEST(EventRule, WireSizesOfEverySteps)
{
    const int32_t triggers[] = {8, 16, 4};
    for (int type = 0; type <= 2; ++type) {
        EXPECT_EQ(WireSize(EventRuleFields(type, StepTrigger)), triggers[type]);
        EXPECT_EQ(WireSize(EventRuleFields(type, StepConditions)), 21);
        EXPECT_EQ(WireSize(EventRuleFields(type, StepActions)), 12);
        EXPECT_EQ(WireSize(EventRuleFields(type, StepUserLists)), 251);
        EXPECT_EQ(EventRuleFiles(type, StepActions).size(), 2u);
        EXPECT_EQ(EventRuleFiles(type, StepUserLists).size(), 42u);
    }
}

TEST(Schedule, IntervalPayload)
{
    std::vector<int32_t> s(TavikW_ScheduleLength, 0);
    s[1] = 2;  // repeat type
    s[2] = 1;  // day 0
    s[9] = -1, s[10] = 1, s[11] = 2, s[12] = 3, s[13] = 4;
    s[14] = 2030, s[15] = 5, s[16] = 6, s[17] = 7, s[18] = 8;
    s[19] = 86400;
    s[20 + TavikW_Flag_Face] = 1;
    s[20 + TavikW_Flag_Recognition] = 1;
    const Bytes expected = {
        0x02,                    // repeat type
        0x01,                    // day bits
        0xFF, 0xFF,              // start year -1 (the year is not checked)
        0x01, 0x02, 0x03, 0x04,  // start month, day, hour, minute
        0xEE, 0x07,              // end year 2030
        0x05, 0x06, 0x07, 0x08,  // end month, day, hour, minute
        0x80, 0x51, 0x01, 0x00,  // interval 86400 s
        0x04, 0x02,              // face 0x0004 | recognition 0x0200
        0x00,                    // option A
        0x00,                    // option B
    };
    EXPECT_EQ(Pack(s.data(), ScheduleFields(IntervalSchedule)), expected);
}

TEST(EventRule, AreaRuleStepPayloads)
{
    std::vector<int32_t> body(8 + TavikW_RuleConditionsLength + TavikW_RuleActionsLength, 0);
    const int32_t trigger[8] = {1919, 1079, 1920, 1080, 4, 10, 100, 86400};
    std::copy(trigger, trigger + 8, body.begin());
    const int32_t conditions[TavikW_RuleConditionsLength] = {1, 35, 1,   10, 1, 35,  1,    0,   75, 1000,
                                                             1, -1, 999, 1,  4, 100, -100, 100, 1};
    std::copy(conditions, conditions + TavikW_RuleConditionsLength, body.begin() + 8);
    int32_t* actions = body.data() + 8 + TavikW_RuleConditionsLength;
    actions[0] = 2, actions[1] = 1, actions[2] = 1;
    actions[3 + fileIdOffset] = 7;
    actions[15] = 1;
    actions[16 + fileIdOffset] = -1;
    const Bytes triggerBytes = {
        0x7F, 0x07,              // x 1919
        0x37, 0x04,              // y 1079
        0x80, 0x07,              // width 1920
        0x38, 0x04,              // height 1080
        0x04,                    // trigger value A
        0x0A, 0x00,              // trigger value B
        0x64,                    // trigger value C
        0x80, 0x51, 0x01, 0x00,  // 86400 s
    };
    EXPECT_EQ(Pack(body.data(), EventRuleFields(1, StepTrigger)), triggerBytes);
    const Bytes conditionBytes = {
        0x01, 0x23,        // [0] on, [1] count 35
        0x01, 0x0A,        // [2] on, [3] count 10
        0x01, 0x23,        // [4] on, [5] count 35
        0x01, 0x00, 0x4B,  // age on, minimum 0, maximum 75
        0xE8, 0x03,        // age confidence 1000
        0x01, 0xFF,        // gender on, gender -1
        0xE7, 0x03,        // gender confidence 999
        0x01, 0x04, 0x64,  // expression on, expression 4, score 100
        0x9C, 0x64,        // degrees -100, 100
        0x01,              // flag
    };
    EXPECT_EQ(Pack(body.data(), EventRuleFields(1, StepConditions)), conditionBytes);
    const Bytes actionBytes = {
        0x02, 0x01, 0x01,        // option A, option B, flag
        0x07, 0x00, 0x00, 0x00,  // file A id
        0x01,                    // file A flag
        0xFF, 0xFF, 0xFF, 0xFF,  // file B id: none
    };
    EXPECT_EQ(Pack(body.data(), EventRuleFields(1, StepActions)), actionBytes);

    body.resize(body.size() + TavikW_RuleUserListsLength, 0);
    EXPECT_TRUE(ValidEventRuleBody(body.data(), 1));
    LeReader back(conditionBytes.data(), conditionBytes.size());
    std::vector<int32_t> read(body.size(), 0);
    ReadFields(back, read.data(), EventRuleFields(1, StepConditions));
    EXPECT_EQ(std::vector<int32_t>(read.begin() + 8, read.begin() + 8 + TavikW_RuleConditionsLength),
              std::vector<int32_t>(conditions, conditions + TavikW_RuleConditionsLength));
}
