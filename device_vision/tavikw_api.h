/*
 * Declares the C interface: result codes, the opaque handle, fixed-layout records for detection
 * results, files, detector settings, schedules and rules, and every exported function. The vision
 * exports take a handle and a pointer to the camera's status byte. The pass-through exports at the
 * end take no status pointer and forward to the camera link library. Record sizes are asserted at
 * compile time so that C and C++ callers agree on the layout. TAVIKW_EXPORT_LIST gives each export
 * an ordinal, so a new export needs both a declaration here and an entry in that list.
 */
#pragma once
// Public interface of libTavikW: the camera's on-board vision functions (detection, face registration,
// album, device files, detector settings, schedules and rules) over the camera link library. Every export
// returns a TavikW_Result; the vision exports also write the camera's status byte (0 = accepted, any other
// value is the camera's refusal, handed on unchanged).
#include <stdint.h>

// The pass-through exports take and hand out the camera link library's own types.
#include "qlx_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// A plain int32 rather than the enum type, so its width across the C boundary does not depend on
// the compiler's enum size.
typedef int32_t TavikW_Result;
enum {
    // Success is 1, not 0, so callers must compare with this value instead of testing for zero.
    TavikW_Result_Success = 1,
    // In the shown exports, a null pointer or an out-of-range value gives 2 before any command is
    // sent.
    TavikW_Result_BadArgument = 2,
    TavikW_Result_InvalidState = 3,
    TavikW_Result_Busy = 4,
    TavikW_Result_NotSupported = 5,
    TavikW_Result_Timeout = 6,
    TavikW_Result_NotFound = 7,
    // Every shown export also answers 8 when an exception escapes its body.
    TavikW_Result_Failure = 8,
    TavikW_Result_NotInitialized = 11,
    TavikW_Result_ConnectionLost = 12,
    TavikW_Result_InvalidData = 13,
    TavikW_Result_PasswordRejected = 14,
    // TavikW_GetTimeRule answers this before it looks at any other argument.
    TavikW_Result_BadHandle = 20,
    TavikW_Result_NoFace = 30,
    TavikW_Result_SeveralFaces = 31,
    TavikW_Result_MalformedReply = 40,
    TavikW_Result_NoSuchFile = 50,
    TavikW_Result_FileNotReady = 61,
};

// Opaque to callers: made by TavikW_CreateHandle and released by TavikW_DeleteHandle.
typedef struct TavikW_Handle TavikW_Handle;

// Detection flags, each 0 or 1, in this order.
enum {
    // The order fixes each flag's index in a TavikW_DetectionFlags array; the rule codec packs
    // these same eleven flags into a 16-bit wire mask.
    TavikW_Flag_Body,
    TavikW_Flag_Hand,
    TavikW_Flag_Pet,
    TavikW_Flag_Face,
    TavikW_Flag_FaceDirection,
    TavikW_Flag_Age,
    TavikW_Flag_Gender,
    TavikW_Flag_Gaze,
    TavikW_Flag_Blink,
    TavikW_Flag_Expression,
    TavikW_Flag_Recognition,
    // 11, the length of TavikW_DetectionFlags.
    TavikW_FlagCount
};
typedef int32_t TavikW_DetectionFlags[TavikW_FlagCount];

// Capacities of the arrays in TavikW_DetectionResult.
enum { TavikW_MaxBodies = 35, TavikW_MaxHands = 35, TavikW_MaxPets = 10, TavikW_MaxFaces = 35 };

// Four int32, 16 bytes, as asserted below.
typedef struct TavikW_ObjectResult {
    int32_t x, y, size, confidence;
} TavikW_ObjectResult;

typedef struct TavikW_PetResult {
    int32_t x, y, size, confidence;
    int32_t extra;
} TavikW_PetResult;

// 24 int32 in all: 4 position, 4 direction, 2 age, 2 gender, 2 gaze, 2 blink, 6 expression and 2
// recognition, which gives 96 bytes.
typedef struct TavikW_FaceResult {
    int32_t x, y, size, confidence;
    int32_t yaw, pitch, roll, directionConfidence;
    int32_t age, ageConfidence;
    int32_t gender, genderConfidence;
    int32_t gazeLeftRight, gazeUpDown;
    int32_t blinkLeft, blinkRight;
    int32_t expression[6];  // five scores, then the degree
    int32_t recognitionUserId, recognitionScore;
} TavikW_FaceResult;

// Each count comes just before its array: 4 + 35*16 + 4 + 35*16 + 4 + 10*20 + 4 + 35*96 = 4696
// bytes, the size asserted below.
typedef struct TavikW_DetectionResult {
    int32_t bodyCount;
    TavikW_ObjectResult bodies[TavikW_MaxBodies];
    int32_t handCount;
    TavikW_ObjectResult hands[TavikW_MaxHands];
    int32_t petCount;
    TavikW_PetResult pets[TavikW_MaxPets];
    int32_t faceCount;
    TavikW_FaceResult faces[TavikW_MaxFaces];
} TavikW_DetectionResult;

// 48 bytes, so it fills 12 int32 inside a schedule or rule: the name takes slots 0 to 9, the size
// slot 10 and the id slot 11, matching the rule codec's offsets.
typedef struct TavikW_FileInfo {
    char name[40];  // zero-padded; a 40-byte name has no terminator
    int32_t size;
    int32_t fileId;  // -1: no file
} TavikW_FileInfo;

// This field order is the ABI; PutThresholds fixes the wire order separately, so the two need not
// match. body, hand, face and pet take 1 to 1000; faceRecognition takes 0 to 1000.
typedef struct TavikW_Thresholds {
    int32_t body, hand, pet, face, faceRecognition;
} TavikW_Thresholds;

// Each min/max pair must lie in 20..8192, with min not above max.
typedef struct TavikW_SizeRanges {
    int32_t bodyMin, bodyMax, handMin, handMax, petMin, petMax, faceMin, faceMax;
} TavikW_SizeRanges;

// body, hand, pet and face are angle masks checked by tavikw_check_angle_mask; faceDirection takes
// 0 to 2.
typedef struct TavikW_Angles {
    int32_t body, hand, pet, faceDirection, face;
} TavikW_Angles;

// Schedules and rules are int32 arrays; a TavikW_FileInfo inside them counts as 12 int32.
enum {
    TavikW_ScheduleLength = 33,
    TavikW_TimeRuleLength = 48,
    // An event rule body is its trigger followed by these three parts: with an 8-int32 trigger it
    // holds 8 + 19 + 28 + 547 = 602 int32.
    TavikW_RuleConditionsLength = 19,
    TavikW_RuleActionsLength = 28,
    TavikW_RuleUserListsLength = 547,
};
// For timer schedules, element 0 is also the entry index, and both the set and the get export read
// it there.
typedef int32_t TavikW_Schedule[TavikW_ScheduleLength];
// 192 bytes; a TavikW_FileInfo inside it is filled by lookup when the rule is read back.
typedef int32_t TavikW_TimeRule[TavikW_TimeRuleLength];

// An event rule: the area index (rule type 1 only) and the rule body: the trigger part of the type (4, 8
// or 1 int32), then conditions, actions and user lists.
typedef struct TavikW_EventRuleArg {
    // Read only for rule type 1. The get export always checks it against 0 to 9; the set export
    // checks it only when enabling.
    int32_t areaIndex;
    // Caller-owned array, which must be non-null and large enough for the whole body of the rule
    // type; the set export reads it and the get export fills it step by step.
    int32_t* body;
} TavikW_EventRuleArg;

#ifdef __cplusplus
// C++ and C11 spell the compile-time check differently; the macro lets one list of checks serve
// both, and it is undefined after use so it does not reach includers.
#define TAVIKW_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type)
#else
#define TAVIKW_SIZE(type, bytes) _Static_assert(sizeof(type) == (bytes), #type)
#endif
TAVIKW_SIZE(TavikW_ObjectResult, 16);
TAVIKW_SIZE(TavikW_PetResult, 20);
TAVIKW_SIZE(TavikW_FaceResult, 96);
// A change to any nested record or capacity shows up here as a build error.
TAVIKW_SIZE(TavikW_DetectionResult, 4696);
TAVIKW_SIZE(TavikW_FileInfo, 48);
TAVIKW_SIZE(TavikW_Thresholds, 20);
TAVIKW_SIZE(TavikW_SizeRanges, 32);
TAVIKW_SIZE(TavikW_Angles, 20);
// The array typedefs are checked too: 33*4 and 48*4 bytes.
TAVIKW_SIZE(TavikW_Schedule, 132);
TAVIKW_SIZE(TavikW_TimeRule, 192);
#undef TAVIKW_SIZE

// The export table, one entry per exported function with its ordinal; the linker script is made from it.
// clang-format off
#define TAVIKW_EXPORT_LIST(X) \
    X(1, TavikW_GetVersion) X(2, TavikW_CreateHandle) X(3, TavikW_DeleteHandle) \
    X(10, TavikW_GetVersionText) X(11, TavikW_GetDeviceVersionText) X(102, TavikW_AttachCamera) \
    X(300, TavikW_ExecuteDetection) X(310, TavikW_ReadFile) X(311, TavikW_WriteFile) \
    X(312, TavikW_DeleteFile) X(313, TavikW_RequestFile) X(350, TavikW_RegisterFace) \
    X(351, TavikW_ReadAlbum) X(352, TavikW_WriteAlbum) X(353, TavikW_SaveAlbum) \
    X(500, TavikW_SetParameter) X(501, TavikW_GetParameter) X(502, TavikW_SetSwitch) \
    X(503, TavikW_GetSwitch) X(504, TavikW_GetFileCount) X(505, TavikW_GetFileInfo) \
    X(522, TavikW_GetDetectionImageSize) X(523, TavikW_ReadDetectionImage) X(530, TavikW_SetThresholds) \
    X(531, TavikW_GetThresholds) X(532, TavikW_SetSizeRanges) X(533, TavikW_GetSizeRanges) \
    X(534, TavikW_SetAngles) X(535, TavikW_GetAngles) X(550, TavikW_SetUserName) \
    X(551, TavikW_GetUserName) X(552, TavikW_DeleteUserData) X(553, TavikW_DeleteAllUsers) \
    X(554, TavikW_GetUserRegistration) X(555, TavikW_GetAlbumSize) X(570, TavikW_SetSchedule) \
    X(571, TavikW_GetSchedule) X(572, TavikW_SetEventRule) X(573, TavikW_GetEventRule) \
    X(574, TavikW_SetTimeRule) X(575, TavikW_GetTimeRule) \
    /* the general camera operations passed through to the camera link library */ \
    X(40, TavikW_Initialize) X(41, TavikW_Finalize) X(50, TavikW_LocalInitialize) X(51, TavikW_LocalFinalize) \
    X(100, TavikW_Connect) X(101, TavikW_Disconnect) X(103, TavikW_GetCameraVersion) \
    X(104, TavikW_UpdateFirmware) X(105, TavikW_SetNightVisionMode) X(106, TavikW_GetNightVisionMode) \
    X(107, TavikW_SetNightVisionStatus) X(108, TavikW_GetNightVisionStatus) X(109, TavikW_EnableEventMonitor) \
    X(110, TavikW_DisableEventMonitor) X(111, TavikW_SetSpeakerVolume) X(112, TavikW_GetSpeakerVolume) \
    X(113, TavikW_SetMicSensitivity) X(114, TavikW_GetMicSensitivity) X(115, TavikW_GetWiFiRSSI) \
    X(116, TavikW_GenerateDataSoundFile) X(117, TavikW_RequestStorageFormat) X(118, TavikW_GetConnectionType) \
    X(119, TavikW_StartLive) X(120, TavikW_StopLive) X(121, TavikW_FreeDecodedVideoBuffer) \
    X(122, TavikW_FreeDecodedAudioBuffer) X(123, TavikW_EnterTalkMode) X(124, TavikW_ExitTalkMode) \
    X(125, TavikW_TransferSoundData) X(126, TavikW_SetVideoResolution) X(127, TavikW_GetVideoResolution) \
    X(128, TavikW_EnableSoundDetection) X(129, TavikW_DisableSoundDetection) X(130, TavikW_GetSoundDetection) \
    X(131, TavikW_EnableMotionDetection) X(132, TavikW_DisableMotionDetection) \
    X(133, TavikW_GetMotionDetection) X(134, TavikW_GetCameraMacAddress) X(135, TavikW_CheckNewFirmware) \
    X(136, TavikW_GetStorageInfo) X(137, TavikW_IsSupportDownloadFileFast) X(138, TavikW_DownloadFileFast) \
    X(139, TavikW_FreeFileBuffer) X(140, TavikW_SetAuthenticationServerDomain) \
    X(141, TavikW_StartMaxNightVision) X(142, TavikW_Discover) X(143, TavikW_FreeLocalCameraList) \
    X(145, TavikW_GenerateSecuritySoundFile) X(146, TavikW_LocalConnect) X(147, TavikW_LocalDisconnect) \
    X(148, TavikW_SetCameraPassword) X(149, TavikW_SetTime) X(150, TavikW_GetTime) \
    X(151, TavikW_LocalUpdateFirmware)
// clang-format on

#if defined(__GNUC__)
#define TAVIKW_API __attribute__((visibility("default")))
#else
#define TAVIKW_API
#endif

// --- handle and version ----------------------------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_GetVersion(uint8_t* major, uint8_t* minor, uint8_t* release);
// Returns the handle itself rather than a result code.
TAVIKW_API TavikW_Handle* TavikW_CreateHandle(void);
TAVIKW_API TavikW_Result TavikW_DeleteHandle(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_GetVersionText(char* block);
TAVIKW_API TavikW_Result TavikW_AttachCamera(TavikW_Handle* handle, QLX_CameraHandle camera);

// --- detection -------------------------------------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_ExecuteDetection(TavikW_Handle* handle, const int32_t* flags,
                                                 TavikW_DetectionResult* result, uint8_t* status);

// --- face registration, user names and album -------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_RegisterFace(TavikW_Handle* handle, int32_t userId, int32_t dataId, int32_t* face,
                                             TavikW_FileInfo* image, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_SetUserName(TavikW_Handle* handle, int32_t userId, const uint8_t* name,
                                            uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetUserName(TavikW_Handle* handle, int32_t userId, uint8_t* name, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_DeleteUserData(TavikW_Handle* handle, int32_t userId, int32_t dataId, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_DeleteAllUsers(TavikW_Handle* handle, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetUserRegistration(TavikW_Handle* handle, int32_t userId, int32_t* registered,
                                                    uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetAlbumSize(TavikW_Handle* handle, int32_t* size, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_ReadAlbum(TavikW_Handle* handle, uint8_t* buffer, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_WriteAlbum(TavikW_Handle* handle, int32_t size, const uint8_t* data, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_SaveAlbum(TavikW_Handle* handle, uint8_t* status);

// --- device files and detection image --------------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_GetDeviceVersionText(TavikW_Handle* handle, int32_t index, uint8_t* text,
                                                     uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetFileCount(TavikW_Handle* handle, int32_t type, int32_t* count, uint8_t* status);
// Fills a TavikW_FileInfo, the same 48-byte record that is embedded in schedules and rules.
TAVIKW_API TavikW_Result TavikW_GetFileInfo(TavikW_Handle* handle, int32_t type, int32_t index, TavikW_FileInfo* info,
                                            uint8_t* status);
TAVIKW_API TavikW_Result TavikW_ReadFile(TavikW_Handle* handle, const TavikW_FileInfo* info, uint8_t* buffer,
                                         uint8_t* status);
// Takes the file by name and byte count, while read and delete take a TavikW_FileInfo.
TAVIKW_API TavikW_Result TavikW_WriteFile(TavikW_Handle* handle, const char* name, int32_t size, const uint8_t* data,
                                          uint8_t* status);
TAVIKW_API TavikW_Result TavikW_DeleteFile(TavikW_Handle* handle, const TavikW_FileInfo* info, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_RequestFile(TavikW_Handle* handle, TavikW_FileInfo* info, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetDetectionImageSize(TavikW_Handle* handle, int32_t* size, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_ReadDetectionImage(TavikW_Handle* handle, int32_t size, uint8_t* buffer,
                                                   uint8_t* status);

// --- detector settings and device parameters -------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_SetThresholds(TavikW_Handle* handle, const TavikW_Thresholds* value, uint8_t* status);
// value changes only when the camera accepts; the reply is 10 bytes.
TAVIKW_API TavikW_Result TavikW_GetThresholds(TavikW_Handle* handle, TavikW_Thresholds* value, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_SetSizeRanges(TavikW_Handle* handle, const TavikW_SizeRanges* value, uint8_t* status);
// 16-byte reply, in the same order as the set payload.
TAVIKW_API TavikW_Result TavikW_GetSizeRanges(TavikW_Handle* handle, TavikW_SizeRanges* value, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_SetAngles(TavikW_Handle* handle, const TavikW_Angles* value, uint8_t* status);
// 17-byte reply: four int32 masks, then the direction byte.
TAVIKW_API TavikW_Result TavikW_GetAngles(TavikW_Handle* handle, TavikW_Angles* value, uint8_t* status);
// Accepts any value from -1 upward, sent as an int32.
TAVIKW_API TavikW_Result TavikW_SetParameter(TavikW_Handle* handle, int32_t value, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetParameter(TavikW_Handle* handle, int32_t* value, uint8_t* status);
// Accepts only 0 and 1, sent as one byte.
TAVIKW_API TavikW_Result TavikW_SetSwitch(TavikW_Handle* handle, int32_t value, uint8_t* status);
TAVIKW_API TavikW_Result TavikW_GetSwitch(TavikW_Handle* handle, int32_t* value, uint8_t* status);

// --- schedules, time rules and event rules ---------------------------------------------------------------
TAVIKW_API TavikW_Result TavikW_SetSchedule(TavikW_Handle* handle, int32_t kind, int32_t enable,
                                            const int32_t* schedule, uint8_t* status);
// The reply is one enable byte followed by the schedule fields.
TAVIKW_API TavikW_Result TavikW_GetSchedule(TavikW_Handle* handle, int32_t kind, int32_t* enable, int32_t* schedule,
                                            uint8_t* status);
// ruleIndex is 0 to 2; the rule is validated only when enable is 1.
TAVIKW_API TavikW_Result TavikW_SetTimeRule(TavikW_Handle* handle, int32_t ruleIndex, int32_t enable,
                                            const int32_t* rule, uint8_t* status);
// A status of 223 with a non-failing result means a file lookup was refused while the other
// lookups completed.
TAVIKW_API TavikW_Result TavikW_GetTimeRule(TavikW_Handle* handle, int32_t ruleIndex, int32_t* enable, int32_t* rule,
                                            uint8_t* status);
// Sends up to five commands; a refusal part-way returns at once, and the earlier steps stay sent.
TAVIKW_API TavikW_Result TavikW_SetEventRule(TavikW_Handle* handle, int32_t type, int32_t enable,
                                             const TavikW_EventRuleArg* arg, uint8_t* status);
// Fetches five steps and looks up the files of steps 4 and 5; body takes each step as it arrives,
// so a failure leaves it partly filled.
TAVIKW_API TavikW_Result TavikW_GetEventRule(TavikW_Handle* handle, int32_t type, int32_t* enable,
                                             TavikW_EventRuleArg* arg, uint8_t* status);

// --- pass-through camera operations ----------------------------------------------------------------------
// Each checks the handle (20) and its own arguments (2), calls the camera link export of the same name with
// the handle's camera, and maps the result (1..7 and 11..14 pass, anything else 8).

typedef struct TavikW_MotionRegion {
    // A motion-detection region; unlike the records above, its size is not asserted.
    int32_t x, y, width, height;
    uint8_t sensitivity;
} TavikW_MotionRegion;

typedef struct TavikW_StorageInfo {
    int32_t totalKiB, usedKiB, freeKiB, state;
} TavikW_StorageInfo;

typedef struct TavikW_DateTime {
    int32_t year, month, day, hour, minute, second;
} TavikW_DateTime;

// Capacity of the regions array given to TavikW_GetMotionDetection.
enum { TavikW_MaxMotionRegions = 10 };

// Library-wide setup and teardown; these take no handle.
TAVIKW_API TavikW_Result TavikW_Initialize(void);
TAVIKW_API TavikW_Result TavikW_Finalize(void);
TAVIKW_API TavikW_Result TavikW_LocalInitialize(void);
TAVIKW_API TavikW_Result TavikW_LocalFinalize(void);
// Connect/Disconnect and LocalConnect/LocalDisconnect are separate pairs: one takes an id and a
// token, the other an address and a password.
TAVIKW_API TavikW_Result TavikW_Connect(TavikW_Handle* handle, const char* cameraId, const char* accessToken);
TAVIKW_API TavikW_Result TavikW_Disconnect(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_LocalConnect(TavikW_Handle* handle, const char* address, const char* password);
TAVIKW_API TavikW_Result TavikW_LocalDisconnect(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_GetCameraVersion(TavikW_Handle* handle, char* text);
TAVIKW_API TavikW_Result TavikW_UpdateFirmware(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_LocalUpdateFirmware(TavikW_Handle* handle, const char* fileName);
TAVIKW_API TavikW_Result TavikW_CheckNewFirmware(TavikW_Handle* handle, char* text);
TAVIKW_API TavikW_Result TavikW_SetNightVisionMode(TavikW_Handle* handle, int32_t mode);
TAVIKW_API TavikW_Result TavikW_GetNightVisionMode(TavikW_Handle* handle, int32_t* mode);
TAVIKW_API TavikW_Result TavikW_SetNightVisionStatus(TavikW_Handle* handle, int32_t status);
TAVIKW_API TavikW_Result TavikW_GetNightVisionStatus(TavikW_Handle* handle, int32_t* status);
TAVIKW_API TavikW_Result TavikW_StartMaxNightVision(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_EnableEventMonitor(TavikW_Handle* handle, void* userData,
                                                   QLX_CameraChangeCallback callback);
TAVIKW_API TavikW_Result TavikW_DisableEventMonitor(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_SetSpeakerVolume(TavikW_Handle* handle, int32_t volume);
TAVIKW_API TavikW_Result TavikW_GetSpeakerVolume(TavikW_Handle* handle, int32_t* volume);
TAVIKW_API TavikW_Result TavikW_SetMicSensitivity(TavikW_Handle* handle, int32_t value);
TAVIKW_API TavikW_Result TavikW_GetMicSensitivity(TavikW_Handle* handle, int32_t* value);
TAVIKW_API TavikW_Result TavikW_GetWiFiRSSI(TavikW_Handle* handle, int32_t* rssi);
TAVIKW_API TavikW_Result TavikW_RequestStorageFormat(TavikW_Handle* handle, int32_t* detail);
TAVIKW_API TavikW_Result TavikW_GetConnectionType(TavikW_Handle* handle, int32_t* type);
TAVIKW_API TavikW_Result TavikW_StartLive(TavikW_Handle* handle, void* userData, int32_t resolution,
                                          QLX_LiveDataCallback dataCallback, QLX_LiveInfoCallback infoCallback);
TAVIKW_API TavikW_Result TavikW_StopLive(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_FreeDecodedVideoBuffer(TavikW_Handle* handle, QLX_DecodedVideoFrame* frame);
TAVIKW_API TavikW_Result TavikW_FreeDecodedAudioBuffer(TavikW_Handle* handle, void* pcm);
TAVIKW_API TavikW_Result TavikW_EnterTalkMode(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_ExitTalkMode(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_TransferSoundData(TavikW_Handle* handle, const void* data, int32_t size);
TAVIKW_API TavikW_Result TavikW_SetVideoResolution(TavikW_Handle* handle, int32_t resolution);
TAVIKW_API TavikW_Result TavikW_GetVideoResolution(TavikW_Handle* handle, int32_t* resolution);
TAVIKW_API TavikW_Result TavikW_EnableSoundDetection(TavikW_Handle* handle, int32_t sensitivity);
TAVIKW_API TavikW_Result TavikW_DisableSoundDetection(TavikW_Handle* handle);
TAVIKW_API TavikW_Result TavikW_GetSoundDetection(TavikW_Handle* handle, int32_t* enabled, int32_t* sensitivity);
// More than TavikW_MaxMotionRegions regions are refused with 2.
TAVIKW_API TavikW_Result TavikW_EnableMotionDetection(TavikW_Handle* handle, int32_t count,
                                                      const TavikW_MotionRegion* regions);
TAVIKW_API TavikW_Result TavikW_DisableMotionDetection(TavikW_Handle* handle);
// regions holds TavikW_MaxMotionRegions entries.
TAVIKW_API TavikW_Result TavikW_GetMotionDetection(TavikW_Handle* handle, int32_t* enabled, int32_t* count,
                                                   TavikW_MotionRegion* regions);
TAVIKW_API TavikW_Result TavikW_GetCameraMacAddress(TavikW_Handle* handle, char* text);
TAVIKW_API TavikW_Result TavikW_GetStorageInfo(TavikW_Handle* handle, TavikW_StorageInfo* info);
TAVIKW_API TavikW_Result TavikW_IsSupportDownloadFileFast(TavikW_Handle* handle, int32_t* supported);
// The buffer belongs to the caller until TavikW_FreeFileBuffer. 61: the camera is not ready for it;
// 50: no such file.
TAVIKW_API TavikW_Result TavikW_DownloadFileFast(TavikW_Handle* handle, int32_t fileType, const char* fileName,
                                                 int32_t nameLength, int32_t* size, void** buffer);
TAVIKW_API TavikW_Result TavikW_FreeFileBuffer(TavikW_Handle* handle, void* buffer);
TAVIKW_API TavikW_Result TavikW_SetCameraPassword(TavikW_Handle* handle, const char* current, const char* next);
TAVIKW_API TavikW_Result TavikW_SetTime(TavikW_Handle* handle, const TavikW_DateTime* time);
TAVIKW_API TavikW_Result TavikW_GetTime(TavikW_Handle* handle, TavikW_DateTime* time);
// These work on files only and take no handle.
TAVIKW_API TavikW_Result TavikW_GenerateDataSoundFile(const char* fileName, const char* ssid, const char* password,
                                                      const char* token);
TAVIKW_API TavikW_Result TavikW_GenerateSecuritySoundFile(const char* fileName, const char* ssid, const char* password,
                                                          const char* cameraPassword);
TAVIKW_API TavikW_Result TavikW_SetAuthenticationServerDomain(const char* domain);
TAVIKW_API TavikW_Result TavikW_Discover(uint32_t timeoutMs, int32_t* count, QLX_LocalCameraInfo** list);
TAVIKW_API TavikW_Result TavikW_FreeLocalCameraList(QLX_LocalCameraInfo* list);

#ifdef __cplusplus
}
#endif
