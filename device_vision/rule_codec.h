#pragma once
// Schedules, time rules and event rules on the wire. A record is an int32 array; its wire form is a list
// of fields (the array index and how the value travels), its validation a list of ranges, so that packing,
// unpacking and checking read one table each.
#include "tavikw_api.h"
#include "vision_wire.h"

#include <vector>

namespace tavikw {

enum class Wire : uint8_t {
    U8,   // one byte, read back unsigned
    S8,   // one byte, read back signed
    U16,  // two bytes, read back zero-extended
    S16,  // two bytes, read back sign-extended
    I32,
    Days,  // seven 0/1 values as bits 0..6 of one byte
    Mask,  // the eleven detection flags as their 16-bit wire mask
    File,  // a TavikW_FileInfo (12 int32) that travels as its file id alone
};

struct Field {
    int index;
    Wire wire;
};

struct Range {
    int index;
    int count;  // consecutive values with the same range
    int32_t min, max;
};

constexpr int fileInfoLength = 12;
constexpr int fileSizeOffset = 10;  // of the size inside a TavikW_FileInfo
constexpr int fileIdOffset = 11;    // of the file id

void PutFields(LeWriter& w, const int32_t* record, const std::vector<Field>& fields);
void ReadFields(LeReader& r, int32_t* record, const std::vector<Field>& fields);
// The number of bytes the fields take on the wire.
int32_t WireSize(const std::vector<Field>& fields);
bool InRanges(const int32_t* record, const std::vector<Range>& ranges);
// A date-time at index (year, month, day, hour, minute): month and day only for repeat type 0.
bool ValidDateTime(const int32_t* record, int index, int32_t repeatType);

// --- schedules -------------------------------------------------------------------------------------------
enum ScheduleKind { TimerEntry = 0, IntervalSchedule = 1 };
constexpr uint8_t setIntervalCode = 0x80, getIntervalCode = 0x81, setTimerCode = 0x82, getTimerCode = 0x83;
constexpr int32_t lastTimerEntry = 34;
// Fields behind the entry index (timer) and the enable byte.
const std::vector<Field>& ScheduleFields(int kind);
bool ValidSchedule(const int32_t* schedule, int kind);

// --- time rules ------------------------------------------------------------------------------------------
constexpr uint8_t setTimeRuleCode = 0x90, getTimeRuleCode = 0x91;
constexpr int32_t lastTimeRule = 2;
// Fields behind the rule index and the enable byte.
const std::vector<Field>& TimeRuleFields();
bool ValidTimeRule(const int32_t* rule);
// The files a time rule refers to (index of each TavikW_FileInfo).
const std::vector<int>& TimeRuleFiles();

// --- event rules -----------------------------------------------------------------------------------------
constexpr int32_t lastRuleType = 2;
constexpr int32_t lastArea = 9;
constexpr int ruleSteps = 5;
enum RuleStep { StepEnable = 1, StepTrigger, StepConditions, StepActions, StepUserLists };
uint8_t EventRuleSetCode(int type, int step);
uint8_t EventRuleGetCode(int type, int step);
// Fields of steps 2 to 5 of a rule type, with body indices.
const std::vector<Field>& EventRuleFields(int type, int step);
bool ValidEventRuleBody(const int32_t* body, int type);
// The files of step 4 or 5, in the order they are looked up.
std::vector<int> EventRuleFiles(int type, int step);

}  // namespace tavikw
