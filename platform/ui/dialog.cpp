#include "dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app.h"
#include "resources.h"
#include "window_internal.h"

namespace {

// The modal dialogs whose loops run, innermost last (UI thread only).
std::vector<CDialog*>& RunningModals()
{
    static std::vector<CDialog*> running;
    return running;
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (!dx || control.GetSafeHwnd())
        return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(CWnd* owner, bool modal)
{
    const ui::DialogTemplate* t = ui::FindDialogTemplate(m_nIDHelp);
    if (!t || m_hWnd)
        return FALSE;
    DWORD style = t->style;
    if (modal)
        style = (style & ~WS_CHILD) | WS_POPUP;
    // The modal frame is a fixed dialog frame.
    if (style & DS_MODALFRAME)
        style |= WS_DLGFRAME;
    int width = ui::DialogUnitsToPixelsX(t->cx), height = ui::DialogUnitsToPixelsY(t->cy);
    QRect geometry(ui::DialogUnitsToPixelsX(t->x), ui::DialogUnitsToPixelsY(t->y), width, height);
    HWND hwnd = ui::CreateWindowRecord(this, nullptr, t->caption, style & ~WS_VISIBLE, geometry,
                                       owner ? owner->GetSafeHwnd() : nullptr, 0, true);
    ui::WindowRecord* record = ui::FindRecord(hwnd);
    record->templateId = t->id;
    if (style & DS_MODALFRAME)
        record->exStyle |= WS_EX_DLGMODALFRAME;
    // The template's font belongs to the dialog; its controls start with it.
    if (t->fontFace) {
        auto font = std::make_shared<CFont>();
        font->CreatePointFont(t->fontPoints * 10, t->fontFace);
        record->templateFont = font;
        record->font = font.get();
        record->qfont = font->ToQFont();
        record->widget->setFont(record->qfont);
    }
    for (const ui::ControlTemplate& c : t->controls) {
        CWnd* control = ui::MakeControlObject(c.className, c.style);
        QRect box(ui::DialogUnitsToPixelsX(c.x), ui::DialogUnitsToPixelsY(c.y), ui::DialogUnitsToPixelsX(c.cx),
                  ui::DialogUnitsToPixelsY(c.cy));
        HWND child = ui::CreateWindowRecord(control, c.className, c.text, c.style | WS_CHILD, box, hwnd, c.id, false);
        ui::FindRecord(child)->layerOwnsObject = true;
    }
    bool focusFirstControl = SendMessage(WM_INITDIALOG, 0, 0) != FALSE;
    if (m_hWnd && (modal || (style & WS_VISIBLE))) {
        if (modal)
            CenterWindow(owner);
        ShowWindow(SW_SHOW);
        if (QWidget* w = modal ? Widget() : nullptr; w && !ui::NeverActivated(w)) {
            w->raise();
            w->activateWindow();
        }
        // TRUE from OnInitDialog: the dialog manager puts the focus on the first control.
        if (QWidget* first = focusFirstControl && m_hWnd ? ui::FirstTabStop(m_hWnd) : nullptr)
            first->setFocus(Qt::TabFocusReason);
    }
    return m_hWnd != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDHelp = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(parent, false);
}

INT_PTR CDialog::DoModal()
{
    // A dialog that runs already (modal, or as a modeless window) is left alone.
    if (modalLoop_ || m_hWnd)
        return -1;
    modalEnded_ = false;
    modalResult_ = -1;
    CWnd* owner = m_pParentWnd ? m_pParentWnd : DefaultOwner();
    // The main dialog runs modally as the main window itself; it has no owner then.
    if (owner == this || (owner && !owner->GetSafeHwnd()))
        owner = nullptr;
    // The owner is the top-level window around the given one (a page's dialog, say): that window is
    // disabled while the dialog runs, and the dialog stays above it.
    if (owner)
        owner = CWnd::FromHandle(ui::TopLevelOf(owner->GetSafeHwnd()));
    bool ownerWasEnabled = owner && owner->IsWindowEnabled();
    if (ownerWasEnabled)
        owner->EnableWindow(FALSE);
    modalOwner_ = ownerWasEnabled ? owner->GetSafeHwnd() : nullptr;
    QEventLoop loop;
    modalLoop_ = &loop;
    RunningModals().push_back(this);
    if (CreateFromTemplate(owner, true) && !modalEnded_)
        loop.exec();
    RunningModals().erase(std::find(RunningModals().begin(), RunningModals().end(), this));
    modalLoop_ = nullptr;
    modalOwner_ = nullptr;
    if (ownerWasEnabled && owner->GetSafeHwnd())
        owner->EnableWindow(TRUE);
    if (m_hWnd)
        DestroyWindow();
    return modalEnded_ ? modalResult_ : -1;
}

// A dialog given no parent belongs to the window the user is in: the innermost modal dialog still running,
// else the main window. A wait dialog a modal dialog opens for itself thus keeps that dialog from closing
// under a running operation, not only the main window behind it.
CWnd* CDialog::DefaultOwner() const
{
    const std::vector<CDialog*>& running = RunningModals();
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        if (*it != this && (*it)->GetSafeHwnd() && !(*it)->modalEnded_)
            return *it;
    return AfxGetMainWnd();
}

void CDialog::EndDialog(int result)
{
    modalEnded_ = true;
    modalResult_ = result;
    if (modalLoop_) {
        static_cast<QEventLoop*>(modalLoop_)->exit(0);
        if (QWidget* w = Widget())
            w->hide();
        // The owner is given back once the loop has left, at the end of the loop's present turn. A click the
        // user makes on the owner in that turn, the dialog already gone from the screen, is delivered then
        // rather than lost, and not before the code after DoModal has run. While a loop inside this one runs
        // on, which may take long, the owner's input is dropped as before.
        if (modalOwner_ && !RunningModals().empty() && RunningModals().back() == this)
            ui::HoldInputUntilEnabled(modalOwner_);
    } else if (m_hWnd) {
        // A modeless dialog ends by being destroyed.
        DestroyWindow();
    }
}

void CDialog::OnStopRequest()
{
    if (const ui::WindowRecord* record = ui::FindRecord(m_hWnd); record != nullptr && ui::TakesClose(*record))
        PostMessage(WM_CLOSE, 0, 0);
}

void CDialog::StopCloser::Step()
{
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->reject();
        return;
    }
    const std::vector<CDialog*>& running = RunningModals();
    if (running.empty())
        return;
    CDialog* innermost = running.back();
    if (!innermost->GetSafeHwnd() || innermost->modalEnded_)
        return;
    // Its close may run an operation behind a wait dialog first, or refuse while one runs.
    const auto now = std::chrono::steady_clock::now();
    if (innermost == asked_ && now - askedAt_ < std::chrono::milliseconds(500))
        return;
    asked_ = innermost;
    askedAt_ = now;
    innermost->OnStopRequest();
}

void CDialog::CloseAllOnStopRequest()
{
    static QTimer* closer = nullptr;
    if (closer != nullptr)
        return;
    closer = new QTimer(QApplication::instance());
    static StopCloser steps;
    QObject::connect(closer, &QTimer::timeout, [] { steps.Step(); });
    closer->start(20);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The dialog manager turns the close command into Cancel.
void CDialog::OnClose() { SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}
