// The recognition program's own resources: its string table (Japanese, as the program shows them),
// its dialog templates and the folder of its bitmaps and icon (drawn at build time into "res" beside
// the program).
#pragma once

namespace seelar {

enum : unsigned {
    kIconProgram = 128,
    kBitmapButtons = 130,
    kStringConnectFailed = 1100,
    kStringSettingsFailed = 1101,
    kStringPresenceLogUnwritable = 1103,   // %ls the running log's path, %u the lines lost
    kStringPresenceLogRefused = 1104,      // %ls the running log's path
    kStringPresenceLinesKept = 1105,       // %ls where the lines were kept, %u how many
    kStringPresenceLogRecovered = 1107,    // %ls the files made of what earlier runs left
    kStringPresenceLogInUse = 1108,        // %ls the running log another program writes
    kStringPresenceNoteSetAside = 1109,    // %ls where the notes not followed were set aside
    kStringPresenceMoveUnfinished = 1110,  // %ls each spare file kept and the folder its move went into
    kStringPresenceLogTooLarge = 1111,     // %ls where the files too large to be logs were set aside
    kStringTitleRecognition = 2000,
    kStringTitleMonitoring = 2001,
    kStringDefaultUserName = 7100,
};

void RegisterResources();

// The window title of a mode: individual recognition, access monitoring, or empty for any other.
const wchar_t* ModeTitle(int mode);

}  // namespace seelar
