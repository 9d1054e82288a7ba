// The private messages of the measurement dialogs and their children.
#pragma once
#include "win_types.h"

namespace measure_messages {

inline constexpr UINT kStopAndClose = 0x2500;   // stop button; from the wait dialog: wait until idle
inline constexpr UINT kSettings = 0x2501;       // settings button; from the wait dialog: apply them
inline constexpr UINT kShowImageView = 0x2600;  // the tab's button, wParam the tab strip
inline constexpr UINT kStartStop = 0x2700;      // recognition button: lParam 1 start, else stop
// From the measurement worker: a frame's verdict (wParam), and the decision that ends a run.
inline constexpr UINT kFrameResult = 0x2701;
inline constexpr UINT kDecided = 0x2702;
// From the monitoring worker: the running presence log refused a write.
inline constexpr UINT kPresenceLogRefused = 0x2703;
// From the monitoring dialog's show, to tell what the presence log's start found once the dialog runs.
inline constexpr UINT kPresenceLogStarted = 0x2704;

}  // namespace measure_messages
