/*
 * Encodes, decodes and validates camera rules held as flat int32_t records. Each rule kind has a
 * table of Field entries, each naming a record slot and its wire form, plus a table of Range
 * entries giving allowed values. PutFields, ReadFields and WireSize walk the same Field list, so a
 * record is written and read back in the same order and byte count. An event rule body stores its
 * trigger first, then conditions, actions and user lists; each part's position in the record
 * follows from the trigger length of the rule type. The tables are built once as function-local
 * statics, and validation runs before encoding.
 */
#include "rule_codec.h"

#include "detection_codec.h"

namespace tavikw {
namespace {

// The number of record slots a Days field unpacks to, one per weekday bit.
constexpr int dayCount = 7;
constexpr int userListEntries = 20;
constexpr int userEntryLength = 1 + fileInfoLength;
constexpr int conditionsLength = TavikW_RuleConditionsLength;
constexpr int actionsLength = TavikW_RuleActionsLength;

// Start of the trigger-less parts of an event rule body by type.
constexpr int triggerLength[] = {4, 8, 1};

// Year as S16 at index, then month, day, hour and minute as U8 in the next four slots: five slots
// and six wire bytes. ValidDateTime reads the same offsets.
std::vector<Field> DateTime(int index)
{
    return {
        {index, Wire::S16}, {index + 1, Wire::U8}, {index + 2, Wire::U8}, {index + 3, Wire::U8}, {index + 4, Wire::U8}};
}

// The fold expression appends the parts in argument order, and that order is the wire order.
template <typename... Parts>
std::vector<Field> Join(Parts... parts)
{
    std::vector<Field> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

// Takes its list by value and returns a shifted copy, so the shared tables stay unchanged.
std::vector<Field> Offset(std::vector<Field> fields, int by)
{
    for (Field& f : fields)
        f.index += by;
    return fields;
}

std::vector<Range> Offset(std::vector<Range> ranges, int by)
{
    for (Range& r : ranges)
        r.index += by;
    return ranges;
}

const std::vector<Field> conditionFields = {
    {0, Wire::U8},  {1, Wire::U8},  {2, Wire::U8},  {3, Wire::U8},  {4, Wire::U8},  {5, Wire::U8},   {6, Wire::U8},
    {7, Wire::U8},  {8, Wire::U8},  {9, Wire::S16}, {10, Wire::U8}, {11, Wire::S8}, {12, Wire::S16}, {13, Wire::U8},
    {14, Wire::S8}, {15, Wire::U8}, {16, Wire::S8}, {17, Wire::S8}, {18, Wire::U8},
};
// Each Range is a start slot, a slot count and an inclusive minimum and maximum. For example, {7,
// 2, 0, 75} checks both slot 7 and slot 8.
const std::vector<Range> conditionRanges = {
    {0, 1, 0, 1},  {1, 1, 1, 35},  {2, 1, 0, 1},    {3, 1, 1, 10},      {4, 1, 0, 1},   {5, 1, 1, 35},
    {6, 1, 0, 1},  {7, 2, 0, 75},  {9, 1, 0, 1000}, {10, 1, 0, 1},      {11, 1, -1, 1}, {12, 1, 0, 1000},
    {13, 1, 0, 1}, {14, 1, -1, 4}, {15, 1, 0, 100}, {16, 2, -100, 100}, {18, 1, 0, 1},
};

const std::vector<Field> actionFields = {
    {0, Wire::U8}, {1, Wire::U8}, {2, Wire::U8}, {3, Wire::File}, {15, Wire::U8}, {16, Wire::File},
};
// {0, 2, 0, 2} covers slots 0 and 1. The two File fields at 3 and 16 have no range.
const std::vector<Range> actionRanges = {{0, 2, 0, 2}, {2, 1, 0, 1}, {15, 1, 0, 1}};

// User lists: mode, list 1 (20 x user id and file), flag 1, default file 1, list 2, flag 2, default file 2.
constexpr int list1 = 1, flag1 = 261, default1 = 262, list2 = 274, flag2 = 534, default2 = 535;

// Wire order is mode, 20 pairs of user id (S16) and file, flag 1, default file 1, then the same
// for list 2. That is 1 + 120 + 1 + 4 + 120 + 1 + 4 = 251 bytes.
std::vector<Field> UserListFields()
{
    std::vector<Field> f = {{0, Wire::U8}};
    auto list = [&](int at) {
        for (int e = 0; e < userListEntries; ++e) {
            // Entry e of a list starts e × userEntryLength slots after the list's start; its user
            // id sits there and its file follows in the next slot.
            f.push_back({at + e * userEntryLength, Wire::S16});
            f.push_back({at + e * userEntryLength + 1, Wire::File});
        }
    };
    list(list1);
    f.push_back({flag1, Wire::U8});
    f.push_back({default1, Wire::File});
    list(list2);
    f.push_back({flag2, Wire::U8});
    f.push_back({default2, Wire::File});
    return f;
}

std::vector<Range> UserListRanges()
{
    std::vector<Range> r = {{0, 1, 0, 3}, {flag1, 1, 0, 1}, {flag2, 1, 0, 1}};
    for (int e = 0; e < userListEntries; ++e) {
        // Only user ids are range-checked, each from -1 to 499; file slots have no range.
        r.push_back({list1 + e * userEntryLength, 1, -1, 499});
        r.push_back({list2 + e * userEntryLength, 1, -1, 499});
    }
    return r;
}

const std::vector<Field> triggerFields[] = {
    {{0, Wire::U8}, {1, Wire::U16}, {2, Wire::U8}, {3, Wire::I32}},
    {{0, Wire::S16},
     {1, Wire::S16},
     {2, Wire::S16},
     {3, Wire::S16},
     {4, Wire::U8},
     {5, Wire::U16},
     {6, Wire::U8},
     {7, Wire::I32}},
    {{0, Wire::I32}},
};
// Each type's ranges pair with triggerFields of the same type, slot by slot.
const std::vector<Range> triggerRanges[] = {
    {{0, 1, 0, 4}, {1, 1, 1, 10}, {2, 1, 1, 100}, {3, 1, 0, 86400}},
    {{0, 1, 0, 1919},
     {1, 1, 0, 1079},
     {2, 1, 1, 1920},
     {3, 1, 1, 1080},
     {4, 1, 0, 4},
     {5, 1, 1, 10},
     {6, 1, 1, 100},
     {7, 1, 0, 86400}},
    {{0, 1, 1, 86400}},
};

// A type's trigger fills slots 0 to triggerLength[type] - 1, so its conditions start right after
// it. Type 1 puts conditions at 8, actions at 8 + conditionsLength and user lists after the
// actions.
int ConditionsAt(int type) { return triggerLength[type]; }
int ActionsAt(int type) { return ConditionsAt(type) + conditionsLength; }
int UserListsAt(int type) { return ActionsAt(type) + actionsLength; }

}  // namespace

void PutFields(LeWriter& w, const int32_t* record, const std::vector<Field>& fields)
{
    for (const Field& f : fields) {
        const int32_t v = record[f.index];
        switch (f.wire) {
        case Wire::U8:
        case Wire::S8:
            // Signed and unsigned forms are written the same way. ReadFields restores the sign
            // through s8 or s16.
            w.u8(static_cast<uint32_t>(v));
            break;
        case Wire::U16:
        case Wire::S16:
            w.u16(static_cast<uint32_t>(v));
            break;
        case Wire::I32:
            w.i32(v);
            break;
        case Wire::Days: {
            uint32_t bits = 0;
            for (int d = 0; d < dayCount; ++d)
                bits |= static_cast<uint32_t>(record[f.index + d] & 1) << d;
            w.u8(bits);
            break;
        }
        case Wire::Mask:
            w.u16(DetectionMask(record + f.index));
            break;
        case Wire::File:
            // Only the file's id slot is put on the wire; the other slots of the file are neither
            // written nor restored.
            w.i32(record[f.index + fileIdOffset]);
            break;
        }
    }
}

void ReadFields(LeReader& r, int32_t* record, const std::vector<Field>& fields)
{
    for (const Field& f : fields) {
        int32_t& v = record[f.index];
        switch (f.wire) {
        case Wire::U8:
            v = r.u8();
            break;
        case Wire::S8:
            v = r.s8();
            break;
        case Wire::U16:
            v = r.u16();
            break;
        case Wire::S16:
            v = r.s16();
            break;
        case Wire::I32:
            v = r.i32();
            break;
        case Wire::Days: {
            const uint8_t bits = r.u8();
            for (int d = 0; d < dayCount; ++d)
                record[f.index + d] = (bits >> d) & 1;
            break;
        }
        case Wire::Mask:
            FlagsFromMask(r.u16(), record + f.index);
            break;
        case Wire::File:
            record[f.index + fileIdOffset] = r.i32();
            break;
        }
    }
}

int32_t WireSize(const std::vector<Field>& fields)
{
    int32_t size = 0;
    for (const Field& f : fields) {
        // Each byte count must match what PutFields writes for the same wire, or a size built from
        // this will disagree with the encoded data.
        switch (f.wire) {
        case Wire::U8:
        case Wire::S8:
        case Wire::Days:
            size += 1;
            break;
        case Wire::U16:
        case Wire::S16:
        case Wire::Mask:
            size += 2;
            break;
        case Wire::I32:
        case Wire::File:
            size += 4;
            break;
        }
    }
    return size;
}

bool InRanges(const int32_t* record, const std::vector<Range>& ranges)
{
    for (const Range& r : ranges)
        for (int i = r.index; i < r.index + r.count; ++i)
            if (record[i] < r.min || record[i] > r.max)
                return false;
    return true;
}

bool ValidDateTime(const int32_t* record, int index, int32_t repeatType)
{
    const int32_t month = record[index + 1], day = record[index + 2], hour = record[index + 3],
                  minute = record[index + 4];
    // Month and day are checked only when repeatType is 0, and the year slot is not checked here.
    if (repeatType == 0 && (month < 1 || month > 12 || day < 1 || day > 31))
        return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// --- schedules: [0] entry, [1] repeat, [2..8] days, [9..13] start, [14..18] end, [19] interval,
// [20..30] detection flags, [31] option A, [32] option B.
const std::vector<Field>& ScheduleFields(int kind)
{
    // A timer carries only a start time. An interval also carries an end time at 14 and its
    // interval at 19. Any kind other than TimerEntry gets the interval layout.
    static const std::vector<Field> timer = Join(std::vector<Field>{{1, Wire::U8}, {2, Wire::Days}}, DateTime(9),
                                                 std::vector<Field>{{20, Wire::Mask}, {31, Wire::U8}, {32, Wire::U8}});
    static const std::vector<Field> interval =
        Join(std::vector<Field>{{1, Wire::U8}, {2, Wire::Days}}, DateTime(9), DateTime(14),
             std::vector<Field>{{19, Wire::I32}, {20, Wire::Mask}, {31, Wire::U8}, {32, Wire::U8}});
    return kind == TimerEntry ? timer : interval;
}

bool ValidSchedule(const int32_t* s, int kind)
{
    static const std::vector<Range> common = {
        {1, 1, 0, 2}, {2, dayCount, 0, 1}, {20, TavikW_FlagCount, 0, 1}, {31, 2, 0, 2}};
    if (!InRanges(s, common) || !ValidDateTime(s, 9, s[1]))
        return false;
    if (kind == TimerEntry)
        return s[0] >= 0 && s[0] <= lastTimerEntry;
    // For interval entries the entry number in slot 0 is not checked; the interval must be 1 to
    // 86400.
    return ValidDateTime(s, 14, s[1]) && s[19] >= 1 && s[19] <= 86400;
}

// --- time rules: [0] repeat, [1..7] days, [8..12] start, [13..17] end, [18]..[22], [23..34] file A,
// [35] file A flag, [36..47] file B.
const std::vector<Field>& TimeRuleFields()
{
    static const std::vector<Field> fields =
        Join(std::vector<Field>{{0, Wire::U8}, {1, Wire::Days}}, DateTime(8), DateTime(13),
             std::vector<Field>{{18, Wire::U8},
                                {19, Wire::U8},
                                {20, Wire::U8},
                                {21, Wire::U8},
                                {22, Wire::U8},
                                {23, Wire::File},
                                {35, Wire::U8},
                                {36, Wire::File}});
    return fields;
}

bool ValidTimeRule(const int32_t* rule)
{
    // {18, 1, 1, 1} allows only 1 in slot 18, and {20, 3, 0, 1} covers slots 20 to 22.
    static const std::vector<Range> ranges = {{0, 1, 0, 2},  {1, dayCount, 0, 1}, {18, 1, 1, 1},
                                              {19, 1, 0, 9}, {20, 3, 0, 1},       {35, 1, 0, 1}};
    return InRanges(rule, ranges) && ValidDateTime(rule, 8, rule[0]) && ValidDateTime(rule, 13, rule[0]);
}

const std::vector<int>& TimeRuleFiles()
{
    // These are the record indices of the two File fields in TimeRuleFields.
    static const std::vector<int> files = {23, 36};
    return files;
}

// --- event rules -------------------------------------------------------------------------------------------
uint8_t EventRuleSetCode(int type, int step) { return static_cast<uint8_t>(0xA0 + 10 * type + step - 1); }
// The get codes sit 5 above the set codes. For type 1 and step 2, the set code is 0xA0 + 10 + 1 =
// 0xAB and the get code is 0xB0.
uint8_t EventRuleGetCode(int type, int step) { return static_cast<uint8_t>(0xA5 + 10 * type + step - 1); }

const std::vector<Field>& EventRuleFields(int type, int step)
{
    static const std::vector<Field> all[3][3] = {
        {Offset(conditionFields, ConditionsAt(0)), Offset(actionFields, ActionsAt(0)),
         Offset(UserListFields(), UserListsAt(0))},
        {Offset(conditionFields, ConditionsAt(1)), Offset(actionFields, ActionsAt(1)),
         Offset(UserListFields(), UserListsAt(1))},
        {Offset(conditionFields, ConditionsAt(2)), Offset(actionFields, ActionsAt(2)),
         Offset(UserListFields(), UserListsAt(2))},
    };
    if (step == StepTrigger)
        return triggerFields[type];
    // StepConditions selects row 0 of this type, and the steps after it select the actions and
    // then the user lists.
    return all[type][step - StepConditions];
}

bool ValidEventRuleBody(const int32_t* body, int type)
{
    // The offset range lists are rebuilt on every call, since Offset returns fresh copies.
    return InRanges(body, triggerRanges[type]) && InRanges(body, Offset(conditionRanges, ConditionsAt(type))) &&
           InRanges(body, Offset(actionRanges, ActionsAt(type))) &&
           InRanges(body, Offset(UserListRanges(), UserListsAt(type)));
}

// The indices already include the part's offset in the body, so they address the whole record.
std::vector<int> EventRuleFiles(int type, int step)
{
    std::vector<int> files;
    for (const Field& f : EventRuleFields(type, step))
        if (f.wire == Wire::File)
            files.push_back(f.index);
    return files;
}

}  // namespace tavikw
