#pragma once
// The launcher's resources: templates, control ids, strings, bitmaps and its private messages.
#include "win_types.h"

namespace tillwork {

constexpr UINT IDD_TILLWORK = 102;
constexpr UINT IDD_LOGIN = 129;
constexpr UINT IDD_LUNCHER = 173;
constexpr UINT IDD_DUMMY = 174;
constexpr UINT IDB_BUTTON = 130;
constexpr UINT IDI_TILLWORK = 127;  // the program icon

constexpr UINT IDS_LOCALE = 1000;
constexpr UINT IDS_NOT_REACHABLE = 1100;
constexpr UINT IDS_LOGIN_FAILED = 1101;
constexpr UINT IDS_APP_BROKEN = 1200;
constexpr UINT IDS_PASSWORD_NOT_KEPT = 1300;
constexpr UINT IDS_ALREADY_RUNNING = 1301;
constexpr UINT IDS_CUE_EMAIL = 2001;
constexpr UINT IDS_CUE_PASSWORD = 2002;

constexpr int IDC_EMAIL = 1000;
constexpr int IDC_PASSWORD = 1001;
constexpr int IDC_SAVE_EMAIL = 1002;
constexpr int IDC_SAVE_PASSWORD = 1003;
constexpr int IDC_LOGIN = 1005;
constexpr int IDC_LOGOUT = 1006;
constexpr int IDC_CAMERA = 1008;
constexpr int IDC_FIRST_APP = 3000;

constexpr UINT WM_LAUNCH_GO = 0x1401;
constexpr UINT WM_SHOW_LAUNCHER = 0x1402;  // wParam 1 show, 0 hide: from the launch watcher
constexpr UINT WM_WATCH_ENDED = 0x1403;    // the started program is done with the hand-off
constexpr UINT WM_PROGRAM_ENDED = 0x1404;  // the started program has ended
constexpr UINT WM_SHOW_PAGE = 0x1405;      // shows the page of the signed-in state, hides the other
constexpr UINT WM_LOGIN_GO = 0x2400;
constexpr UINT WM_LOGGED_IN = 0x2401;
// wParam 1: the secret store answered the look-up; 0: not within the bound (an answer may follow). lParam:
// the look-up's number.
constexpr UINT WM_PASSWORD_FOUND = 0x2402;
// wParam: what became of the password to remember; lParam: the save's number.
constexpr UINT WM_PASSWORD_KEPT = 0x2403;
enum PasswordKept : WPARAM { kPasswordKept, kPasswordRefused, kPasswordUnanswered };
constexpr UINT WM_LAUNCH_APP = 0x3400;
constexpr UINT WM_LOGOUT_GO = 0x3401;
constexpr UINT WM_LOGGED_OUT = 0x3402;
constexpr UINT WM_CAMERA_CHANGED = 0x4400;

constexpr COLORREF kKeyColour = RGB(255, 0, 255);

// Strings and dialog templates of the launcher (and the wait dialog's).
void RegisterResources();

}  // namespace tillwork
