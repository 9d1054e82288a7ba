/*
 * Shows a captionless, colour-keyed 120-pixel window that plays a bitmap animation while an
 * owner's operation runs, and tells the owner when to go and how the operation ended. Showing it
 * with a nonzero m_nMessage posts kWaitStart, which arms timer 0 at 60 ms. Each OnTimer has
 * DrawFrame copy the next cached frame into a back buffer, which OnPaint copies to the window. The
 * 25th step posts m_nMessage to m_pOwnerWnd once, and frames 5 to 24 then loop until kWaitEnd
 * arrives. A nonzero lParam switches the same timer to 93 ms finishing frames 26 to 41 and ends
 * with 1; zero ends at once with 2.
 */
#include "wait_dlg.h"

#include <map>
#include <memory>

#include "dib_section.h"
#include "resources.h"

namespace {

// Pixels of this colour are see-through, because the window is layered with LWA_COLORKEY on it.
constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr UINT kFirstFrameBitmap = 131;
constexpr int kSide = 120;
constexpr UINT kWaitStepMs = 60;
constexpr UINT kFinishStepMs = 93;
constexpr int kHandBackFrame = 25;  // reached after the 24 opening frames
// Each wrap of the waiting loop restarts here, so after the hand-back the loop shows frames 5 to
// 24.
constexpr int kLoopStartFrame = 5;
// The finishing phase ends on reaching this frame without drawing it, so 41 is the last frame
// shown.
constexpr int kLastFrame = 42;

// Frame n stretched to the dialog's size on the key colour. Each is loaded from its file and stretched
// once per program: an animation step then only copies it.
CBitmap* Frame(int n)
{
    static std::map<int, std::unique_ptr<CBitmap>> frames;
    // A failed load leaves the entry empty, so the resource is tried again on the next call.
    auto& frame = frames[n];
    if (frame)
        return frame.get();
    CBitmap file;
    if (!file.LoadBitmap(kFirstFrameBitmap + static_cast<UINT>(n)))
        return nullptr;
    CDC from, to;
    from.CreateCompatibleDC(nullptr);
    to.CreateCompatibleDC(nullptr);
    frame = std::make_unique<CBitmap>();
    frame->CreateCompatibleBitmap(&to, kSide, kSide);
    from.SelectObject(&file);
    to.SelectObject(frame.get());
    to.FillSolidRect(0, 0, kSide, kSide, kKeyColour);
    BITMAP info{};
    file.GetBitmap(&info);
    // Stretches the file's full size to 120x120 and skips its key-colour pixels, which keep the
    // fill and stay see-through.
    to.TransparentBlt(0, 0, kSide, kSide, &from, 0, 0, info.bmWidth, info.bmHeight, kKeyColour);
    return frame.get();
}

}  // namespace

void CWaitDlg::RegisterTemplates()
{
    RegisterTemplate(L"Seelar");
    RegisterTemplate(L"Tillwork");
}

void CWaitDlg::RegisterTemplate(const std::wstring& program)
{
    // Both are captionless pop-ups without controls; the recognition program's also has a system menu.
    ui::DialogTemplate t;
    bool seelar = program == L"Seelar";
    t.id = seelar ? kSeelarTemplate : kTillworkTemplate;
    t.style = seelar ? WS_POPUP | WS_SYSMENU : WS_POPUP;
    // OnInitDialog resizes the window to kSide pixels, whatever size this template gives.
    t.cx = 80;
    t.cy = 74;
    ui::RegisterDialogTemplate(program, t);
}

CWaitDlg::CWaitDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CWaitDlg::~CWaitDlg()
{
    // Only a window that still exists is destroyed, as with a dialog made by Create and never
    // closed.
    if (m_hWnd)
        DestroyWindow();
}

BEGIN_MESSAGE_MAP(CWaitDlg, CDialog)
ON_MESSAGE(CWaitDlg::kWaitStart, &CWaitDlg::OnWaitStart)
ON_MESSAGE(CWaitDlg::kWaitEnd, &CWaitDlg::OnWaitEnd)
END_MESSAGE_MAP()

BOOL CWaitDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pClientDC = new CClientDC(this);
    m_frameDC.CreateCompatibleDC(m_pClientDC);
    m_keyBrush.CreateSolidBrush(kKeyColour);
    ModifyStyleEx(0, WS_EX_LAYERED);
    SetLayeredWindowAttributes(kKeyColour, 0, LWA_COLORKEY);
    m_nWidth = m_nHeight = kSide;
    m_backDC.CreateCompatibleDC(m_pClientDC);
    CreateDibSection24(m_pClientDC, m_nWidth, m_nHeight, m_backBitmap);
    m_backDC.SelectObject(&m_backBitmap);
    // The back buffer starts as all key colour, so the window is invisible until the first frame
    // is drawn.
    m_backDC.FillSolidRect(0, 0, m_nWidth, m_nHeight, kKeyColour);
    SetWindowPos(nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

void CWaitDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Without a message to hand back, no animation starts at all.
    if (show && m_nMessage != 0)
        PostMessage(kWaitStart, 0, 0);
}

LRESULT CWaitDlg::OnWaitStart(WPARAM, LPARAM)
{
    m_nPhase = 0;
    m_nFrame = 0;
    SetTimer(0, kWaitStepMs);
    return 0;
}

LRESULT CWaitDlg::OnWaitEnd(WPARAM, LPARAM lParam)
{
    if (lParam != 0) {
        KillTimer(0);
        m_nPhase = 1;
        // A nonzero result kills the waiting timer and plays the finishing frames from 25 at 93
        // ms. Zero ends the dialog with 2 at once.
        m_nFrame = kHandBackFrame;
        SetTimer(0, kFinishStepMs);
    } else {
        EndDialog(2);
    }
    return 0;
}

void CWaitDlg::OnTimer(UINT_PTR id)
{
    // One step per timer: a slow step delays the next instead of queueing several.
    KillTimer(id);
    if (m_nPhase == 0) {
        ++m_nFrame;
        if (m_nFrame == kHandBackFrame) {
            if (m_nMessage != 0) {
                if (m_pOwnerWnd)
                    m_pOwnerWnd->PostMessage(m_nMessage, reinterpret_cast<WPARAM>(GetSafeHwnd()), m_nParam);
                // Clearing the message makes the hand-back happen once per showing, so later wraps
                // through frame 25 post nothing.
                m_nMessage = 0;
                m_nParam = 0;
            }
            m_nFrame = kLoopStartFrame;
        }
        DrawFrame(m_nFrame);
        SetTimer(0, kWaitStepMs);
    } else if (m_nPhase == 1) {
        ++m_nFrame;
        if (m_nFrame == kLastFrame) {
            // No timer is set after EndDialog, so no step follows the end.
            EndDialog(1);
            return;
        }
        DrawFrame(m_nFrame);
        SetTimer(0, kFinishStepMs);
    } else {
        CDialog::OnTimer(id);
    }
}

void CWaitDlg::DrawFrame(int frame)
{
    if (CBitmap* shown = Frame(frame)) {
        m_frameDC.SelectObject(shown);
        m_backDC.BitBlt(0, 0, m_nWidth, m_nHeight, &m_frameDC, 0, 0, SRCCOPY);
    } else {
        // A missing frame leaves the window fully transparent.
        m_backDC.FillSolidRect(0, 0, m_nWidth, m_nHeight, kKeyColour);
    }
    PostMessage(WM_PAINT, 0, 0);
}

void CWaitDlg::OnPaint()
{
    CPaintDC dc(this);
    // m_pClientDC is null before OnInitDialog and after OnDestroy; painting is skipped then.
    if (m_pClientDC)
        m_pClientDC->BitBlt(0, 0, m_nWidth, m_nHeight, &m_backDC, 0, 0, SRCCOPY);
}

CBrush* CWaitDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    if (kind == CTLCOLOR_DLG)
        return &m_keyBrush;
    return CDialog::OnCtlColor(dc, wnd, kind);
}

void CWaitDlg::OnDestroy()
{
    CDialog::OnDestroy();
    m_frameDC.DeleteDC();
    m_backBitmap.DeleteObject();
    m_backDC.DeleteDC();
    m_keyBrush.DeleteObject();
    // Clears the hand-back so a later showing without new arming starts no animation.
    m_nMessage = 0;
    m_nParam = 0;
    delete m_pClientDC;
    m_pClientDC = nullptr;
}
