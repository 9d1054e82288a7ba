// The window system's own records, shared by the window, dialog and control sources and the test driver.
#pragma once

#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "surface.h"
#include "window.h"

namespace ui {

enum class WindowKind { Plain, Dialog, OwnerDrawButton, Static, UpDown, Native };

struct WindowRecord {
    HWND hwnd = nullptr;
    CWnd* wnd = nullptr;
    bool layerOwnsObject = false;  // controls nobody subclassed belong to the layer
    WindowKind kind = WindowKind::Plain;
    QPointer<QWidget> widget;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;
    UINT templateId = 0;
    std::wstring text;
    CFont* font = nullptr;
    QFont qfont;
    std::shared_ptr<CFont> templateFont;  // a template dialog's own font, alive as long as the dialog
    // A disabled top-level window keeps its look but takes no input (keys, clicks, close requests).
    bool inputDisabled = false;
    // Set while the modal dialog it owns has ended and its loop is leaving: the keys and clicks the user
    // gives the window in that time are held, and delivered once the window is enabled again.
    bool holdInput = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> heldInput;
    bool capture = false;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    std::shared_ptr<BitmapData> surface;  // own-drawn windows only
    bool needErase = true;
    bool painting = false;
    bool layered = false;
    COLORREF colourKey = 0;
    bool pressed = false;
    // Up-down controls.
    HWND buddy = nullptr;
    int lower = 0, upper = 100, pos = 0;
    int spinPressed = 0;  // 1 the upper half held, 2 the lower one
};

// The window's input from now until it is enabled again is held for it instead of dropped.
void HoldInputUntilEnabled(HWND window);
// Whether the close box and the window manager's close request reach the window: a window without a
// system menu has neither, and a disabled one (the owner behind a modal dialog) takes no input.
bool TakesClose(const WindowRecord& record);

// Handles of every live window, oldest first.
std::vector<HWND> AllWindows();
// UI thread only: the record of a live window.
WindowRecord* FindRecord(HWND wnd);
bool IsUiThread();
// Runs fn on the UI thread later (in order with posted messages); callable from any thread.
void PostToUi(std::function<void()> fn);
// Runs fn on the UI thread and waits for it (at once when already there).
void RunOnUiBlocking(const std::function<void()>& fn);
// Runs fn at once on the UI thread, or queues it from a worker without waiting.
void RunOnUi(std::function<void()> fn);
// Runs fn on the UI thread (from a worker: waits for it) and returns its result. Every call that reaches
// a widget goes through here or through RunOnUi.
template <typename F>
auto OnUiThread(F fn) -> decltype(fn())
{
    if constexpr (std::is_void_v<decltype(fn())>) {
        RunOnUiBlocking(fn);
    } else {
        std::optional<decltype(fn())> result;
        RunOnUiBlocking([&] { result.emplace(fn()); });
        return std::move(*result);
    }
}

// Creates the window for wnd with a widget of the given class; geometry in parent client pixels (or
// screen pixels for top-level windows).
HWND CreateWindowRecord(CWnd* wnd, const wchar_t* className, const wchar_t* text, DWORD style, const QRect& geometry,
                        HWND parent, int id, bool dialog);
// A window object of the control's class for a window nobody subclassed yet.
CWnd* MakeControlObject(const wchar_t* className, DWORD style);
// The widget of a control class (controls source), wired to send its notifications to the parent.
QWidget* MakeControlWidget(WindowRecord& record, const wchar_t* className, QWidget* parent);
WindowKind ControlKind(const wchar_t* className, DWORD style);
void PaintStatic(WindowRecord& record, CDC& dc);
void PaintUpDown(WindowRecord& record, CDC& dc);
void ClickUpDown(WindowRecord& record, bool up);
// A held half steps once, then again after a pause and on while held (the control's timer).
inline constexpr UINT_PTR kUpDownRepeatTimer = 0x7F01;
inline constexpr UINT kUpDownFirstRepeatMs = 500;
inline constexpr UINT kUpDownRepeatMs = 100;
void PressUpDown(WindowRecord& record, bool up);
void ReleaseUpDown(WindowRecord& record);
void AttachBuddy(WindowRecord& record, HWND buddy);
// UDS_AUTOBUDDY: the sibling made just before the up-down becomes its buddy.
void AutoBuddy(WindowRecord& record);

std::shared_ptr<BitmapData> WindowSurface(HWND wnd);
void RequestRepaint(HWND wnd);
QFont WindowFont(HWND wnd);
// Widgets created by the layer carry their window handle; null for widgets of other windows (message
// boxes, drop-down lists).
HWND HandleOfWidget(const QWidget* widget);
// The top-level window around a window (itself when it is one).
HWND TopLevelOf(HWND wnd);
// The enabled, shown WS_TABSTOP controls of a dialog in template order, its child pages' controls in
// their place.
std::vector<QWidget*> TabStops(HWND dialog);
// The first enabled, shown control of a dialog with WS_TABSTOP (else any that takes the focus).
QWidget* FirstTabStop(HWND dialog);
// Sets a window's client geometry; a top-level window without a sizing frame keeps that size.
void SetGeometry(WindowRecord& r, const QRect& client);
// The pixels of an icon handle (LoadIcon); an empty pixmap for null.
QPixmap IconPixmap(HICON icon);
// The frame around a top-level window's client area, from its styles (system metrics).
RECT FrameOf(DWORD style, DWORD exStyle);
// WS_EX_NOACTIVATE on a top-level window: shown without activation and left to no window manager.
void ApplyNoActivate(QWidget* window, bool on);
bool NeverActivated(const QWidget* window);
// The primary screen in screen pixels; the work area leaves out what the desktop keeps for itself (panels).
// Without a screen a user sees (no application yet, or the headless platform of most tests) 1024 x 768.
QRect ScreenRect(bool workArea);

}  // namespace ui
