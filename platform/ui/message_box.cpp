#include "message_box.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

#include "app.h"
#include "resources.h"
#include "window.h"
#include "window_internal.h"

namespace ui {
namespace {
std::mutex g_hookLock;
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

struct ButtonText {
    int id;
    const wchar_t* text;
};
// The buttons of each MB_ type in order, with the texts a Japanese system shows.
std::vector<ButtonText> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, L"OK"}, {IDCANCEL, L"キャンセル"}};
    case MB_YESNOCANCEL:
        return {{IDYES, L"はい"}, {IDNO, L"いいえ"}, {IDCANCEL, L"キャンセル"}};
    case MB_YESNO:
        return {{IDYES, L"はい"}, {IDNO, L"いいえ"}};
    default:
        return {{IDOK, L"OK"}};
    }
}

QMessageBox::Icon IconOf(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// F1 in a box with a help id asks its owner for help (WM_HELP with the id as the context).
class HelpKeyFilter : public QObject {
public:
    HelpKeyFilter(HWND owner, UINT helpId) : owner_(owner), helpId_(helpId) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return false;
        HELPINFO info{sizeof(HELPINFO), 1, 0, owner_};
        info.dwContextId = helpId_;
        if (CWnd* owner = CWnd::FromHandle(owner_))
            owner->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        return true;
    }

private:
    HWND owner_;
    UINT helpId_;
};

int RunBox(CWnd* owner, const MessageBoxRequest& request)
{
    QWidget* ownerWindow = owner && owner->Widget() ? owner->Widget()->window() : nullptr;
    QMessageBox box(ownerWindow);
    HelpKeyFilter help(owner ? owner->GetSafeHwnd() : nullptr, request.helpId);
    if (request.helpId && owner)
        box.installEventFilter(&help);
    box.setText(QString::fromStdWString(request.text));
    box.setWindowTitle(QString::fromStdWString(request.caption));
    box.setIcon(IconOf(request.type));
    std::vector<ButtonText> buttons = ButtonsOf(request.type);
    std::vector<std::pair<QAbstractButton*, int>> ids;
    for (const ButtonText& b : buttons) {
        QPushButton* button = box.addButton(QString::fromWCharArray(b.text), QMessageBox::AcceptRole);
        ids.emplace_back(button, b.id);
        // Escape answers Cancel; a single OK button answers it too. Yes/No boxes have no Escape answer.
        if (b.id == IDCANCEL || buttons.size() == 1)
            box.setEscapeButton(button);
    }
    size_t defaultIndex = (request.type & MB_DEFMASK) / MB_DEFBUTTON2;
    box.setDefaultButton(static_cast<QPushButton*>(ids[std::min(defaultIndex, ids.size() - 1)].first));
    box.exec();
    // The window behind gets the focus back, as the dialog manager gives it; the window manager alone may
    // leave the focus nowhere once the box is gone.
    if (ownerWindow && ownerWindow->isVisible())
        ownerWindow->activateWindow();
    for (auto& [button, id] : ids)
        if (box.clickedButton() == button)
            return id;
    return buttons.size() == 1 ? IDOK : IDCANCEL;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    Hook() = std::move(hook);
}

int ShowMessageBox(CWnd* owner, const wchar_t* text, const wchar_t* caption, UINT type, UINT helpId)
{
    MessageBoxRequest request{text ? text : L"", caption ? caption : AfxGetAppName(), type, helpId};
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = Hook();
    }
    if (hook)
        return hook(request);
    return OnUiThread([&] { return RunBox(owner, request); });
}

}  // namespace ui

int AfxMessageBox(UINT id, UINT type, UINT helpId)
{
    const wchar_t* text = ui::FindString(id);
    // The prompt's own id serves as its help id unless another is given.
    return ui::ShowMessageBox(AfxGetMainWnd(), text ? text : L"", nullptr, type,
                              helpId == static_cast<UINT>(-1) ? id : helpId);
}

int AfxMessageBox(const wchar_t* text, UINT type, UINT helpId)
{
    return ui::ShowMessageBox(AfxGetMainWnd(), text, nullptr, type, helpId == static_cast<UINT>(-1) ? 0 : helpId);
}
