/* The tracking stabilizer Olvo: follows faces and bodies across detection frames and settles each face's
 * recognition, age and gender. Plain functions over a 32-bit handle (an index into the library's own
 * table, never a pointer; 0 is none). Every other function returns 0 for success. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t Olvo_Handle;

enum {
    Olvo_Ok = 0,
    Olvo_ErrorHandle = -1,    /* zero, unknown or deleted handle */
    Olvo_ErrorParameter = -2, /* a value outside its range, or a null pointer */
    Olvo_MaxObjects = 35,
    Olvo_FaceElements = 30,
    Olvo_BodyElements = 6,
};

/* Function mask bits of Olvo_CreateHandle, in the camera's detection-function layout. */
enum {
    Olvo_FunctionBody = 0x0001,
    Olvo_FunctionFace = 0x0004,
    Olvo_FunctionFaceDirection = 0x0008,
    Olvo_FunctionAge = 0x0010,
    Olvo_FunctionGender = 0x0020,
    Olvo_FunctionRecognition = 0x0200,
};

typedef struct Olvo_BodyInput {
    int32_t x, y, size, confidence;
} Olvo_BodyInput;

/* The 24 values of a detected face, in the camera's order. */
typedef struct Olvo_FaceInput {
    int32_t x, y, size, confidence;
    int32_t yaw, pitch, roll, directionConfidence;
    int32_t age, ageConfidence;
    int32_t gender, genderConfidence;
    int32_t gazeLeftRight, gazeUpDown;
    int32_t blinkLeft, blinkRight;
    int32_t expression[5];
    int32_t expressionDegree;
    int32_t userId, recognitionScore;
} Olvo_FaceInput;

typedef struct Olvo_FrameInput {
    int32_t bodyCount;
    Olvo_BodyInput bodies[Olvo_MaxObjects];
    int32_t faceCount;
    Olvo_FaceInput faces[Olvo_MaxObjects];
} Olvo_FrameInput;

/* Elements of a face result: */
enum {
    Olvo_FaceIndex = 0, /* position in this frame's list */
    Olvo_FaceTrackingId = 1,
    Olvo_FaceX = 2,
    Olvo_FaceY = 3,
    Olvo_FaceSize = 4,
    Olvo_FaceConfidence = 5,
    Olvo_FaceMissedFrames = 6, /* frames since the face was last detected */
    Olvo_FaceAgeStatus = 11,   /* -1 no value, 0 settling, 1 settled */
    Olvo_FaceAge = 13,
    Olvo_FaceGenderStatus = 14,
    Olvo_FaceGender = 16,
    Olvo_FaceRecognitionStatus = 27, /* -1 no sample, 0 settling, 1 settled in this frame, 2 held */
    Olvo_FaceVotes = 28,             /* samples behind the decision */
    Olvo_FaceUserId = 29,            /* the settled user, -1 for an unknown face */
};
typedef struct Olvo_FaceResult {
    int32_t element[Olvo_FaceElements];
} Olvo_FaceResult;

/* Elements of a body result: 0 index, 1 tracking id, 2 x, 3 y, 4 size, 5 missed frames. */
typedef struct Olvo_BodyResult {
    int32_t element[Olvo_BodyElements];
} Olvo_BodyResult;

#ifdef __cplusplus
static_assert(sizeof(Olvo_FrameInput) == 3928, "Olvo_FrameInput");
static_assert(sizeof(Olvo_FaceResult) == 120, "Olvo_FaceResult");
static_assert(sizeof(Olvo_BodyResult) == 24, "Olvo_BodyResult");
#endif

// clang-format off
#define OLVO_EXPORT_LIST(X) \
    X(2, Olvo_CreateHandle) \
    X(3, Olvo_DeleteHandle) \
    X(10, Olvo_Clear) \
    X(101, Olvo_SetFrameResult) \
    X(111, Olvo_Execute) \
    X(112, Olvo_GetFaces) \
    X(113, Olvo_GetBodies) \
    X(301, Olvo_SetRetryCount) \
    X(303, Olvo_SetTrackingParameters) \
    X(501, Olvo_SetFrConfidence) \
    X(503, Olvo_SetFrAngle) \
    X(505, Olvo_SetFrFrameCount) \
    X(507, Olvo_SetFrRatio)
// clang-format on

#define OLVO_API __attribute__((visibility("default")))

/* A new handle, 0 when the table is full. */
OLVO_API Olvo_Handle Olvo_CreateHandle(int32_t functionMask);
OLVO_API int32_t Olvo_DeleteHandle(Olvo_Handle handle);
/* Forgets every tracked face and body; the parameters stay. */
OLVO_API int32_t Olvo_Clear(Olvo_Handle handle);
/* The detections of the next frame; counts above 35 are refused. */
OLVO_API int32_t Olvo_SetFrameResult(Olvo_Handle handle, const Olvo_FrameInput* frame);
/* Matches the frame's detections to the tracks and settles them. */
OLVO_API int32_t Olvo_Execute(Olvo_Handle handle);
OLVO_API int32_t Olvo_GetFaces(Olvo_Handle handle, int32_t* count, Olvo_FaceResult faces[Olvo_MaxObjects]);
OLVO_API int32_t Olvo_GetBodies(Olvo_Handle handle, int32_t* count, Olvo_BodyResult bodies[Olvo_MaxObjects]);
/* Frames a track is kept (and reported at its last place) without a detection: 0..300, default 2. */
OLVO_API int32_t Olvo_SetRetryCount(Olvo_Handle handle, int32_t retryCount);
/* Matching limits: the centre distance in percent of the track's size (0: 50) and the size change in
 * percent (0: 50); each 0..1000. */
OLVO_API int32_t Olvo_SetTrackingParameters(Olvo_Handle handle, int32_t distancePercent, int32_t sizePercent);
/* Recognition scores below this count as an unknown face: 0..1000, default 300. */
OLVO_API int32_t Olvo_SetFrConfidence(Olvo_Handle handle, int32_t confidence);
/* Only frames with the face's pitch and yaw inside these windows are samples: -90..90, min <= max. */
OLVO_API int32_t Olvo_SetFrAngle(Olvo_Handle handle, int32_t upDownMin, int32_t upDownMax, int32_t leftRightMin,
                                 int32_t leftRightMax);
/* Samples behind a decision: 1..20, default 5. */
OLVO_API int32_t Olvo_SetFrFrameCount(Olvo_Handle handle, int32_t frameCount);
/* The share (percent) of those samples the winning user needs: 0..100, default 60. */
OLVO_API int32_t Olvo_SetFrRatio(Olvo_Handle handle, int32_t ratio);

#ifdef __cplusplus
}
#endif
