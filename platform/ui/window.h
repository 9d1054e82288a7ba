// CWnd and the message machinery: handles, message maps, posted and sent messages, timers.
#pragma once

#include "afx_types.h"
#include "gdi.h"

class QWidget;
class CWnd;
class CScrollBar;

// ---- message maps ---------------------------------------------------------------------------------------
// Standard window messages reach the virtual On... handlers of CWnd; private messages, commands and
// notifications go through the class's message map, searched from the most derived class up.

using AFX_PMSG = LRESULT (*)(CWnd* wnd, WPARAM wParam, LPARAM lParam);
struct AFX_MSGMAP_ENTRY {
    UINT message;  // WM_COMMAND / WM_NOTIFY for commands and notifications, WM_REFLECT_BASE + them reflected
    UINT code;     // notification code
    UINT id;       // control id (0 for reflected entries); the first of a range
    AFX_PMSG handler;
    UINT lastId = 0;  // the last id of a range (ON_CONTROL_RANGE); 0 for a single id
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        using ThisClass [[maybe_unused]] = theClass;                                                                   \
        using TheBaseClass = baseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, nullptr                                                                                               \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                                         \
    return &map;                                                                                                       \
    }

// LRESULT Handler(WPARAM, LPARAM)
#define ON_MESSAGE(msg, memberFn)                                                                                      \
    {msg, 0, 0,                                                                                                        \
     [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { return (static_cast<ThisClass*>(w)->*(memberFn))(wp, lp); }},
// void Handler()
#define ON_CONTROL(code, id, memberFn)                                                                                 \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), [](CWnd* w, WPARAM, LPARAM) -> LRESULT {              \
         (static_cast<ThisClass*>(w)->*(memberFn))();                                                                  \
         return 0;                                                                                                     \
     }},
// void Handler(UINT id) for every control id from first to last.
#define ON_CONTROL_RANGE(code, first, last, memberFn)                                                                  \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(first),                                                    \
     [](CWnd* w, WPARAM wp, LPARAM) -> LRESULT {                                                                       \
         (static_cast<ThisClass*>(w)->*(memberFn))(LOWORD(wp));                                                        \
         return 0;                                                                                                     \
     },                                                                                                                \
     static_cast<UINT>(last)},
#define ON_COMMAND_RANGE(first, last, memberFn) ON_CONTROL_RANGE(BN_CLICKED, first, last, memberFn)
#define ON_BN_CLICKED(id, memberFn) ON_CONTROL(BN_CLICKED, id, memberFn)
#define ON_COMMAND(id, memberFn) ON_CONTROL(0, id, memberFn)
#define ON_EN_CHANGE(id, memberFn) ON_CONTROL(EN_CHANGE, id, memberFn)
#define ON_CBN_SELCHANGE(id, memberFn) ON_CONTROL(CBN_SELCHANGE, id, memberFn)
// void Handler(); the parent is not told.
#define ON_CONTROL_REFLECT(code, memberFn)                                                                             \
    {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                \
         (static_cast<ThisClass*>(w)->*(memberFn))();                                                                  \
         return 0;                                                                                                     \
     }},
// void Handler(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, memberFn)                                                                                  \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), [](CWnd* w, WPARAM, LPARAM lp) -> LRESULT {            \
         LRESULT result = 0;                                                                                           \
         (static_cast<ThisClass*>(w)->*(memberFn))(reinterpret_cast<NMHDR*>(lp), &result);                             \
         return result;                                                                                                \
     }},
#define ON_NOTIFY_REFLECT(code, memberFn)                                                                              \
    {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, [](CWnd* w, WPARAM, LPARAM lp) -> LRESULT {              \
         LRESULT result = 0;                                                                                           \
         (static_cast<ThisClass*>(w)->*(memberFn))(reinterpret_cast<NMHDR*>(lp), &result);                             \
         return result;                                                                                                \
     }},

class CObject {
public:
    virtual ~CObject() = default;
};
class CCmdTarget : public CObject {};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The window object of a live handle; null for a dead or unknown one. UI thread.
    static CWnd* FromHandle(HWND wnd);

    // A plain child window drawn by its own OnPaint; className null.
    BOOL Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    BOOL SubclassWindow(HWND wnd);

    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add);
    BOOL ModifyStyleEx(DWORD remove, DWORD add);
    // Colour-key mode only: pixels of the key colour become holes in the widget's mask.
    BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags);

    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const wchar_t* text);
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetClientRect(RECT* rect) const;
    // Screen coordinates, frame included (top-level windows have a frame of the system metrics).
    void GetWindowRect(RECT* rect) const;
    void ScreenToClient(RECT* rect) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(POINT* point) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);
    void Invalidate(BOOL erase = TRUE);
    // Repaints only the given client rectangle (all of the client area for none).
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();
    // On a dialog (a child page too) the focus goes on to its first tab-stop control.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    // Mouse messages go to this window, wherever the mouse is, until ReleaseCapture (WM_CAPTURECHANGED).
    CWnd* SetCapture();
    BOOL ReleaseCapture();
    static CWnd* GetCapture();
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    BOOL IsIconic() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // From any thread: a different thread blocks until the UI thread has handled the message.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // From any thread; FALSE (message dropped) when the window is gone.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Reflected messages (commands, notifications, owner draw) reach the control first.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void DrawItem(DRAWITEMSTRUCT*) {}
    virtual void MeasureItem(MEASUREITEMSTRUCT*) {}

    // The Qt widget behind the window (layer and test driver only).
    QWidget* Widget() const;

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual void OnDestroy() {}
    virtual void OnClose();
    virtual BOOL OnHelpInfo(HELPINFO* info);
    // A brush for the background of the window or control, or null for the default.
    virtual CBrush* OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    virtual void OnMeasureItem(int id, MEASUREITEMSTRUCT* item);
    virtual void OnSetFocus(CWnd*) {}
    virtual void OnKillFocus(CWnd*) {}
    virtual void OnSize(UINT, int, int) {}
    // Mouse positions in client pixels; flags MK_LBUTTON, MK_SHIFT, MK_CONTROL.
    virtual void OnLButtonDown(UINT, CPoint) {}
    virtual void OnLButtonUp(UINT, CPoint) {}
    virtual void OnLButtonDblClk(UINT, CPoint) {}
    virtual void OnMouseMove(UINT, CPoint) {}
    virtual void OnCaptureChanged(CWnd*) {}
    // Scroll bars: SB_ codes; pos is the thumb position for SB_THUMBTRACK and SB_THUMBPOSITION.
    virtual void OnHScroll(UINT, UINT, CScrollBar*) {}
    virtual void OnVScroll(UINT, UINT, CScrollBar*) {}
    virtual HCURSOR OnQueryDragIcon() { return nullptr; }
    virtual void PostNcDestroy() {}

    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();

private:
    bool DispatchMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// Posts to a handle from any thread; FALSE when the window is gone.
BOOL PostMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND wnd);
// Ends the mouse capture of whichever window holds it.
BOOL ReleaseCapture();
