/*
 * Runs a Windows-style window API (HWND handles, CWnd objects, WM_ messages) on top of Qt widgets.
 * A locked table maps each handle to a WindowRecord that ties together the CWnd, its Qt widget,
 * style bits, state flags and, for windows the layer draws itself, a 32-bit off-screen surface.
 * Messages reach CWnd::WindowProc on the UI thread through a dispatcher object: SendMessage waits
 * for the result, PostMessage queues the call. In the other direction, OwnWidget and an
 * application-wide event filter turn Qt paint, mouse, key, focus, close and window-state events
 * into WM_ messages, PreTranslateMessage calls and dialog keys. Records are added by
 * CreateWindowRecord and removed by DestroyWindow, and several paths look a record up again after
 * sending a message because a handler may have destroyed the window.
 */
#include "window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAbstractButton>
#include <QGroupBox>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "message_box.h"
#include "ui_clock.h"
#include "window_internal.h"

namespace ui {
namespace {

// Guards only the map itself, not the fields of a record. FindRecord hands back a raw pointer
// after unlocking, and that pointer stays valid only until DestroyWindow erases the entry.
std::mutex g_tableLock;
// A function-local static, so the map exists on first use whatever the order of static
// initialisation. The map owns every record through unique_ptr, and because handles only grow its
// iteration order is creation order.
std::map<HWND, std::unique_ptr<WindowRecord>>& Table()
{
    static std::map<HWND, std::unique_ptr<WindowRecord>> table;
    return table;
}
// Handles are never reused, so a stale handle can never reach a newer window.
std::atomic<uintptr_t> g_nextHandle{0x10000};

// The context object for every queued and blocking call to the UI thread: functors invoked on it
// run in the thread that owns it.
QObject* Dispatcher()
{
    static QObject* object = [] {
        auto* o = new QObject;
        // Moved to the application's thread so queued calls made from any thread run there; this
        // needs a QCoreApplication to exist on first use.
        o->moveToThread(QCoreApplication::instance()->thread());
        return o;
    }();
    return object;
}

// Translates a Qt key into the virtual-key code that PreTranslateMessage and the dialog keys
// expect.
UINT VirtualKey(const QKeyEvent* e)
{
    // Return and Enter both become VK_RETURN, and Tab and Backtab both become VK_TAB; OnKey later
    // recovers the direction from Shift or Key_Backtab.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_F1:
        return VK_F1;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        // Qt's codes for digits and capital letters are their ASCII values, which the virtual-key
        // codes for those keys share, so Qt::Key_A passes through unchanged.
        if ((e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) || (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z))
            return static_cast<UINT>(e->key());
        // Any other key falls back to the platform's native virtual key, whatever that platform
        // reports.
        return static_cast<UINT>(e->nativeVirtualKey());
    }
}

// The nearest dialog around a window (itself included).
CWnd* EnclosingDialog(HWND wnd)
{
    // Walks up through parent handles and stops at the first handle that has no record, so a
    // missing or destroyed parent ends the search.
    for (WindowRecord* r = FindRecord(wnd); r; r = FindRecord(r->parent))
        if (r->kind == WindowKind::Dialog)
            return r->wnd;
    return nullptr;
}

// Paints an owner-drawn button through its parent: it fills the client area, then sends
// WM_DRAWITEM with a DRAWITEMSTRUCT that describes the button's state. Without a parent record
// only the background fill happens.
void DrawOwnerDrawButton(WindowRecord& r)
{
    CClientDC dc(r.wnd);
    WindowRecord* parent = FindRecord(r.parent);
    // Pixels the owner leaves out (colour-keyed corners) show the parent's background.
    COLORREF back = GetSysColor(COLOR_BTNFACE);
    if (parent) {
        // Asks the parent for its dialog brush, passing the parent's own handle as the window; a
        // null answer leaves the system button-face colour.
        auto* brush = reinterpret_cast<CBrush*>(parent->wnd->SendMessage(
            WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(parent->hwnd)));
        if (brush)
            back = brush->colour;
    }
    CRect client;
    r.wnd->GetClientRect(&client);
    dc.FillSolidRect(client, back);
    // Selected before drawing so that text the owner draws uses the font set on the control.
    if (r.font)
        dc.SelectObject(r.font);
    UINT state = 0;
    if (r.pressed)
        state |= ODS_SELECTED;
    if (!r.widget->isEnabled())
        state |= ODS_DISABLED;
    if (r.widget->hasFocus())
        state |= ODS_FOCUS;
    // The item rectangle is the whole client area and the action is always ODA_DRAWENTIRE; there
    // are no partial focus or select redraws.
    DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(r.id), 0, ODA_DRAWENTIRE, state, r.hwnd, dc.GetSafeHdc(), client,
                        0};
    if (parent)
        parent->wnd->SendMessage(WM_DRAWITEM, static_cast<WPARAM>(r.id), reinterpret_cast<LPARAM>(&item));
}

// Brings the surface up to date: erase and WM_PAINT for windows, the owner's drawing for controls.
void PaintWindow(HWND hwnd)
{
    // Surfaces are built on demand from paintEvent and UpdateWindow rather than kept current all
    // the time.
    WindowRecord* r = FindRecord(hwnd);
    // The painting flag makes a nested call a no-op, for example when a WM_PAINT handler triggers
    // another paint of the same window.
    if (!r || !r->surface || r->painting)
        return;
    r->painting = true;
    switch (r->kind) {
    case WindowKind::OwnerDrawButton:
        DrawOwnerDrawButton(*r);
        break;
    case WindowKind::Static: {
        CClientDC dc(r->wnd);
        PaintStatic(*r, dc);
        break;
    }
    case WindowKind::UpDown: {
        CClientDC dc(r->wnd);
        PaintUpDown(*r, dc);
        break;
    }
    default:
        // The erase runs once per request: resizeEvent and InvalidateRect with erase set
        // needErase, and it is cleared here before WM_ERASEBKGND is sent.
        if (r->needErase) {
            r->needErase = false;
            CClientDC dc(r->wnd);
            r->wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        }
        // Looked up again because the erase handler may have destroyed the window; WM_PAINT then
        // goes only to a window that still exists.
        if ((r = FindRecord(hwnd)) != nullptr)
            r->wnd->SendMessage(WM_PAINT, 0, 0);
        break;
    }
    // The flag is reset only if the record still exists, since a destroyed window's record has
    // already been freed.
    if ((r = FindRecord(hwnd)) != nullptr)
        r->painting = false;
}

// Turns the colour key of a layered window into a widget mask: every pixel that is not the key
// colour stays visible.
void UpdateLayeredMask(HWND hwnd)
{
    WindowRecord* r = FindRecord(hwnd);
    if (!r || !r->layered || !r->surface || !r->widget)
        return;
    QImage image = r->surface->ToImage();
    // The key is built with full alpha, and pixels are compared as whole QRgb values.
    QRgb key = qRgb(GetRValue(r->colourKey), GetGValue(r->colourKey), GetBValue(r->colourKey));
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Each row is split into runs. Key pixels are skipped, and each run of other pixels
        // becomes a one-pixel-high rectangle; for a row K A A K B with key K that gives x=1 width
        // 2 and x=4 width 1.
        for (int x = 0; x < image.width();) {
            if (line[x] == key) {
                ++x;
                continue;
            }
            int start = x;
            while (x < image.width() && line[x] != key)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    // An empty mask means "no mask" to Qt; a window all in the key colour keeps a region outside itself.
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    // The mask is set only when it changes, so repaints that leave the key pixels alone do not
    // reset it.
    if (region != r->widget->mask())
        r->widget->setMask(region);
}

// The Qt widget for every window kind except Native: its pixels come from the record's surface,
// and its input is turned into messages or button behaviour.
class OwnWidget : public QWidget {
public:
    // Opaque painting stops Qt from clearing the background, since each paint copies surface
    // pixels over the whole requested region.
    OwnWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    // Only the asked-for part of the surface goes to the screen, straight from its memory (window surfaces
    // are 32-bit and top-down, as Qt shows them).
    void paintEvent(QPaintEvent* e) override
    {
        // Renders into the surface first (erase, WM_PAINT or the control's own drawing), then
        // copies it.
        PaintWindow(hwnd_);
        WindowRecord* r = FindRecord(hwnd_);
        if (!r || !r->surface)
            return;
        // A local shared_ptr keeps this surface alive even if a resize replaces r->surface while
        // painting.
        std::shared_ptr<BitmapData> surface = r->surface;
        QPainter painter(this);
        // The surface's own lock is held while the image is read, so the copy does not overlap a
        // write to the same surface.
        std::lock_guard<std::recursive_mutex> hold(surface->lock);
        for (const QRect& area : e->region())
            painter.drawImage(area.topLeft(), surface->View(), area);
    }
    void resizeEvent(QResizeEvent*) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (!r)
            return;
        {
            // A fresh surface the size of the widget, at least 1x1. The old pixels are not carried
            // over, which is why needErase is set below.
            auto surface = BitmapData::Make(std::max(1, width()), std::max(1, height()), 32, false);
            // The swap happens under the table lock because WindowSurface reads r->surface under
            // that lock.
            std::lock_guard<std::mutex> hold(g_tableLock);
            r->surface = surface;
        }
        r->needErase = true;
        // Width goes in the low word and height in the high word; each keeps only 16 bits. wParam
        // is 0, as for a plain restore-sized change.
        r->wnd->SendMessage(WM_SIZE, 0, static_cast<LPARAM>(MAKEWPARAM(width(), height())));
    }
    void closeEvent(QCloseEvent* e) override
    {
        // Qt never closes the widget on its own. Closing happens only through WM_CLOSE, whose
        // default OnClose destroys the window.
        e->ignore();
        WindowRecord* r = FindRecord(hwnd_);
        // A close request is passed on only when TakesClose allows it: the window has a system
        // menu and is not input-disabled.
        if (r && TakesClose(*r))
            r->wnd->SendMessage(WM_CLOSE, 0, 0);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (!r || e->button() != Qt::LeftButton)
            return;
        // Only plain windows and dialogs see raw mouse messages; the controls drawn here handle
        // the mouse themselves.
        if (r->kind == WindowKind::Plain || r->kind == WindowKind::Dialog) {
            SendMouse(WM_LBUTTONDOWN, e);
        } else if (r->kind == WindowKind::OwnerDrawButton) {
            // The owner-drawn button takes the focus and is repainted at once, so ODS_SELECTED and
            // ODS_FOCUS show before the release.
            setFocus(Qt::MouseFocusReason);
            r->pressed = true;
            repaint();  // the button shows itself pressed at once, as the button control does
        } else if (r->kind == WindowKind::UpDown) {
            bool horizontal = (r->style & UDS_HORZ) != 0;
            // The flag is true for the right half of a horizontal control or the top half of a
            // vertical one; on a horizontal control 20 pixels wide, a press at x=12 gives 12 >=
            // 10, which is true.
            PressUpDown(*r, horizontal ? e->position().x() >= width() / 2.0 : e->position().y() < height() / 2.0);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (r && e->button() == Qt::LeftButton && (r->kind == WindowKind::Plain || r->kind == WindowKind::Dialog)) {
            SendMouse(WM_LBUTTONUP, e);
            return;
        }
        if (r && e->button() == Qt::LeftButton && r->kind == WindowKind::UpDown) {
            ReleaseUpDown(*r);
            return;
        }
        // Only a left release on a pressed owner-drawn button goes on from here; other kinds and
        // buttons were handled above or are ignored.
        if (!r || e->button() != Qt::LeftButton || r->kind != WindowKind::OwnerDrawButton || !r->pressed)
            return;
        r->pressed = false;
        update();
        // Releasing outside the button cancels it: the pressed state is cleared but no click is
        // sent.
        if (rect().contains(e->position().toPoint()))
            Click();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        // For the other kinds a double click counts as a second press, so fast clicks still press
        // the button or step the up-down control.
        if (r && e->button() == Qt::LeftButton && (r->kind == WindowKind::Plain || r->kind == WindowKind::Dialog))
            SendMouse(WM_LBUTTONDBLCLK, e);
        else
            mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (r && (r->kind == WindowKind::Plain || r->kind == WindowKind::Dialog))
            SendMouse(WM_MOUSEMOVE, e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        // Space presses the button, and auto-repeats are ignored so holding the key does not press
        // it again.
        if (r && r->kind == WindowKind::OwnerDrawButton && e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
            r->pressed = true;
            repaint();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        WindowRecord* r = FindRecord(hwnd_);
        // A Space release clicks only if a Space press (or a mouse press) left the button pressed.
        if (r && r->kind == WindowKind::OwnerDrawButton && e->key() == Qt::Key_Space && r->pressed) {
            r->pressed = false;
            update();
            Click();
            return;
        }
        QWidget::keyReleaseEvent(e);
    }
    // Focus and enable changes alter the ODS_FOCUS and ODS_DISABLED bits, so the button is
    // redrawn.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::EnabledChange)
            update();
        QWidget::changeEvent(e);
    }

private:
    // Sends BN_CLICKED to the parent as WM_COMMAND: the control id goes in the low word (16 bits
    // kept) and the button's own handle in lParam.
    void Click()
    {
        WindowRecord* r = FindRecord(hwnd_);
        if (!r)
            return;
        // With no registered parent the click goes nowhere.
        if (CWnd* parent = CWnd::FromHandle(r->parent))
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(r->id), BN_CLICKED),
                                reinterpret_cast<LPARAM>(hwnd_));
    }
    // Client coordinates (negative or beyond the size while the mouse is captured) and the key state.
    void SendMouse(UINT message, const QMouseEvent* e)
    {
        // The point is taken from the widget's position, so during a mouse grab it can fall
        // outside the client area.
        QPoint at = e->position().toPoint();
        WPARAM keys = 0;
        if (e->buttons() & Qt::LeftButton)
            keys |= MK_LBUTTON;
        if (e->modifiers() & Qt::ShiftModifier)
            keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            keys |= MK_CONTROL;
        // x and y are packed into 16 bits each; WindowProc reads them back as int16_t, so x = -5
        // is packed as 0xFFFB and comes back as -5.
        if (WindowRecord* r = FindRecord(hwnd_))
            r->wnd->SendMessage(
                message, keys,
                static_cast<LPARAM>(MAKEWPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y()))));
    }
    // The widget keeps the handle, not the record. Every handler resolves the record again, so
    // events that arrive after DestroyWindow find nothing and do nothing.
    HWND hwnd_;
};

// Input to a disabled top-level window, and to everything inside it, is dropped.
bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// Judged by the record of the widget's top-level window; a window without a record (a message box,
// say) always takes input.
bool WindowTakesInput(const QWidget* widget)
{
    WindowRecord* r = FindRecord(HandleOfWidget(widget->window()));
    return !r || !r->inputDisabled;
}

// Keeps a key or click for a disabled window that is about to be given back; what else comes is dropped.
void HoldOrDrop(QWidget* target, QEvent* event)
{
    // Events are kept only while HoldInputUntilEnabled has set holdInput. Without it, and for
    // moves, overrides and context menus even with it, the event is simply dropped.
    WindowRecord* r = FindRecord(HandleOfWidget(target->window()));
    if (!r || !r->holdInput)
        return;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        // The event is cloned because Qt still owns and frees the original after the filter
        // returns.
        r->heldInput.emplace_back(target, std::unique_ptr<QEvent>(event->clone()));
        break;
    default:
        break;
    }
}

void DeliverHeldInput(WindowRecord* r)
{
    // The flag is cleared before the list is emptied, so the queue stops growing before it is
    // replayed.
    r->holdInput = false;
    // std::exchange takes the list and leaves an empty one, and the events are posted in the order
    // they came; postEvent takes ownership of each released event.
    for (auto& [target, event] : std::exchange(r->heldInput, {}))
        if (target)
            QCoreApplication::postEvent(target, event.release());
}

// A disabled window the user activates (a click on the owner behind a modal dialog) hands the activation
// on to the enabled window it owns, as the window manager of the dialog programs does.
void PassActivationOn(QWidget* window)
{
    // Follows the chain of visible top-level windows owned by the current one until one takes
    // input. Owned windows are searched in table order, which is creation order, and the first
    // match wins; found stops the loop when no such window is left.
    for (bool found = true; found && !WindowTakesInput(window);) {
        found = false;
        for (HWND h : AllWindows()) {
            WindowRecord* r = FindRecord(h);
            if (r && r->widget && r->widget->isWindow() && r->widget->isVisible() &&
                r->widget->parentWidget() == window && !(r->exStyle & WS_EX_NOACTIVATE)) {
                window = r->widget;
                found = true;
                break;
            }
        }
    }
    // Nothing is raised when the chain ends at a window that still refuses input or is hidden.
    if (window->isVisible() && WindowTakesInput(window)) {
        window->raise();
        window->activateWindow();
    }
}

// Tab and Shift+Tab: the next or previous tab stop of the top-level dialog, its pages' controls included.
void MoveFocus(HWND from, bool backwards)
{
    // Tab order is computed from the focused window's top-level window, so tabbing crosses every
    // page of a nested dialog.
    std::vector<QWidget*> stops = TabStops(TopLevelOf(from));
    if (stops.empty())
        return;
    QWidget* focus = QApplication::focusWidget();
    auto at =
        std::find_if(stops.begin(), stops.end(), [&](QWidget* w) { return w == focus || w->isAncestorOf(focus); });
    // The current stop is the focused widget or a stop containing it. If nothing matches, forward
    // starts from the last stop and backward from the first, so the step below lands on the first
    // or the last stop.
    size_t index = at == stops.end() ? (backwards ? 0 : stops.size() - 1) : static_cast<size_t>(at - stops.begin());
    // The step wraps around: with 3 stops, forward from index 2 gives (2+1)%3 = 0, and backward
    // from 0 gives (0+3-1)%3 = 2.
    index = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
    stops[index]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

// A window manager that offers minimise and maximise to every window whatever its hints ask for (openbox)
// does not get them on a window whose style has no such box: the window comes back as it was.
void UndoStateTheStyleForbids(QWidget* window)
{
    WindowRecord* r = FindRecord(HandleOfWidget(window));
    // Only a top-level widget that is the record's own widget is checked; Qt windows inside
    // controls are left alone.
    if (!r || r->widget != window || !window->isWindow())
        return;
    Qt::WindowStates forbidden;
    // A minimise is undone once the window manager has taken the window off the screen: a map asked for
    // while the manager is still iconifying it does nothing, and the manager's unmap would then stand.
    if (!(r->style & WS_MINIMIZEBOX) && !(window->windowHandle() && window->windowHandle()->isExposed()))
        forbidden |= Qt::WindowMinimized;
    // A maximise is forbidden whenever the maximise box is missing, exposed or not.
    if (!(r->style & WS_MAXIMIZEBOX))
        forbidden |= Qt::WindowMaximized;
    // Nothing is queued when the current state holds no forbidden bit.
    if (!(window->windowState() & forbidden))
        return;
    // Once Qt has taken in the change the window manager made.
    QMetaObject::invokeMethod(
        window,
        [window, forbidden] {
            // Checked again when the queued call runs, because the state may have changed in
            // between.
            if (window->windowState() & forbidden)
                window->setWindowState(window->windowState() & ~forbidden);
        },
        Qt::QueuedConnection);
}

// Keys go through PreTranslateMessage from the focused window up to its top-level window, then through
// the dialog manager (Enter, Escape, F1); focus changes become WM_SETFOCUS and WM_KILLFOCUS; a window
// manager's minimise or maximise the window's style has no box for is undone.
class KeyAndFocusFilter : public QObject {
public:
    explicit KeyAndFocusFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* target, QEvent* event) override
    {
        // Expose arrives on the QWindow, not on the widget, so the top-level widget that owns it
        // is found first.
        if (event->type() == QEvent::Expose) {
            // The window manager took a window off the screen (or put it back).
            if (auto* shown = qobject_cast<QWindow*>(target))
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->windowHandle() == shown)
                        UndoStateTheStyleForbids(w);
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget)
            return false;
        // Input for a window that is input-disabled is swallowed here, after it has been held or
        // dropped, so neither Qt nor the window layer sees it.
        if (IsInputEvent(event->type()) && !WindowTakesInput(widget)) {
            HoldOrDrop(widget, event);
            event->accept();
            return true;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return OnKey(widget, static_cast<QKeyEvent*>(event));
        case QEvent::WindowActivate:
            // Activating an input-disabled top-level window moves the activation to the window it
            // owns.
            if (widget->isWindow() && !WindowTakesInput(widget))
                PassActivationOn(widget);
            return false;
        case QEvent::WindowStateChange:
            UndoStateTheStyleForbids(widget);
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            HWND hwnd = HandleOfWidget(widget);
            WindowRecord* r = FindRecord(hwnd);
            // Focus messages go only to the record's own widget, never to a dialog, and carry
            // wParam 0, so the handler's other-window argument is null.
            if (r && r->widget == widget && r->kind != WindowKind::Dialog)
                r->wnd->SendMessage(event->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool OnKey(QWidget* widget, QKeyEvent* e)
    {
        HWND hwnd = HandleOfWidget(widget);
        // Qt offers a key the focused widget ignored to its parents too; the window layer saw it already.
        QWidget* focus = QApplication::focusWidget();
        // The key is left to Qt when the widget belongs to no window, or when it is an ancestor
        // that Qt is offering a key a child window already saw.
        if (!FindRecord(hwnd) || (widget->isAncestorOf(focus) && HandleOfWidget(focus) != hwnd))
            return false;
        // lParam is always 0, and the virtual key comes from VirtualKey.
        MSG msg{hwnd, e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP, VirtualKey(e), 0};
        // PreTranslateMessage runs from the focused window up through its parents and stops after
        // the first top-level window.
        for (WindowRecord* r = FindRecord(hwnd); r; r = FindRecord(r->parent)) {
            HWND current = r->hwnd;
            // The key counts as consumed when a handler returns TRUE, rewrites the message to
            // WM_NULL, or destroys its own window.
            if (r->wnd->PreTranslateMessage(&msg) || msg.message == WM_NULL || !FindRecord(current)) {
                e->accept();
                return true;
            }
            if (r->widget && r->widget->isWindow())
                break;
        }
        // Only key-down gets dialog handling; key-ups that no window took are left to Qt.
        if (msg.message != WM_KEYDOWN)
            return false;
        CWnd* dialog = EnclosingDialog(hwnd);
        if (!dialog)
            return false;
        // Enter and Escape always send IDOK and IDCANCEL to the nearest dialog with lParam 0,
        // whichever control has the focus.
        if (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) {
            int id = msg.wParam == VK_RETURN ? IDOK : IDCANCEL;
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
            e->accept();
            return true;
        }
        // Tab is handled only inside a dialog; without one it falls through to Qt.
        if (msg.wParam == VK_TAB) {
            MoveFocus(hwnd, (e->modifiers() & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab);
            e->accept();
            return true;
        }
        if (msg.wParam == VK_F1) {
            WindowRecord* r = FindRecord(hwnd);
            // The help request carries the focused window's control id and handle; DefWindowProc
            // passes it up to the parents until one answers.
            HELPINFO info{sizeof(HELPINFO), 1, r ? r->id : 0, hwnd};
            CWnd::FromHandle(hwnd)->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            e->accept();
            return true;
        }
        return false;
    }
};

void InstallFilter()
{
    // The filter is installed once. It is parented to the application so that Qt deletes it along
    // with the application.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new KeyAndFocusFilter(QCoreApplication::instance()));
}

}  // namespace

// A window that is never activated (WS_EX_NOACTIVATE) is kept out of the window manager's hands: a
// window manager gives the focus to windows it manages on its own, to the last one that had it when
// another goes, say, and an invisible helper window would then take the keys of the window the user sees.
void ApplyNoActivate(QWidget* window, bool on)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating, on);
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, on);
    // On X11 the bypass hint leaves the window unmanaged, so the window manager cannot hand it the
    // focus.
    window->setWindowFlag(Qt::X11BypassWindowManagerHint, on);
}

bool NeverActivated(const QWidget* window)
{
    WindowRecord* r = FindRecord(HandleOfWidget(window));
    return r && (r->exStyle & WS_EX_NOACTIVATE);
}

// A null handle returns null without taking the lock.
WindowRecord* FindRecord(HWND wnd)
{
    if (!wnd)
        return nullptr;
    // The lock is held only for the lookup; the record is used afterwards without it.
    std::lock_guard<std::mutex> hold(g_tableLock);
    auto it = Table().find(wnd);
    return it == Table().end() ? nullptr : it->second.get();
}

// Returns a snapshot, so callers can destroy windows while they iterate without holding the table
// lock.
std::vector<HWND> AllWindows()
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    std::vector<HWND> handles;
    for (auto& entry : Table())
        handles.push_back(entry.first);
    return handles;
}

bool IsUiThread()
{
    // False before the application exists, so every call then counts as coming from another
    // thread.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// WS_SYSMENU is what gives a window a close box in TopLevelFlags, and an input-disabled window
// refuses closing as it refuses other input.
bool TakesClose(const WindowRecord& record) { return (record.style & WS_SYSMENU) && !record.inputDisabled; }

void HoldInputUntilEnabled(HWND window)
{
    // Has an effect only on a window that is already input-disabled; holding lasts until
    // EnableWindow(TRUE) replays the input.
    if (WindowRecord* r = FindRecord(window); r && r->inputDisabled)
        r->holdInput = true;
}

void PostToUi(std::function<void()> fn)
{
    // Always queued, even on the UI thread, so the function runs after the current event handler
    // returns.
    QMetaObject::invokeMethod(Dispatcher(), std::move(fn), Qt::QueuedConnection);
}

void RunOnUiBlocking(const std::function<void()>& fn)
{
    // On the UI thread the function is called directly, since a blocking queued call to its own
    // thread would never return; other threads wait for it to finish.
    if (IsUiThread())
        fn();
    else
        QMetaObject::invokeMethod(Dispatcher(), fn, Qt::BlockingQueuedConnection);
}

void RunOnUi(std::function<void()> fn)
{
    // Runs at once on the UI thread; from other threads it is queued and the caller does not wait.
    if (IsUiThread())
        fn();
    else
        PostToUi(std::move(fn));
}

HWND HandleOfWidget(const QWidget* widget)
{
    // Walks up from the widget to the first one carrying the "hwnd" property, so a Qt child inside
    // a control resolves to that control's handle.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property("hwnd");
        if (v.isValid())
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
        // A window of its own (message box, a combo box's drop-down list) is not part of its parent's window.
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

HWND TopLevelOf(HWND wnd)
{
    WindowRecord* r = FindRecord(wnd);
    // Climbs only while the window is WS_CHILD with a registered parent, so an owned popup counts
    // as its own top level.
    while (r && (r->style & WS_CHILD) && FindRecord(r->parent))
        r = FindRecord(r->parent);
    return r ? r->hwnd : nullptr;
}

std::vector<QWidget*> TabStops(HWND dialog)
{
    std::vector<QWidget*> stops;
    // Stops are found among the dialog's direct children in table order, which is creation order;
    // hidden or disabled children are skipped.
    for (HWND h : AllWindows()) {
        WindowRecord* r = FindRecord(h);
        if (!r || r->parent != dialog || !r->widget || r->widget->isHidden() || !r->widget->isEnabled())
            continue;
        // A nested dialog, such as a page, adds its own stops in place, recursively, rather than
        // being a stop itself.
        if (r->kind == WindowKind::Dialog) {
            std::vector<QWidget*> page = TabStops(h);
            stops.insert(stops.end(), page.begin(), page.end());
            continue;
        }
        // A focus proxy stands in for the control, so the focus lands on the widget that actually
        // takes it.
        QWidget* w = r->widget->focusProxy() ? r->widget->focusProxy() : r->widget.data();
        if ((r->style & WS_TABSTOP) && w->focusPolicy() != Qt::NoFocus)
            stops.push_back(w);
    }
    return stops;
}

QWidget* FirstTabStop(HWND dialog)
{
    std::vector<QWidget*> stops = TabStops(dialog);
    if (!stops.empty())
        return stops.front();
    // Without tab stops the first control that takes the focus at all.
    for (HWND h : AllWindows()) {
        WindowRecord* r = FindRecord(h);
        if (r && r->parent == dialog && r->widget && !r->widget->isHidden() && r->widget->isEnabled() &&
            r->widget->focusPolicy() != Qt::NoFocus)
            return r->widget;
    }
    return nullptr;
}

RECT FrameOf(DWORD style, DWORD exStyle)
{
    // Child windows have no frame, so their window and client rectangles are the same.
    if (style & WS_CHILD)
        return RECT{0, 0, 0, 0};
    int border = 0;
    // A sizing frame takes priority over a fixed one; a window with neither has border 0.
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXSIZEFRAME);
    else if ((style & (WS_DLGFRAME | WS_BORDER)) || (exStyle & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXFIXEDFRAME);
    // The caption counts only when both bits of WS_CAPTION are set; with, say, border 4 and
    // caption 23 the frame is {4, 27, 4, 4}.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    return RECT{border, border + caption, border, border};
}

QRect ScreenRect(bool workArea)
{
    // The size reported without a GUI application or on the offscreen platform, and when there is
    // no primary screen.
    const QRect headless(0, 0, 1024, 768);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen"))
        return headless;
    return OnUiThread([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return !screen ? headless : workArea ? screen->availableGeometry() : screen->geometry();
    });
}

std::shared_ptr<BitmapData> WindowSurface(HWND wnd)
{
    // Read under the table lock, so it cannot race the surface swap in resizeEvent; the shared_ptr
    // it returns keeps the surface alive for the caller.
    std::lock_guard<std::mutex> hold(g_tableLock);
    auto it = Table().find(wnd);
    return it == Table().end() ? nullptr : it->second->surface;
}

void RequestRepaint(HWND wnd)
{
    // Can be called from any thread; the widget is touched only on the UI thread.
    RunOnUi([wnd] {
        WindowRecord* r = FindRecord(wnd);
        if (!r || !r->widget)
            return;
        // The mask follows the pixels, not the paint: a window masked out entirely is never painted.
        if (r->layered)
            UpdateLayeredMask(wnd);
        // No update is queued while PaintWindow is running for this window, since the paintEvent
        // that called it copies the surface afterwards.
        if (!r->painting)
            r->widget->update();
    });
}

QFont WindowFont(HWND wnd)
{
    // Off the UI thread the record is not touched and the default font is returned.
    WindowRecord* r = IsUiThread() ? FindRecord(wnd) : nullptr;
    return r ? r->qfont : DefaultFont();
}

// A modal frame is a dialog's frame, also without an owner.
static Qt::WindowFlags TopLevelFlags(DWORD style, bool dialog)
{
    // CustomizeWindowHint makes Qt show only the hints added below.
    Qt::WindowFlags flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    // Without a full caption the window has no title bar and none of the buttons.
    if ((style & WS_CAPTION) != WS_CAPTION)
        return flags | Qt::FramelessWindowHint;
    flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Qt puts the program's name into an empty title; a blank one shows nothing, as an empty caption does.
QString CaptionText(const std::wstring& text)
{
    return text.empty() ? QStringLiteral(" ") : QString::fromStdWString(text);
}

void SetGeometry(WindowRecord& r, const QRect& client)
{
    // Only a sizing frame lets the user resize a top-level window.
    if (r.widget->isWindow() && !(r.style & WS_THICKFRAME))
        r.widget->setFixedSize(client.size());
    // setFixedSize is applied again on every move, so a window without a sizing frame can still be
    // resized by the program itself.
    r.widget->setGeometry(client);
}

HWND CreateWindowRecord(CWnd* wnd, const wchar_t* className, const wchar_t* text, DWORD style, const QRect& geometry,
                        HWND parent, int id, bool dialog)
{
    // The key and focus filter is installed on the first window created.
    InstallFilter();
    auto record = std::make_unique<WindowRecord>();
    // Each handle is 4 above the one before, so handles stay unique and sort in creation order.
    HWND hwnd = reinterpret_cast<HWND>(g_nextHandle.fetch_add(4));
    record->hwnd = hwnd;
    record->wnd = wnd;
    record->style = style;
    record->id = id;
    record->parent = parent;
    record->text = text ? text : L"";
    WindowRecord* parentRecord = FindRecord(parent);
    // Font and CFont are inherited from the parent; a window without a parent record gets the
    // default font and no CFont.
    record->qfont = parentRecord ? parentRecord->qfont : DefaultFont();
    record->font = parentRecord ? parentRecord->font : nullptr;
    // WS_CHILD with an unregistered parent gives a top-level window.
    bool child = (style & WS_CHILD) && parentRecord;
    // A top-level window with an owner stays above it: its owner's window is its transient parent.
    QWidget* parentWidget = parentRecord && parentRecord->widget
                                ? (child ? parentRecord->widget.data() : parentRecord->widget->window())
                                : nullptr;
    // A dialog is a Dialog whatever its class; a class name picks a control kind, and no class
    // name gives a plain window.
    record->kind = dialog ? WindowKind::Dialog : (className ? ControlKind(className, style) : WindowKind::Plain);
    WindowRecord* raw = record.get();
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        // The record is in the table before its widget exists, so widget creation and the code
        // below can already find it by handle.
        Table()[hwnd] = std::move(record);
    }
    // m_hWnd is set before the widget exists, so the CWnd is attached while its widget is being
    // built.
    wnd->m_hWnd = hwnd;
    // Native kinds get a Qt control from MakeControlWidget; all others get an OwnWidget drawn from
    // the surface.
    QWidget* widget = raw->kind == WindowKind::Native ? MakeControlWidget(*raw, className, parentWidget)
                                                      : new OwnWidget(hwnd, parentWidget);
    // The property ties the widget to its handle and is what HandleOfWidget looks for.
    widget->setProperty("hwnd", QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(hwnd))));
    widget->setFont(raw->qfont);
    if (raw->kind != WindowKind::Native) {
        // Only self-drawn kinds get a surface; native controls have none, so PaintWindow and the
        // layered mask skip them.
        raw->surface = BitmapData::Make(std::max(1, geometry.width()), std::max(1, geometry.height()), 32, false);
        // Of the self-drawn kinds only owner-drawn buttons take the focus.
        widget->setFocusPolicy(raw->kind == WindowKind::OwnerDrawButton ? Qt::StrongFocus : Qt::NoFocus);
        // Plain windows and dialogs hear the mouse move without a button too.
        widget->setMouseTracking(raw->kind == WindowKind::Plain || raw->kind == WindowKind::Dialog);
    }
    if (!child) {
        // A window with an owner, or a dialog with a modal frame, gets Qt::Dialog flags; the rest
        // get Qt::Window.
        widget->setWindowFlags(TopLevelFlags(style, parentWidget != nullptr || (dialog && (style & DS_MODALFRAME))));
        widget->setWindowTitle(CaptionText(raw->text));
    }
    raw->widget = widget;
    // A combo box's template height includes its drop-down list.
    QRect box = geometry;
    // The combo box keeps its template width but takes Qt's preferred height.
    if (qobject_cast<QComboBox*>(widget))
        box.setHeight(widget->sizeHint().height());
    SetGeometry(*raw, box);
    if (style & WS_DISABLED)
        widget->setEnabled(false);
    // Only child windows are shown here; a top-level window stays hidden until ShowWindow, even
    // with WS_VISIBLE.
    if ((style & WS_VISIBLE) && child)
        widget->show();
    if (raw->kind == WindowKind::UpDown && (style & UDS_AUTOBUDDY))
        AutoBuddy(*raw);
    return hwnd;
}

}  // namespace ui

using ui::FindRecord;
using ui::WindowRecord;

// ---- free functions -------------------------------------------------------------------------------------

BOOL IsWindow(HWND wnd)
{
    // A handle counts as a window only while it is in the table.
    std::lock_guard<std::mutex> hold(ui::g_tableLock);
    return ui::Table().count(wnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posting to an unknown handle fails at once.
    if (!IsWindow(wnd))
        return FALSE;
    // The target is resolved again when the queued call runs, so a window destroyed in the
    // meantime just drops the message.
    ui::PostToUi([=] {
        if (CWnd* target = CWnd::FromHandle(wnd))
            target->WindowProc(message, wParam, lParam);
    });
    return TRUE;
}

LRESULT SendMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Stays 0 when the window is gone by the time the call runs.
    LRESULT result = 0;
    // Handled on the UI thread; callers on other threads wait for the result.
    ui::RunOnUiBlocking([&] {
        if (CWnd* target = CWnd::FromHandle(wnd))
            result = target->WindowProc(message, wParam, lParam);
    });
    return result;
}

// ---- CWnd -----------------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // An object still attached destroys its window, so its record does not outlive it.
    if (m_hWnd)
        DestroyWindow();
}

CWnd* CWnd::FromHandle(HWND wnd)
{
    // Only registered handles map to an object; an unknown handle gives null.
    WindowRecord* r = FindRecord(wnd);
    return r ? r->wnd : nullptr;
}

QWidget* CWnd::Widget() const
{
    WindowRecord* r = FindRecord(m_hWnd);
    return r ? r->widget.data() : nullptr;
}

BOOL CWnd::Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // An object that already has a window cannot create another.
    if (m_hWnd)
        return FALSE;
    // The rectangle becomes the widget's client geometry directly, with no frame taken off, unlike
    // MoveWindow.
    QRect geometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    ui::CreateWindowRecord(this, className, text, style, geometry, parent ? parent->m_hWnd : nullptr,
                           static_cast<int>(id), false);
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    HWND hwnd = m_hWnd;
    // WM_DESTROY goes straight to WindowProc on the calling thread while the record and children
    // still exist.
    WindowProc(WM_DESTROY, 0, 0);
    // Children after their parent, as the window manager does.
    std::vector<HWND> children;
    {
        // Children are collected under the lock and destroyed after it is released, because each
        // DestroyWindow takes the same non-recursive lock again.
        std::lock_guard<std::mutex> hold(ui::g_tableLock);
        for (auto& [h, r] : ui::Table())
            if (r->parent == hwnd)
                children.push_back(h);
    }
    // Grandchildren go through the same recursion.
    for (HWND h : children)
        if (CWnd* child = FromHandle(h))
            child->DestroyWindow();
    // Timers stop before the record goes, so no WM_TIMER reaches a window without a record.
    ui::KillWindowTimers(hwnd);
    // The record is moved out before erasing, so its widget can still be hidden afterwards.
    std::unique_ptr<WindowRecord> record;
    {
        std::lock_guard<std::mutex> hold(ui::g_tableLock);
        auto it = ui::Table().find(hwnd);
        if (it != ui::Table().end()) {
            record = std::move(it->second);
            ui::Table().erase(it);
        }
    }
    m_hWnd = nullptr;
    // Child widgets are only hidden; Qt deletes them along with the top-level widget that contains
    // them.
    if (record && record->widget) {
        record->widget->hide();
        // Widgets may be inside their own event handler; let Qt delete them afterwards.
        if (record->widget->isWindow())
            record->widget->deleteLater();
    }
    // m_hWnd is already null when PostNcDestroy runs.
    PostNcDestroy();
    // An object owned by the window layer deletes itself last; nothing touches members after that.
    if (record && record->layerOwnsObject)
        delete this;
    return TRUE;
}

BOOL CWnd::SubclassWindow(HWND wnd)
{
    WindowRecord* r = FindRecord(wnd);
    // Only a window whose CWnd belongs to the layer can be taken over, and only by an object that
    // has no window yet.
    if (!r || m_hWnd || !r->layerOwnsObject)
        return FALSE;
    CWnd* old = r->wnd;
    // The old object is detached first, so its destructor does not destroy the window it is giving
    // up.
    old->m_hWnd = nullptr;
    delete old;
    // The new object gets all messages from now on and is owned by the caller, not by the layer.
    r->wnd = this;
    r->layerOwnsObject = false;
    m_hWnd = wnd;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    std::lock_guard<std::mutex> hold(ui::g_tableLock);
    // Searches only direct children, in handle order, and returns the first with a matching id.
    for (auto& [h, r] : ui::Table())
        if (r->parent == m_hWnd && r->id == id)
            return r->wnd;
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    WindowRecord* r = FindRecord(m_hWnd);
    return r ? r->id : 0;
}

CWnd* CWnd::GetParent() const
{
    WindowRecord* r = FindRecord(m_hWnd);
    return r ? FromHandle(r->parent) : nullptr;
}

DWORD CWnd::GetStyle() const
{
    return ui::OnUiThread([&]() -> DWORD {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return 0;
        // WS_VISIBLE and WS_DISABLED come from the widget's live state, not from the stored bits.
        DWORD style = r->style & ~(WS_VISIBLE | WS_DISABLED);
        if (r->widget && r->widget->isVisible())
            style |= WS_VISIBLE;
        if (!IsWindowEnabled())
            style |= WS_DISABLED;
        return style;
    });
}

DWORD CWnd::GetExStyle() const
{
    WindowRecord* r = FindRecord(m_hWnd);
    return r ? r->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add)
{
    WindowRecord* r = FindRecord(m_hWnd);
    if (!r)
        return FALSE;
    // Only the stored bits change; flags set on the Qt window at creation stay as they were, while
    // checks such as TakesClose and UndoStateTheStyleForbids read the new bits.
    r->style = (r->style & ~remove) | add;
    Invalidate();
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add)
{
    WindowRecord* r = FindRecord(m_hWnd);
    if (!r)
        return FALSE;
    r->exStyle = (r->exStyle & ~remove) | add;
    // A change to WS_EX_NOACTIVATE on a top-level window is applied to its Qt flags on the UI
    // thread, reading the bit as it stands when the call runs.
    if (r->widget && r->widget->isWindow() && ((remove | add) & WS_EX_NOACTIVATE))
        ui::RunOnUi([hwnd = m_hWnd] {
            if (WindowRecord* w = FindRecord(hwnd); w && w->widget)
                ui::ApplyNoActivate(w->widget, (w->exStyle & WS_EX_NOACTIVATE) != 0);
        });
    return TRUE;
}

BOOL CWnd::SetLayeredWindowAttributes(COLORREF key, BYTE, DWORD flags)
{
    WindowRecord* r = FindRecord(m_hWnd);
    // Requires WS_EX_LAYERED and a surface; native controls cannot be layered.
    if (!r || !(r->exStyle & WS_EX_LAYERED) || !r->surface)
        return FALSE;
    // Only colour keying is used and the alpha value is ignored; without LWA_COLORKEY the window
    // is not treated as layered.
    r->layered = (flags & LWA_COLORKEY) != 0;
    // Only the 24 colour bits are kept for comparing against pixels.
    r->colourKey = key & 0xFFFFFF;
    ui::UpdateLayeredMask(m_hWnd);
    return TRUE;
}

BOOL CWnd::ShowWindow(int command)
{
    HWND hwnd = m_hWnd;
    // The return value is the visibility before the call; off the UI thread that is always FALSE.
    BOOL wasVisible = IsWindowVisible();
    ui::RunOnUi([hwnd, command] {
        WindowRecord* r = FindRecord(hwnd);
        if (!r || !r->widget)
            return;
        // A window's own visibility, not its parent's: a control hidden while its dialog is not yet shown must
        // stay hidden when the dialog shows.
        bool show = command != SW_HIDE;
        // Every command but SW_HIDE shows the window, and nothing is sent when the window's own
        // hidden flag already matches.
        if (show == !r->widget->isHidden())
            return;
        // WM_SHOWWINDOW arrives before the visibility changes, and the record is looked up again
        // because the handler may destroy the window.
        r->wnd->SendMessage(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if ((r = FindRecord(hwnd)) != nullptr && r->widget)
            r->widget->setVisible(show);
    });
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const
{
    WindowRecord* r = ui::IsUiThread() ? FindRecord(m_hWnd) : nullptr;
    return r && r->widget && r->widget->isVisible();
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    HWND hwnd = m_hWnd;
    // The return value is the disabled state before the call.
    BOOL wasDisabled = !IsWindowEnabled();
    ui::RunOnUi([hwnd, enable] {
        WindowRecord* r = FindRecord(hwnd);
        if (!r || !r->widget)
            return;
        // A disabled top-level window looks as before (its controls are not greyed), it only takes no input.
        if (r->widget->isWindow()) {
            // A top-level window keeps only a flag, which the event filter reads to swallow its
            // input.
            r->inputDisabled = !enable;
            if (enable)
                ui::DeliverHeldInput(r);
        } else {
            r->widget->setEnabled(enable != FALSE);
        }
    });
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    // Off the UI thread, or without a widget, a window counts as disabled.
    WindowRecord* r = ui::IsUiThread() ? FindRecord(m_hWnd) : nullptr;
    if (!r || !r->widget)
        return FALSE;
    return r->widget->isWindow() ? !r->inputDisabled : r->widget->isEnabled();
}

void CWnd::SetWindowText(const wchar_t* text)
{
    HWND hwnd = m_hWnd;
    // The text is copied because the queued call may run after the caller's buffer is gone.
    std::wstring value = text ? text : L"";
    // The text is always stored in the record; the widget then shows it according to its type.
    ui::RunOnUi([hwnd, value] {
        WindowRecord* r = FindRecord(hwnd);
        if (!r || !r->widget)
            return;
        r->text = value;
        QString q = QString::fromStdWString(value);
        // Line edits, buttons and group boxes show the text themselves; any other widget is a
        // caption or is repainted so it draws the stored text.
        if (auto* edit = qobject_cast<QLineEdit*>(r->widget)) {
            edit->setText(q);
        } else if (auto* button = qobject_cast<QAbstractButton*>(r->widget)) {
            button->setText(q);
        } else if (auto* group = qobject_cast<QGroupBox*>(r->widget)) {
            group->setTitle(q);
        } else {
            if (r->widget->isWindow())
                r->widget->setWindowTitle(ui::CaptionText(value));
            r->widget->update();
        }
    });
}

void CWnd::GetWindowText(CString& text) const
{
    HWND hwnd = m_hWnd;
    std::wstring value;
    // Blocks so that the text can be returned to a caller on another thread.
    ui::RunOnUiBlocking([hwnd, &value] {
        WindowRecord* r = FindRecord(hwnd);
        if (!r || !r->widget)
            return;
        // A line edit's live text is read, because the user may have changed it since the last
        // SetWindowText.
        if (auto* edit = qobject_cast<QLineEdit*>(r->widget))
            value = edit->text().toStdWString();
        else
            value = r->text;
    });
    text = CString(value);
}

int CWnd::GetWindowTextLength() const
{
    // The length is found by fetching the whole text.
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

namespace {
// Top-level windows are placed by their window rectangle (frame included), controls by their own.
QRect ClientFromWindow(const WindowRecord& r, int x, int y, int width, int height)
{
    // A window 300x200 with frame {4, 27, 4, 4} gets a client area at x+4, y+27 of 292x169; a size
    // smaller than the frame gives 0.
    RECT f = ui::FrameOf(r.style, r.exStyle);
    return QRect(x + f.left, y + f.top, std::max(0, width - f.left - f.right), std::max(0, height - f.top - f.bottom));
}
}  // namespace

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL)
{
    HWND hwnd = m_hWnd;
    // Off the UI thread the move is queued and the caller does not wait; the repaint argument is
    // ignored.
    ui::RunOnUi([=] {
        WindowRecord* r = FindRecord(hwnd);
        if (r && r->widget)
            ui::SetGeometry(*r, ClientFromWindow(*r, x, y, width, height));
    });
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint)
{
    // The rectangle is converted to position and size.
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags)
{
    // The insert-after window is ignored, along with every flag except SWP_NOMOVE and SWP_NOSIZE.
    return ui::OnUiThread([&]() -> BOOL {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r || !r->widget)
            return FALSE;
        // The current place in the coordinates the call uses: the parent's client area for a child window.
        CRect window;
        GetWindowRect(&window);
        // A child's rectangle is converted to its parent's client coordinates, since that is where
        // x and y are given.
        if (CWnd* parent = (r->style & WS_CHILD) ? GetParent() : nullptr)
            parent->ScreenToClient(&window);
        // SWP_NOMOVE keeps the current position and SWP_NOSIZE the current size.
        if (!(flags & SWP_NOMOVE))
            window = CRect(x, y, x + window.Width(), y + window.Height());
        if (!(flags & SWP_NOSIZE))
            window.right = window.left + cx, window.bottom = window.top + cy;
        ui::SetGeometry(*r, ClientFromWindow(*r, window.left, window.top, window.Width(), window.Height()));
        return TRUE;
    });
}

void CWnd::GetClientRect(RECT* rect) const
{
    *rect = ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        // The client rectangle always starts at 0,0.
        return r && r->widget ? RECT{0, 0, r->widget->width(), r->widget->height()} : RECT{0, 0, 0, 0};
    });
}

void CWnd::GetWindowRect(RECT* rect) const
{
    *rect = ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r || !r->widget)
            return RECT{0, 0, 0, 0};
        // Screen coordinates: the client area plus the frame the styles give it, so that window and client
        // rectangles differ by the system metrics as the programs' layouts expect.
        QRect g(r->widget->mapToGlobal(QPoint(0, 0)), r->widget->size());
        RECT f = ui::FrameOf(r->style, r->exStyle);
        return RECT{g.left() - f.left, g.top() - f.top, g.left() + g.width() + f.right,
                    g.top() + g.height() + f.bottom};
    });
}

void CWnd::ScreenToClient(RECT* rect) const
{
    // Both corners are converted one after the other, through the point overloads.
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    for (POINT& p : corners)
        ScreenToClient(&p);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void CWnd::ClientToScreen(RECT* rect) const
{
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    for (POINT& p : corners)
        ClientToScreen(&p);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void CWnd::ScreenToClient(POINT* point) const
{
    ui::OnUiThread([&] {
        if (QWidget* w = Widget()) {
            QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
            *point = POINT{p.x(), p.y()};
        }
    });
}

void CWnd::ClientToScreen(POINT* point) const
{
    ui::OnUiThread([&] {
        if (QWidget* w = Widget()) {
            QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
            *point = POINT{p.x(), p.y()};
        }
    });
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r || !r->widget)
            return;
        // The window is centred over the given owner, else over its parent, else over the screen's
        // work area.
        CWnd* owner = alternateOwner ? alternateOwner : GetParent();
        QWidget* ownerWidget = owner ? owner->Widget() : nullptr;
        const QRect screen = ui::ScreenRect(true);
        // The owner's client area in screen coordinates is used.
        const QRect area = ownerWidget ? QRect(ownerWidget->mapToGlobal(QPoint(0, 0)), ownerWidget->size()) : screen;
        CRect window;
        GetWindowRect(&window);
        // Kept on the screen; one larger than the screen shows its top left corner (and its caption).
        const int x = std::max(screen.left(), std::min(area.left() + (area.width() - window.Width()) / 2,
                                                       screen.left() + screen.width() - window.Width()));
        // As for x: on a 1024-wide screen, a 600-wide window over a 400-wide owner at x=100 gives
        // min(100 - 100, 424) = 0, and a 1200-wide window gives max(0, -176) = 0.
        const int y = std::max(screen.top(), std::min(area.top() + (area.height() - window.Height()) / 2,
                                                      screen.top() + screen.height() - window.Height()));
        ui::SetGeometry(*r, ClientFromWindow(*r, x, y, window.Width(), window.Height()));
    });
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

void CWnd::InvalidateRect(const RECT* rect, BOOL erase)
{
    HWND hwnd = m_hWnd;
    // A null rectangle gives an empty QRect, which below means the whole widget.
    const QRect area =
        rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : QRect();
    ui::RunOnUi([hwnd, erase, area] {
        WindowRecord* r = FindRecord(hwnd);
        if (!r || !r->widget)
            return;
        // The erase flag is read by the next PaintWindow, which then sends WM_ERASEBKGND.
        if (erase)
            r->needErase = true;
        // Qt merges these requests and paints later, in paintEvent.
        if (area.isNull())
            r->widget->update();
        else
            r->widget->update(area);
    });
}

void CWnd::UpdateWindow()
{
    ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        // repaint is synchronous, so PaintWindow and the copy to the screen finish before the call
        // returns.
        if (r && r->widget)
            r->widget->repaint();
    });
}

CWnd* CWnd::SetFocus()
{
    return ui::OnUiThread([&] {
        // The return value is the window that had the focus before the call.
        CWnd* old = GetFocus();
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r || !r->widget)
            return old;
        // A dialog (a child page too) hands the focus on to its first control, as the dialog manager does.
        QWidget* target = r->kind == ui::WindowKind::Dialog ? ui::FirstTabStop(m_hWnd) : nullptr;
        (target ? target : r->widget.data())->setFocus(Qt::OtherFocusReason);
        // A dialog without a focusable control takes the focus itself.
        return old;
    });
}

CWnd* CWnd::GetFocus()
{
    // Returns the window that owns the focused Qt widget, or null when the focus is outside every
    // window.
    return ui::OnUiThread([] { return FromHandle(ui::HandleOfWidget(QApplication::focusWidget())); });
}

CWnd* CWnd::SetCapture()
{
    return ui::OnUiThread([&] {
        // Only one window holds the capture: the previous holder is released first and gets
        // WM_CAPTURECHANGED.
        CWnd* old = GetCapture();
        if (old == this)
            return old;
        if (old)
            old->ReleaseCapture();
        WindowRecord* r = FindRecord(m_hWnd);
        if (r && r->widget) {
            // The capture flag in the record is what GetCapture searches for.
            r->capture = true;
            r->widget->grabMouse();
        }
        return old;
    });
}

BOOL CWnd::ReleaseCapture()
{
    return ui::OnUiThread([&]() -> BOOL {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r || !r->capture)
            return FALSE;
        // WM_CAPTURECHANGED goes to the releasing window itself with lParam 0, so OnCaptureChanged
        // gets a null window.
        r->capture = false;
        if (r->widget)
            r->widget->releaseMouse();
        SendMessage(WM_CAPTURECHANGED, 0, 0);
        return TRUE;
    });
}

CWnd* CWnd::GetCapture()
{
    return ui::OnUiThread([]() -> CWnd* {
        for (HWND h : ui::AllWindows())
            if (WindowRecord* r = FindRecord(h); r && r->capture)
                return r->wnd;
        return nullptr;
    });
}

BOOL ReleaseCapture()
{
    // Releases whichever window holds the capture; FALSE when none does.
    CWnd* holder = CWnd::GetCapture();
    return holder ? holder->ReleaseCapture() : FALSE;
}

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        if (!r)
            return HICON{};
        // The previous icon of the same size is returned.
        HICON old = std::exchange(big ? r->bigIcon : r->smallIcon, icon);
        // A small icon shows on the window only while there is no big icon.
        if (r->widget && r->widget->isWindow() && (big || !r->bigIcon))
            r->widget->setWindowIcon(ui::IconPixmap(icon));
        return old;
    });
}

HICON CWnd::GetIcon(BOOL big) const
{
    return ui::OnUiThread([&] {
        WindowRecord* r = FindRecord(m_hWnd);
        return r ? (big ? r->bigIcon : r->smallIcon) : HICON{};
    });
}

BOOL CWnd::IsIconic() const
{
    return ui::OnUiThread([&]() -> BOOL {
        QWidget* w = Widget();
        return w && w->isWindow() && w->isMinimized();
    });
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    // The font goes through WM_SETFONT, so overriding handlers see it before DefWindowProc stores
    // it.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
}

CFont* CWnd::GetFont() const
{
    // WM_GETFONT returns the stored font handle, which is then converted back to a CFont.
    return CFont::FromHandle(reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT, 0, 0)));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*)
{
    if (!m_hWnd)
        return 0;
    HWND hwnd = m_hWnd;
    // The id is returned at once; from another thread the timer may start later.
    ui::RunOnUi([=] { ui::SetWindowTimer(hwnd, id, elapseMs); });
    return id;
}

// Fails when the window has no handle.
BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd && ui::KillWindowTimer(m_hWnd, id); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type)
{
    return ui::ShowMessageBox(this, text, caption, type);
}

// FALSE lets the key go on to the parent windows and then to the dialog keys.
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    // The null handler ends the entry list.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    // A null base ends the chain, so this map is the root for every derived map.
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

bool CWnd::DispatchMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Command and notify entries must match both the notification code and the id.
    bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
    // Reflected entries match only the code; the id is not checked.
    bool reflected = message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY;
    // The derived class's map is searched first, then each base in turn; the first matching entry
    // wins.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->handler; ++e) {
            if (e->message != message)
                continue;
            // A non-zero lastId makes the entry cover an id range: id 100 to 105 matches 103.
            bool idMatches = e->lastId ? (id >= e->id && id <= e->lastId) : id == e->id;
            // For any other message only the message number has to match.
            if ((keyed && (e->code != code || !idMatches)) || (reflected && e->code != code))
                continue;
            *result = e->handler(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Commands and notifications go first to the child that sent them, then through the map;
    // unhandled ones go to DefWindowProc.
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, &result) ? result : DefWindowProc(message, wParam, lParam);
    // A map entry replaces the virtual handler below for the same message.
    if (DispatchMap(message, 0, 0, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_HELP:
        return OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam));
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                    FromHandle(reinterpret_cast<HWND>(lParam)),
                                                    message == WM_CTLCOLORDLG ? CTLCOLOR_DLG : CTLCOLOR_STATIC));
    case WM_DRAWITEM:
        OnDrawItem(static_cast<int>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_MEASUREITEM:
        OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
        // Coordinates are read back as signed 16-bit values, so negative positions from a captured
        // mouse survive.
        CPoint at(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                  static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
        auto flags = static_cast<UINT>(wParam);
        if (message == WM_LBUTTONDOWN)
            OnLButtonDown(flags, at);
        if (message == WM_LBUTTONUP)
            OnLButtonUp(flags, at);
        if (message == WM_LBUTTONDBLCLK)
            OnLButtonDblClk(flags, at);
        if (message == WM_MOUSEMOVE)
            OnMouseMove(flags, at);
        return 0;
    }
    case WM_CAPTURECHANGED:
        OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam)));
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        auto* bar = reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lParam)));
        if (message == WM_HSCROLL)
            OnHScroll(LOWORD(wParam), HIWORD(wParam), bar);
        else
            OnVScroll(LOWORD(wParam), HIWORD(wParam), bar);
        return 0;
    }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),
               HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* r = FindRecord(m_hWnd);
    if (!r)
        return 0;
    switch (message) {
    case WM_SETFONT: {
        // A null handle selects the default font and clears the stored CFont.
        r->font = CFont::FromHandle(reinterpret_cast<HFONT>(wParam));
        r->qfont = r->font ? r->font->ToQFont() : ui::DefaultFont();
        if (r->widget)
            r->widget->setFont(r->qfont);
        // lParam is the redraw flag from SetFont.
        if (lParam)
            Invalidate();
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font ? r->font->GetSafeHandle() : nullptr);
    case WM_HELP:
        // Help travels up to the first window that answers it.
        if (CWnd* parent = (r->style & WS_CHILD) ? GetParent() : nullptr)
            return parent->SendMessage(WM_HELP, wParam, lParam);
        // A top-level window answers the help request itself, which ends the bubbling.
        return TRUE;
    default:
        return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The control that sent the command gets the first chance to handle it, through its reflected
    // entries.
    if (CWnd* child = FromHandle(reinterpret_cast<HWND>(lParam)))
        if (child->OnChildNotify(WM_COMMAND, wParam, lParam, &result))
            return TRUE;
    // The notification code comes from the high word and the control id from the low word.
    return DispatchMap(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), wParam, lParam, &result);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A notification without a header is never handled.
    if (!header)
        return FALSE;
    if (CWnd* child = FromHandle(header->hwndFrom))
        if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
            return TRUE;
    return DispatchMap(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_DRAWITEM:
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_MEASUREITEM:
        MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // Reflected messages are matched by code only, with id 0.
        return DispatchMap(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, wParam, lParam, result);
    case WM_NOTIFY:
        return DispatchMap(WM_REFLECT_BASE + WM_NOTIFY, reinterpret_cast<NMHDR*>(lParam)->code, 0, wParam, lParam,
                           result);
    default:
        return FALSE;
    }
}

void CWnd::OnShowWindow(BOOL, UINT) {}
void CWnd::OnTimer(UINT_PTR) {}

void CWnd::OnPaint() { CPaintDC dc(this); }

BOOL CWnd::OnEraseBkgnd(CDC* dc)
{
    // Without a DC nothing is erased and FALSE is returned.
    if (!dc)
        return FALSE;
    // The window asks itself for a dialog brush, so an OnCtlColor override decides the background
    // colour.
    auto* brush = reinterpret_cast<CBrush*>(
        SendMessage(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc->GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
    CRect client;
    GetClientRect(&client);
    // The DC's background colour is kept as it was before the fill.
    COLORREF keep = dc->GetBkColor();
    dc->FillSolidRect(client, brush ? brush->colour : GetSysColor(COLOR_BTNFACE));
    dc->SetBkColor(keep);
    return TRUE;
}

// By default a close request destroys the window.
void CWnd::OnClose() { DestroyWindow(); }

BOOL CWnd::OnHelpInfo(HELPINFO* info)
{
    return static_cast<BOOL>(DefWindowProc(WM_HELP, 0, reinterpret_cast<LPARAM>(info)));
}

CBrush* CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return nullptr; }

void CWnd::OnDrawItem(int, DRAWITEMSTRUCT* item)
{
    LRESULT result = 0;
    // The draw request is forwarded to the control named in the structure, which draws itself
    // through DrawItem.
    if (CWnd* child = item ? FromHandle(item->hwndItem) : nullptr)
        child->OnChildNotify(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(item), &result);
}

void CWnd::OnMeasureItem(int id, MEASUREITEMSTRUCT* item)
{
    LRESULT result = 0;
    // The measure request is matched by control id through GetDlgItem, since the structure carries
    // no window handle.
    if (CWnd* child = GetDlgItem(id))
        child->OnChildNotify(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(item), &result);
}
