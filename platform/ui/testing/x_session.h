// Real windows for tests: a private X server (Xvfb) with a window manager (openbox) per test process,
// input sent through the X server (xdotool, XTest) and screenshots of the whole screen.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "window.h"

namespace xtest {

// Starts the server and the window manager and points DISPLAY at them; false when either fails.
bool StartSession();
void StopSession();

// Runs a helper program, the UI thread's events turning meanwhile; its standard output.
QString Run(const QString& program, const QStringList& arguments);

// Waits (events turning) until done() holds; false when it did not within the safety bound.
bool WaitUntil(const std::function<bool()>& done);

// Keys (xdotool key names: "Return", "Escape", "Tab", "Down") to whichever window has the input focus.
void Key(const QString& keys);
// A left click at a point of the window's client area (client pixels).
void Click(CWnd* wnd, QPoint at);
// The same click, made again until the press has reached the window (at most three times): one the X
// server delivered elsewhere, aimed where the window manager had not yet put the window, is lost. It
// waits for every input to arrive (Settle) after each click. False, with what was under the pointer,
// when no press arrived.
bool ClickReached(CWnd* wnd, QPoint at);
// Makes the window the active one, as a click on its frame would: waits until the window manager has
// mapped it, asks the window manager to activate it unless it is already active (openbox on a loaded
// machine now and then maps a new window without the focus, or hands the focus back late once a window
// above is gone), and waits until the program has the focus in it. False when it did not happen.
bool Activate(QWidget* window);
// The same for a window of the layer, once it has its widget.
bool Activate(CWnd* wnd);
// Waits until the X server shows the window: a window shown again is mapped a moment after the program
// shows it, and a click aimed before lands on whatever is under it. False when it did not happen.
bool WaitMapped(QWidget* window);
// Waits until every input sent so far has reached the program: a marker key sent after it has arrived.
// The marker goes where the input focus is, so a window of the program is made active first, and one
// that the focus moving on lost is sent again.
bool Settle();
// The window manager's own close request (as its close box sends it) for the window.
void CloseByWindowManager(CWnd* wnd);
// The window manager's own minimise and maximise of the window (as its buttons do), asked for through the
// X server whatever the window offers.
void MinimiseByWindowManager(CWnd* wnd);
void MaximiseByWindowManager(CWnd* wnd);
// The actions the window manager allows on the window (_NET_WM_ALLOWED_ACTIONS), e.g. "CLOSE", "RESIZE".
QStringList AllowedActions(CWnd* wnd);
// The title the window gives the window manager (_NET_WM_NAME), without its quotes.
QString Title(CWnd* wnd);
// Whether the window offers the minimise function to the window manager (_MOTIF_WM_HINTS).
bool OffersMinimise(CWnd* wnd);
// Whether the window offers the close function to the window manager (_MOTIF_WM_HINTS).
bool OffersClose(CWnd* wnd);
// True when a is shown above b by the window manager's stacking order.
bool IsAbove(CWnd* a, CWnd* b);
// The whole screen as the X server shows it, saved under the screenshots folder; returns the path.
std::string ScreenShot(const std::string& name);
// X window id of a top-level window.
unsigned long XId(CWnd* wnd);

}  // namespace xtest
