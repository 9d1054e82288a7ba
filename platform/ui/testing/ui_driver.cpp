#include "ui_driver.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "ui_clock.h"
#include "window_internal.h"

namespace uitest {
namespace {

Qt::Key QtKey(UINT vk)
{
    switch (vk) {
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_F1:
        return Qt::Key_F1;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_DELETE:
        return Qt::Key_Delete;
    case VK_HOME:
        return Qt::Key_Home;
    case VK_END:
        return Qt::Key_End;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_UP:
        return Qt::Key_Up;
    case VK_DOWN:
        return Qt::Key_Down;
    default:
        return static_cast<Qt::Key>(vk);
    }
}

// Key events go to the focused widget inside a control (a combo box's line edit, say).
QWidget* KeyTarget(CWnd* control)
{
    QWidget* w = control->Widget();
    return w && w->focusProxy() ? w->focusProxy() : w;
}

}  // namespace

void WhileModal(std::function<void()> script) { ui::PostToUi(std::move(script)); }

CWnd* FindDialog(UINT templateId)
{
    CWnd* found = nullptr;
    for (HWND h : ui::AllWindows()) {
        ui::WindowRecord* r = ui::FindRecord(h);
        if (r && r->templateId == templateId && r->widget && r->widget->isVisible())
            found = r->wnd;
    }
    return found;
}

CWnd* Control(CWnd* dialog, int id) { return dialog ? dialog->GetDlgItem(id) : nullptr; }

void Click(CWnd* control)
{
    QTest::mouseClick(control->Widget(), Qt::LeftButton);
    Process();
}

void Focus(CWnd* control)
{
    QWidget* w = control->Widget();
    QWidget* window = w->window();
    if (!window->isVisible())
        window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    w->setFocus(Qt::OtherFocusReason);
    Process();
}

void Type(CWnd* control, const std::wstring& text)
{
    QTest::keyClicks(KeyTarget(control), QString::fromStdWString(text));
    Process();
}

void PressKey(CWnd* control, UINT vk)
{
    QTest::keyClick(KeyTarget(control), QtKey(vk));
    Process();
}

void Drag(QWidget* widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(widget, to);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    Process();
}

CString Text(CWnd* control)
{
    CString text;
    control->GetWindowText(text);
    return text;
}

bool Enabled(CWnd* control) { return control->IsWindowEnabled() != FALSE; }

QImage Grab(CWnd* wnd)
{
    Process();
    QWidget* w = wnd->Widget();
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!w->mask().isEmpty()) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!w->mask().contains(QPoint(x, y)))
                    image.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    return image;
}

COLORREF PixelShown(CWnd* wnd, int x, int y)
{
    QRgb p = Grab(wnd).pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

std::string ScreenshotImage(const QImage& image, const std::string& name)
{
    QDir().mkpath(QStringLiteral(UI_SCREENSHOT_DIR));
    std::string path = std::string(UI_SCREENSHOT_DIR) + "/" + name + ".png";
    image.save(QString::fromStdString(path));
    return path;
}

std::string Screenshot(CWnd* wnd, const std::string& name) { return ScreenshotImage(Grab(wnd), name); }

void AnswerMessageBoxes(int answer, std::vector<ui::MessageBoxRequest>* log)
{
    ui::SetMessageBoxHook([answer, log](const ui::MessageBoxRequest& request) {
        if (log)
            log->push_back(request);
        return answer;
    });
}

void ResetMessageBoxes() { ui::SetMessageBoxHook(nullptr); }

void Advance(int64_t ms) { ui::AdvanceClock(ms); }
void Process() { ui::ProcessPendingMessages(); }

}  // namespace uitest
