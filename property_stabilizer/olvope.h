#ifndef OLVOPE_H
#define OLVOPE_H
/*
 * OlvoPe: steadies per-face property results of a face detector (age, gender, expression, gaze, blink,
 * face direction) over the last 20 frames of one video stream.
 *
 * Per frame: OlvoPe_SetFrameResult with the detected faces, OlvoPe_Execute, OlvoPe_GetResult. Faces are
 * matched across frames by the tracking id the caller gives them. Handles are independent; calls on one
 * handle must not overlap. The library keeps no global state, starts no thread and never logs.
 *
 * Values are int32; -128 means "not available" (face angles also take -256).
 *
 * Points the caller can rely on beyond the field tables below:
 *  - A frame's rows past its face count are never read: a frame with fewer faces than the one before it
 *    leaves nothing behind that could be taken for a tracked face.
 *  - A negative face count is invalid input (OLVOPE_INVALID_ARGUMENT), like a NULL face pointer with a
 *    count above 0. A rejected frame leaves input, history and output as they were.
 *  - Values are validated before the count is compared with the capacity, so a frame that is both too
 *    large and invalid is reported as invalid.
 *  - OlvoPe_GetResult needs the caller's array even when there is no face to report.
 *  - A roll of -256 ("not available") takes no part in the mean roll; when no candidate has a roll the
 *    mean roll is 0, as every mean without values.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OLVOPE_OK 0
#define OLVOPE_INTERNAL_ERROR (-1) /* something failed inside the library; nothing was changed for the caller */
#define OLVOPE_INVALID_ARGUMENT (-3)
#define OLVOPE_NULL_HANDLE (-7)
#define OLVOPE_TOO_MANY_FACES (-8)

#define OLVOPE_MAX_CAPACITY 35 /* faces per frame */
#define OLVOPE_HISTORY_FRAMES 20
#define OLVOPE_CONFIG_ENTRIES 11
#define OLVOPE_VERSION_TEXT_SIZE 256
#define OLVOPE_NOT_AVAILABLE (-128)
#define OLVOPE_ANGLE_NOT_AVAILABLE (-256)

/* Configuration entries: an entry enables its property when it is 1, any other value disables it.
 * Entries 0 to 3 are not used; entry 6 has no property of its own but, like every entry from 4 to 10,
 * switches on the validation of the face angles and the direction confidence. */
enum {
    OLVOPE_CONFIG_GENDER = 4,
    OLVOPE_CONFIG_AGE = 5,
    OLVOPE_CONFIG_VALIDATION = 6,
    OLVOPE_CONFIG_EXPRESSION = 7,
    OLVOPE_CONFIG_GAZE = 8,
    OLVOPE_CONFIG_DIRECTION = 9,
    OLVOPE_CONFIG_BLINK = 10
};

/* One face of one frame. Valid ranges (checked when the property is enabled): angles -180..179 or -256,
 * confidences 0..1000 or -128, age 0..75, gender 0..1, gaze -90..90, blink 1..1000, expression scores
 * 0..100, expression degree -100..100, each or -128. */
typedef struct OlvoPe_FaceInput {
    int32_t index; /* the face takes part in stabilisation only when this is 0 or more */
    int32_t trackingId;
    int32_t yaw;   /* left-right, degrees */
    int32_t pitch; /* up-down, degrees */
    int32_t roll;
    int32_t directionConfidence;
    int32_t age;
    int32_t ageConfidence;
    int32_t ageStatus; /* written by the library, ignored on input */
    int32_t gender;    /* 0 or 1; which is which is the caller's convention */
    int32_t genderConfidence;
    int32_t genderStatus; /* written by the library, ignored on input */
    int32_t gazeLeftRight;
    int32_t gazeUpDown;
    int32_t blinkLeft;
    int32_t blinkRight;
    int32_t expressionScores[5];
    int32_t expressionDegree;
} OlvoPe_FaceInput;

/* Statuses: -1 nothing to report, 0 current estimate, 1 settled in this frame, 2 settled earlier and held
 * while the face stays tracked in every frame. Levels bucket a confidence: -1 below 250, 0 below 500,
 * 1 below 750, else 2; -1 where no level applies. Slots of disabled properties are never written. */
typedef struct OlvoPe_FaceOutput {
    int32_t trackingId;
    int32_t genderStatus, genderLevel, gender;
    int32_t ageStatus, ageLevel, age;
    int32_t expressionStatus, expressionUnused, expression; /* class 0..4 */
    int32_t gazeStatus, gazeUnused, gazeUpDown, gazeLeftRight;
    int32_t directionStatus, directionUnused, yaw, pitch, roll;
    int32_t blinkStatus, blinkLeft, blinkRight;
} OlvoPe_FaceOutput;

/* count faces; for OlvoPe_GetResult the caller's array has room for the handle's capacity. */
typedef struct OlvoPe_FaceList {
    int32_t count;
    union {
        const OlvoPe_FaceInput* inputs;
        OlvoPe_FaceOutput* outputs;
    };
} OlvoPe_FaceList;

typedef struct OlvoPe_HandleRecord* OlvoPe_Handle;

/* Function types of the exports, named after them; the export list below declares each function
 * from its type, so the list, the declarations and the linker's export table never drift apart. */
typedef int32_t OlvoPe_GetVersion_Fn(uint8_t* major, uint8_t* minor);
typedef OlvoPe_Handle OlvoPe_CreateHandle_Fn(const int32_t config[OLVOPE_CONFIG_ENTRIES], int32_t capacity);
typedef int32_t OlvoPe_DeleteHandle_Fn(OlvoPe_Handle handle);
typedef int32_t OlvoPe_Clear_Fn(OlvoPe_Handle handle); /* forgets the history, keeps the settings */
typedef int32_t OlvoPe_GetVersionText_Fn(char out[OLVOPE_VERSION_TEXT_SIZE]);
typedef int32_t OlvoPe_SetFrameResult_Fn(OlvoPe_Handle handle, const OlvoPe_FaceList* faces);
typedef int32_t OlvoPe_Execute_Fn(OlvoPe_Handle handle);
typedef int32_t OlvoPe_GetResult_Fn(OlvoPe_Handle handle, OlvoPe_FaceList* out);
/* Face direction window, strict on both ends: defaults up-down -15..20, left-right -30..30; each value
 * -90..90 and min <= max. */
typedef int32_t OlvoPe_SetDirectionWindow_Fn(OlvoPe_Handle handle, int32_t udMin, int32_t udMax, int32_t lrMin,
                                             int32_t lrMax);
typedef int32_t OlvoPe_GetDirectionWindow_Fn(OlvoPe_Handle handle, int32_t* udMin, int32_t* udMax, int32_t* lrMin,
                                             int32_t* lrMax);
/* A row counts only when its direction confidence is above this threshold: 1..1000, default 300. */
typedef int32_t OlvoPe_SetDirectionThreshold_Fn(OlvoPe_Handle handle, int32_t threshold);
typedef int32_t OlvoPe_GetDirectionThreshold_Fn(OlvoPe_Handle handle, int32_t* threshold);
/* Age and gender settle once frameCount - 1 rows qualify: 1..20, default 5. */
typedef int32_t OlvoPe_SetFrameCount_Fn(OlvoPe_Handle handle, int32_t frameCount);
typedef int32_t OlvoPe_GetFrameCount_Fn(OlvoPe_Handle handle, int32_t* frameCount);

/* Exports with their ordinals. */
// clang-format off
#define OLVOPE_EXPORT_LIST(X) \
    X(1, OlvoPe_GetVersion) \
    X(2, OlvoPe_CreateHandle) \
    X(3, OlvoPe_DeleteHandle) \
    X(10, OlvoPe_Clear) \
    X(20, OlvoPe_GetVersionText) \
    X(101, OlvoPe_SetFrameResult) \
    X(111, OlvoPe_Execute) \
    X(112, OlvoPe_GetResult) \
    X(301, OlvoPe_SetDirectionWindow) \
    X(302, OlvoPe_GetDirectionWindow) \
    X(303, OlvoPe_SetDirectionThreshold) \
    X(304, OlvoPe_GetDirectionThreshold) \
    X(305, OlvoPe_SetFrameCount) \
    X(306, OlvoPe_GetFrameCount)
// clang-format on

#define OLVOPE_DECLARE_EXPORT(ordinal, name) __attribute__((visibility("default"))) name##_Fn name;
OLVOPE_EXPORT_LIST(OLVOPE_DECLARE_EXPORT)
#undef OLVOPE_DECLARE_EXPORT

#ifdef __cplusplus
}
#endif
#endif
