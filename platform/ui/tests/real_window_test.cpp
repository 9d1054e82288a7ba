// Real windows under an X server with a window manager: keys and clicks go through the X server, so the
// window manager, the input focus and the stacking order take part as they do for a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>

#include "child_process.h"
#include "test_dialogs.h"
#include "ui_driver.h"
#include "x_session.h"

using testdlg::RecordingDialog;

namespace {

constexpr UINT kStyledDialog = 9010;  // registered with each case's style
constexpr UINT kWideDialog = 9011;

void RegisterStyled(UINT id, DWORD style, int cx = 120, int cy = 40)
{
    ui::DialogTemplate t;
    t.id = id;
    t.style = style;
    t.cx = cx;
    t.cy = cy;
    t.caption = L"styled";
    ui::RegisterDialogTemplate(t);
}

// The window states the window manager gives a window, seen before the layer can answer them.
class StateProbe : public QObject {
public:
    explicit StateProbe(CWnd* wnd) : widget_(wnd->Widget()) { widget_->installEventFilter(this); }
    Qt::WindowStates seen;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange)
            seen |= widget_->windowState();
        return false;
    }

private:
    QWidget* widget_;
};

// Waits until what the UI thread had queued so far has run.
bool DrainQueued()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    return xtest::WaitUntil([&] { return ran; });
}

// The X server's own screen, as xwininfo tells it.
QSize RootSize()
{
    const QString info = xtest::Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    auto value = [&](const char* name) {
        const qsizetype at = info.indexOf(QLatin1String(name));
        return at < 0 ? 0 : info.mid(at + qsizetype(std::strlen(name))).section(QLatin1Char('\n'), 0, 0).toInt();
    };
    return QSize(value("Width:"), value("Height:"));
}

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testdlg::RegisterTemplates(); }
};

// Runs script inside dlg's modal loop once its window is active, then ends the dialog (also when the
// window never became active, so a failure ends the test instead of leaving it in the modal loop).
void RunModal(RecordingDialog& dlg, const std::function<void()>& script)
{
    uitest::WhileModal([&] {
        if (xtest::Activate(&dlg))
            script();
        else
            ADD_FAILURE() << "the dialog never became the active window";
        dlg.EndDialog(0);
    });
    dlg.DoModal();
}

TEST_F(RealWindowTest, EnterAndEscapeInAMessageBoxCloseOnlyTheBox)
{
    struct Case {
        const char* key;
        int answer;
    };
    for (Case c : {Case{"Return", IDOK}, Case{"Escape", IDCANCEL}}) {
        RecordingDialog dlg;
        int answer = 0;
        RunModal(dlg, [&] {
            uitest::WhileModal([&] {
                QMessageBox* box = nullptr;
                ASSERT_TRUE(xtest::WaitUntil(
                    [&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; }));
                ASSERT_TRUE(xtest::Activate(box));
                if (c.answer == IDOK)
                    xtest::ScreenShot("x_message_box");
                xtest::Key(QString::fromLatin1(c.key));
            });
            answer = dlg.MessageBox(L"設定を保存しますか?", nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION);
            // Lets a key that went astray arrive before the log is read.
            EXPECT_TRUE(xtest::Settle()) << c.key;
        });
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_TRUE(dlg.log.empty()) << c.key << " reached the dialog behind the box";
    }
}

TEST_F(RealWindowTest, ASecondDoModalOnARunningDialogChangesNothing)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        HWND running = dlg.GetSafeHwnd();
        EXPECT_EQ(dlg.DoModal(), -1);
        EXPECT_EQ(dlg.GetSafeHwnd(), running);
        EXPECT_TRUE(dlg.IsWindowVisible());
    });
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST_F(RealWindowTest, TheModalDialogStaysAboveItsOwnerWhichTakesNoInput)
{
    RecordingDialog owner, modal(testdlg::kSmallDialog);
    modal.m_pParentWnd = &owner;
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            EXPECT_FALSE(owner.IsWindowEnabled());
            ASSERT_TRUE(xtest::WaitUntil([&] { return xtest::IsAbove(&modal, &owner); }));
            // A click on the owner beside the modal dialog leaves the modal dialog above and active: the keys
            // that follow are the modal dialog's, and nothing reaches the owner.
            xtest::Click(&owner, QPoint(12, 12));
            ASSERT_TRUE(xtest::WaitUntil([&] { return modal.Widget()->isActiveWindow(); }));
            xtest::Key(QStringLiteral("Return"));
            xtest::Key(QStringLiteral("Escape"));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(xtest::IsAbove(&modal, &owner));
            xtest::ScreenShot("x_modal_above_owner");
        });
        EXPECT_TRUE(owner.IsWindowEnabled());
    });
    EXPECT_TRUE(owner.log.empty()) << owner.log.front();
    EXPECT_EQ(modal.log, (std::vector<std::string>{"ok", "cancel"}));
}

// The dialog is off the screen as soon as it has ended, and its owner looks as it always did: a click the
// user makes on the owner before the dialog's loop has left is the owner's once the loop has, not lost.
TEST_F(RealWindowTest, AClickOnTheOwnerWhileItsModalDialogEndsReachesItOnceTheLoopHasLeft)
{
    RecordingDialog owner, modal(testdlg::kSmallDialog);
    modal.m_pParentWnd = &owner;
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            modal.EndDialog(IDOK);
            EXPECT_FALSE(modal.IsWindowVisible());
            xtest::Click(&owner, QPoint(300, 250));
            ASSERT_TRUE(xtest::Settle());  // the click has come in, still inside the ending loop's turn
            EXPECT_TRUE(owner.log.empty()) << "the owner acted inside its modal dialog's loop";
        });
        EXPECT_TRUE(xtest::WaitUntil([&] { return owner.log.size() >= 2; }));
    });
    EXPECT_EQ(owner.log, (std::vector<std::string>{"down 300,250", "up 300,250"}));
}

// A modal dialog given no parent (a wait dialog a dialog runs for itself) belongs to the modal dialog it was
// opened from, as one given that dialog does: the owner is disabled and its close goes nowhere.
TEST_F(RealWindowTest, TheWindowManagersCloseReachesOnlyWindowsThatTakeIt)
{
    for (bool parentless : {false, true}) {
        RecordingDialog owner, modal(testdlg::kSmallDialog), probe;
        modal.m_pParentWnd = parentless ? nullptr : &owner;
        ASSERT_TRUE(probe.Create(testdlg::kDialog));
        probe.ShowWindow(SW_SHOW);
        RunModal(owner, [&] {
            RunModal(modal, [&] {
                EXPECT_FALSE(owner.IsWindowEnabled()) << parentless;
                xtest::CloseByWindowManager(&owner);  // disabled behind the modal dialog
                xtest::CloseByWindowManager(&modal);  // no system menu
                // The window manager answers requests in order: once the probe has its close, the others had
                // theirs.
                xtest::CloseByWindowManager(&probe);
                ASSERT_TRUE(xtest::WaitUntil([&] { return !probe.log.empty(); }));
            });
            EXPECT_TRUE(owner.IsWindowEnabled()) << parentless;
        });
        EXPECT_EQ(probe.log, std::vector<std::string>{"cancel"});
        EXPECT_TRUE(owner.log.empty()) << parentless;
        EXPECT_TRUE(modal.log.empty()) << parentless;
    }
}

// With no window focused, the keys of a test go to the window that takes them: the modal dialog, not its
// disabled owner (which would hand the activation on and never be the active window itself).
TEST_F(RealWindowTest, KeysFindTheModalDialogWhenNoWindowHasTheFocus)
{
    RecordingDialog owner, modal(testdlg::kSmallDialog);
    modal.m_pParentWnd = &owner;
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            // Another program's window takes the focus.
            QProcess other;
            other.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-title"), QStringLiteral("other"), QStringLiteral("another program")});
            const QString id =
                xtest::Run(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--name"), QStringLiteral("^other$")})
                    .trimmed();
            xtest::Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id});
            ASSERT_TRUE(xtest::WaitUntil([] { return QApplication::activeWindow() == nullptr; }));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(modal.Widget()->isActiveWindow());
            other.kill();
            other.waitForFinished();
        });
    });
    EXPECT_TRUE(owner.log.empty()) << owner.log.front();
}

TEST_F(RealWindowTest, StylesDecideTheCloseBoxAndWhetherTheFrameSizes)
{
    struct Case {
        UINT templateId;
        bool closable;
    };
    for (Case c : {Case{testdlg::kDialog, true}, Case{testdlg::kSmallDialog, false}}) {
        RecordingDialog dlg(c.templateId);
        ASSERT_TRUE(dlg.Create(c.templateId));
        dlg.ShowWindow(SW_SHOW);
        // The window asks for no close function (openbox draws its close box all the same; its close request
        // is then dropped by the layer, as the close test shows).
        EXPECT_EQ(xtest::OffersClose(&dlg), c.closable);
        QStringList actions = xtest::AllowedActions(&dlg);
        EXPECT_FALSE(actions.contains(QStringLiteral("RESIZE"))) << "fixed frames do not size";
        EXPECT_FALSE(actions.contains(QStringLiteral("MAXIMIZE_HORZ")));
        if (!c.closable)
            xtest::ScreenShot("x_dialog_without_system_menu");
    }
}

// A modal frame is a dialog's frame: no maximising or sizing, and no minimise function asked for (openbox
// offers its minimise to every window all the same; the layer undoes it, see below); a caption without text
// shows none (not the program's name).
TEST_F(RealWindowTest, AModalFrameAsksForNeitherMinimiseNorMaximiseAndAnEmptyCaptionStaysEmpty)
{
    RecordingDialog dlg(testdlg::kModalFrameDialog);
    ASSERT_TRUE(dlg.Create(testdlg::kModalFrameDialog));
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(xtest::OffersClose(&dlg));
    const QStringList actions = xtest::AllowedActions(&dlg);
    EXPECT_FALSE(xtest::OffersMinimise(&dlg));
    for (const char* action : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
        EXPECT_FALSE(actions.contains(QLatin1String(action))) << action;
    EXPECT_TRUE(actions.contains(QLatin1String("CLOSE")));
    EXPECT_EQ(xtest::Title(&dlg).trimmed().toStdString(), "");
    dlg.SetWindowText(L"named");
    EXPECT_TRUE(xtest::WaitUntil([&] { return xtest::Title(&dlg) == QLatin1String("named"); }));
    dlg.SetWindowText(L"");
    EXPECT_TRUE(xtest::WaitUntil([&] { return xtest::Title(&dlg).trimmed().isEmpty(); }));
    xtest::ScreenShot("x_dialog_modal_frame_without_caption");
}

TEST_F(RealWindowTest, WindowAndClientRectanglesDifferByTheFrame)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    dlg.ShowWindow(SW_SHOW);
    CRect window, client;
    dlg.GetWindowRect(&window);
    dlg.GetClientRect(&client);
    int border = GetSystemMetrics(SM_CXFIXEDFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(window.Width(), client.Width() + 2 * border);
    EXPECT_EQ(window.Height(), client.Height() + 2 * border + caption);
    POINT origin{0, 0};
    dlg.ClientToScreen(&origin);
    EXPECT_EQ(origin.x, window.left + border);
    EXPECT_EQ(origin.y, window.top + border + caption);
    CRect own = window;
    dlg.ScreenToClient(&own);
    EXPECT_EQ(own, CRect(-border, -border - caption, client.Width() + border, client.Height() + border));
    // Placing the window by its window rectangle keeps the client size.
    dlg.MoveWindow(window.left + 10, window.top + 10, window.Width(), window.Height());
    CRect moved;
    dlg.GetClientRect(&moved);
    EXPECT_EQ(moved, client);
}

TEST_F(RealWindowTest, EnterInAnOpenDropDownPicksTheItemOnly)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(testdlg::kComboId));
        for (const wchar_t* item : {L"いち", L"に", L"さん"})
            combo->AddString(item);
        combo->SetCurSel(0);
        xtest::Click(combo, QPoint(10, 5));
        ASSERT_TRUE(xtest::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        xtest::Key(QStringLiteral("Down"));
        xtest::Key(QStringLiteral("Return"));
        ASSERT_TRUE(xtest::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(xtest::Settle());
        EXPECT_NE(combo->GetCurSel(), 0);
    });
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
}

TEST_F(RealWindowTest, TabMovesThroughTheTabStopsInTemplateOrder)
{
    RecordingDialog dlg;
    std::vector<int> focused;
    RunModal(dlg, [&] {
        auto focus = [] { return CWnd::GetFocus() ? CWnd::GetFocus()->GetDlgCtrlID() : 0; };
        focused.push_back(focus());
        for (const char* key : {"Tab", "Tab", "shift+Tab"}) {
            xtest::Key(QString::fromLatin1(key));
            ASSERT_TRUE(xtest::Settle());
            focused.push_back(focus());
        }
    });
    using testdlg::kEditId;
    using testdlg::kOwnerDrawId;
    EXPECT_EQ(focused, (std::vector<int>{kOwnerDrawId, kEditId, kOwnerDrawId, kEditId}));
}

TEST_F(RealWindowTest, PlainWindowsGetTheMouseInClientPixels)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        xtest::Click(&dlg, QPoint(300, 250));
        ASSERT_TRUE(xtest::Settle());
    });
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"down 300,250", "up 300,250"}));
}

// openbox offers minimise to every window and maximise to every sizing one, whatever the window asks for;
// it takes effect only where the window's style has the box.
TEST_F(RealWindowTest, TheWindowManagersMinimiseAndMaximiseHoldOnlyWhereTheStyleHasTheBox)
{
    struct Case {
        const char* name;
        DWORD style;
        bool maximise;
        bool holds;
    };
    constexpr DWORD kCaption = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    for (Case c : {Case{"modal frame", kCaption | DS_MODALFRAME, false, false},
                   Case{"minimise box", kCaption | WS_MINIMIZEBOX, false, true},
                   Case{"sizing frame", kCaption | WS_THICKFRAME, true, false},
                   Case{"maximise box", kCaption | WS_THICKFRAME | WS_MAXIMIZEBOX, true, true}}) {
        RegisterStyled(kStyledDialog, c.style);
        RecordingDialog dlg(kStyledDialog);
        ASSERT_TRUE(dlg.Create(kStyledDialog));
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(xtest::Activate(&dlg)) << c.name;
        EXPECT_EQ(xtest::OffersMinimise(&dlg), (c.style & WS_MINIMIZEBOX) != 0) << c.name;
        CRect before;
        dlg.GetClientRect(&before);
        StateProbe probe(&dlg);
        const Qt::WindowState state = c.maximise ? Qt::WindowMaximized : Qt::WindowMinimized;
        if (c.maximise)
            xtest::MaximiseByWindowManager(&dlg);
        else
            xtest::MinimiseByWindowManager(&dlg);
        ASSERT_TRUE(xtest::WaitUntil([&] { return (probe.seen & state) != 0; }))
            << c.name << ": the window manager never did it";
        if (c.holds) {
            ASSERT_TRUE(DrainQueued());
            EXPECT_TRUE(dlg.Widget()->windowState() & state) << c.name;
            continue;
        }
        // Back as it was: shown, active again and of its size.
        EXPECT_TRUE(xtest::WaitUntil([&] { return !(dlg.Widget()->windowState() & state); })) << c.name;
        EXPECT_TRUE(xtest::Activate(&dlg)) << c.name;
        CRect after;
        EXPECT_TRUE(xtest::WaitUntil([&] {
            dlg.GetClientRect(&after);
            return after == before;
        })) << c.name;
    }
}

// openbox minimises a modal dialog together with its owner; both come back, the dialog with the keys.
TEST_F(RealWindowTest, AMinimisedModalDialogComesBackWithItsOwnerAndKeepsTheKeys)
{
    RecordingDialog owner, modal(testdlg::kModalFrameDialog);
    modal.m_pParentWnd = &owner;
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            StateProbe probe(&modal);
            // openbox drops a minimise request for a window it does not manage yet (on a loaded machine the
            // dialog may still be on its way): the request goes once the dialog is shown and active. Even
            // then one went unanswered now and then on a loaded machine, so it is asked again while none
            // has been seen for a while.
            ASSERT_TRUE(xtest::Activate(&modal));
            QElapsedTimer sinceAsked;
            ASSERT_TRUE(xtest::WaitUntil([&] {
                if (probe.seen & Qt::WindowMinimized)
                    return true;
                if (!sinceAsked.isValid() || sinceAsked.hasExpired(10000)) {
                    xtest::MinimiseByWindowManager(&modal);
                    sinceAsked.start();
                }
                return false;
            }));
            ASSERT_TRUE(xtest::WaitUntil([&] { return !owner.IsIconic() && !modal.IsIconic(); }));
            ASSERT_TRUE(xtest::Activate(&modal));
            xtest::Key(QStringLiteral("Return"));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(xtest::IsAbove(&modal, &owner));
            xtest::ScreenShot("x_modal_back_from_minimise");
        });
    });
    EXPECT_EQ(modal.log, std::vector<std::string>{"ok"});
    EXPECT_TRUE(owner.log.empty()) << owner.log.front();
}

// Text with line breaks pasted into a single-line edit (Ctrl+V, or the middle button's paste of the X
// selection) keeps its first line; what stood after the caret stays. A name pasted with its next line
// would otherwise reach the files it is stored in with a break in it.
TEST_F(RealWindowTest, APastedTextKeepsOnlyItsFirstLineInASingleLineEdit)
{
    struct Case {
        const char* how;
        const wchar_t* before;
        int caret;
        const char* pasted;
        const wchar_t* after;
        int caretAfter;
    };
    const Case cases[] = {
        {"ctrl+v", L"", 0, "Ann\nx,1", L"Ann", 3}, {"ctrl+v", L"", 0, "Ann\r\nx,1\r\n", L"Ann", 3},
        {"ctrl+v", L"", 0, "\nAnn", L"", 0},       {"ctrl+v", L"abcdef", 3, "x\ry\nz", L"abcxdef", 4},
        {"middle", L"", 0, "Ann\nx,1", L"Ann", 3},
    };
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(testdlg::kEditId));
        for (const Case& c : cases) {
            const bool middle = std::strcmp(c.how, "middle") == 0;
            QApplication::clipboard()->setText(QString::fromUtf8(c.pasted),
                                               middle ? QClipboard::Selection : QClipboard::Clipboard);
            edit->SetWindowText(c.before);
            edit->SetFocus();
            edit->SetSel(c.caret, c.caret);
            ASSERT_TRUE(xtest::Settle());
            if (middle) {
                const QPoint at = edit->Widget()->mapToGlobal(QPoint(10, 5));
                xtest::Run(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("2")});
            } else {
                xtest::Key(QString::fromLatin1(c.how));
            }
            ASSERT_TRUE(xtest::Settle());
            EXPECT_EQ(uitest::Text(edit), CString(c.after)) << c.how << " " << c.pasted;
            int start = -1, end = -1;
            edit->GetSel(start, end);
            EXPECT_EQ(end, c.caretAfter) << c.how << " " << c.pasted;
        }
        xtest::ScreenShot("x_edit_pasted_first_line");
    });
}

// A dialog wider than the layer's headless stand-in screen (1024 x 768) is centred on the real screen.
TEST_F(RealWindowTest, AWideModalDialogIsCentredWhollyOnTheScreen)
{
    RegisterStyled(kWideDialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 900, 300);
    RecordingDialog dlg(kWideDialog);
    RunModal(dlg, [&] {
        const QSize root = RootSize();
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), root.width());
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), root.height());
        CRect window;
        dlg.GetWindowRect(&window);
        ASSERT_GT(window.Width(), 1024);
        EXPECT_EQ(window.left, (root.width() - window.Width()) / 2);
        EXPECT_EQ(window.top, (root.height() - window.Height()) / 2);
        // What the window manager shows, its own frame included, lies on the screen.
        QWidget* w = dlg.Widget();
        EXPECT_TRUE(xtest::WaitUntil([&] {
            return w->frameGeometry() != w->geometry() && QRect(QPoint(0, 0), root).contains(w->frameGeometry());
        })) << w->frameGeometry().x()
            << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x" << w->frameGeometry().height();
        xtest::ScreenShot("x_wide_dialog_centred");
    });
}

}  // namespace

// A program whose file is replaced while it runs (an update installed over it) still calls its message
// boxes by its name, not by the link the system now shows for a replaced file ("Seelar (deleted)").
TEST_F(RealWindowTest, AMessageBoxAfterTheProgramFileWasReplacedHasTheProgramsName)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("Seelar")), show = folder.filePath(QStringLiteral("show"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(UI_BOX_CHILD), program));
    QProcess child;
    child.start(program, {show});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(xtest::WaitUntil([&] { return child.canReadLine(); })) << "the program did not start";
    EXPECT_EQ(child.readLine().trimmed(), "running");
    // As an installation replaces it: the running file removed, a new one put at its name.
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(UI_BOX_CHILD), program));
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.processId()));
    ASSERT_TRUE(exe.endsWith(QStringLiteral(" (deleted)"))) << exe.toStdString();
    QFile(show).open(QIODevice::WriteOnly);
    QString box;
    ASSERT_TRUE(xtest::WaitUntil([&] {
        box = xtest::Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(child.processId())})
                  .trimmed();
        return !box.isEmpty() && !box.contains(QLatin1Char('\n'));
    })) << "no message box";
    xtest::ScreenShot("x_message_box_after_replaced_file");
    EXPECT_EQ(xtest::Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), box}).trimmed().toStdString(),
              "Seelar");
    xtest::Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
    xtest::Key(QStringLiteral("Return"));
    ASSERT_TRUE(xtest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.readAllStandardOutput().trimmed().toInt(), IDOK);
}

// SIGINT and SIGTERM close a program's dialogs as their user would, innermost first: a dialog with a
// close box is closed, one without is waited for until it ends by itself, a message box the close shows
// is answered as Escape answers it, and the program then ends normally; the dialog outside the one that
// ended by itself is closed once that one's caller has gone on. A second signal ends it at once;
// SIGINT ignored when the program started (a script's background job) stays ignored. The test's own
// process runs as such a job, SIGTERM blocked besides: the program starts without either.
TEST_F(RealWindowTest, StopSignalsCloseTheDialogsAsTheirUserWould)
{
    enum Case { kInt, kTerm, kTwice, kIntIgnored };
    const char* const names[] = {"SIGINT", "SIGTERM", "SIGTERM twice", "SIGINT ignored, then SIGTERM"};
    const suite::SignalsOfABackgroundJob job;
    for (const Case c : {kInt, kTerm, kTwice, kIntIgnored}) {
        SCOPED_TRACE(names[c]);
        QTemporaryDir folder;
        const QString go = folder.filePath(QStringLiteral("go"));
        QProcess child;
        child.setChildProcessModifier(suite::DefaultSignalsInChild);
        // No session bus: libdbus keeps a buffer that the leak check would take for the child's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        child.setProcessEnvironment(environment);
        if (c == kIntIgnored)
            child.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\" \"$1\""),
                         QStringLiteral(UI_STOP_CHILD), go});
        else
            child.start(QStringLiteral(UI_STOP_CHILD), {go});
        ASSERT_TRUE(child.waitForStarted());
        const auto next = [&] {
            if (!xtest::WaitUntil([&] { return child.canReadLine(); }))
                return std::string("(nothing)");
            return child.readLine().trimmed().toStdString();
        };
        ASSERT_EQ(next(), "ready");
        const pid_t pid = pid_t(child.processId());
        if (c == kTwice) {
            kill(pid, SIGTERM);
            ASSERT_TRUE(suite::WaitSignalTaken(pid, SIGTERM));
            kill(pid, SIGTERM);
            ASSERT_TRUE(xtest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "ended at once by the second";
            continue;
        }
        if (c == kIntIgnored) {
            kill(pid, SIGINT);
            ASSERT_TRUE(suite::WaitSignalTaken(pid, SIGINT));
        }
        kill(pid, c == kInt ? SIGINT : SIGTERM);
        EXPECT_EQ(next(), "top closed");
        // The dialog below has no close box: the close waits until it ends by itself.
        QFile(go).open(QIODevice::WriteOnly);
        EXPECT_EQ(next(), "inner ended");
        EXPECT_EQ(next(), "inner returned") << "the main dialog closed before the inner one's caller went on";
        EXPECT_EQ(next(), std::to_string(IDCANCEL)) << "the main dialog's box answered as Escape answers it";
        EXPECT_EQ(next(), "main closed");
        ASSERT_TRUE(xtest::WaitUntil([&] { return child.state() == QProcess::NotRunning; }));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

namespace {

// Keeps, in order, the message its caller posts it and its close.
class CloseLog : public CDialog {
public:
    CloseLog() : CDialog(testdlg::kDialog) {}
    std::vector<std::string> log;

protected:
    void OnCancel() override
    {
        log.push_back("closed");
        EndDialog(IDCANCEL);
    }
    LRESULT OnPrivate(WPARAM, LPARAM)
    {
        log.push_back("posted");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CloseLog, CDialog)
ON_MESSAGE(testdlg::kPrivate, &CloseLog::OnPrivate)
END_MESSAGE_MAP()

}  // namespace

// A stop request's steps close the dialogs innermost first, as their user would. An inner dialog without
// a close box that ends by itself in the same turn as a step (a wait dialog's last frame and the stop
// request's timer) is waited for until its DoModal has returned: what its caller does next, a message
// posted to the dialog outside (the launcher's sign-in posting that it is signed in), comes before that
// dialog's close, whether the inner dialog belongs to that dialog (which it keeps disabled until then) or
// to another window (which leaves it enabled). A disabled window takes no close until it is enabled again.
TEST_F(RealWindowTest, AStopRequestWaitsForTheDialogWhoseEndIsUnderWay)
{
    CDialog::StopCloser closer;
    for (const bool ownedByOuter : {true, false}) {
        SCOPED_TRACE(ownedByOuter ? "owned by the dialog outside" : "owned by another window");
        CloseLog outer, owner;
        if (!ownedByOuter) {
            ASSERT_TRUE(owner.Create(testdlg::kDialog));
        }
        RecordingDialog inner(testdlg::kSmallDialog);
        inner.m_pParentWnd = ownedByOuter ? static_cast<CWnd*>(&outer) : &owner;
        const auto closed = [&] {
            closer.Step();
            return !outer.log.empty() && outer.log.back() == "closed";
        };
        uitest::WhileModal([&] {
            uitest::WhileModal([&] {
                closer.Step();  // asks the inner dialog, which has no close box
                inner.EndDialog(1);
                closer.Step();
                EXPECT_TRUE(DrainQueued());
                EXPECT_TRUE(outer.log.empty()) << "closed while the inner dialog's DoModal was returning";
            });
            if (inner.DoModal() == 1)
                outer.PostMessage(testdlg::kPrivate);
            if (!xtest::WaitUntil(closed)) {
                ADD_FAILURE() << "the dialog outside was never closed";
                outer.EndDialog(0);
            }
        });
        outer.DoModal();
        EXPECT_EQ(outer.log, (std::vector<std::string>{"posted", "closed"}));
        if (!ownedByOuter)
            owner.DestroyWindow();
    }

    // Disabled, as the owner of a modal dialog is: asked, it stays; enabled again, it is closed.
    CloseLog disabled;
    uitest::WhileModal([&] {
        disabled.EnableWindow(FALSE);
        closer.Step();
        EXPECT_TRUE(DrainQueued());
        EXPECT_TRUE(disabled.log.empty()) << "a disabled window was closed";
        disabled.EnableWindow(TRUE);
        if (!xtest::WaitUntil([&] {
                closer.Step();
                return !disabled.log.empty();
            })) {
            ADD_FAILURE() << "the window enabled again was never closed";
            disabled.EndDialog(0);
        }
    });
    disabled.DoModal();
    EXPECT_EQ(disabled.log, std::vector<std::string>{"closed"});
}
