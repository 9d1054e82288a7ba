// The face registration dialog against the real vision library, a camera_sim process and its vision
// unit, and the user database on disk, on the virtual clock of the window layer. Built twice: headless,
// and with REAL_WINDOWS in real windows with the mouse clicks sent through the X server.
#include "regist_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "resources.h"
#include "seelar_resources.h"
#include "camera_album.h"
#include "sim_camera.h"
#include "ui_driver.h"
#include "working_folder.h"
#ifdef REAL_WINDOWS
#include "x_session.h"
#endif

namespace {

void ClickAt(CWnd* wnd, QPoint at)
{
#ifdef REAL_WINDOWS
    xtest::Click(wnd, at);
    ASSERT_TRUE(xtest::Settle());
#else
    uitest::Drag(wnd->Widget(), at, at);
#endif
    uitest::Process();
}

// A press at one point of the window, a move and the release at another.
void DragAt(CWnd* wnd, QPoint from, QPoint to)
{
#ifdef REAL_WINDOWS
    const QPoint a = wnd->Widget()->mapToGlobal(from), b = wnd->Widget()->mapToGlobal(to);
    auto number = [](int v) { return QString::number(v); };
    xtest::Run(QStringLiteral("xdotool"), {"mousemove", "--sync", number(a.x()), number(a.y()), "mousedown", "1",
                                           "mousemove", "--sync", number(b.x()), number(b.y()), "mouseup", "1"});
    ASSERT_TRUE(xtest::Settle());
#else
    uitest::Drag(wnd->Widget(), from, to);
#endif
    uitest::Process();
}

void Shot(CWnd* wnd, const std::string& name)
{
#ifdef REAL_WINDOWS
    (void)wnd;
    xtest::ScreenShot("x_" + name);
#else
    uitest::Screenshot(wnd, name);
#endif
}

using namespace camera_test;
using namespace regist_messages;
using camera_sim::vision::RandomScene;

// Stands in the driver's list of names for the name input's close box.
const std::wstring kCloseBox = L"<close box>";
// Marks a name of the driver's list that is pasted over the preset one (Ctrl+A, Ctrl+V) instead of set.
const std::wstring kPasted = L"<pasted>";
// Marks a name of the driver's list that is typed as soon as the input shows, then Enter: nothing is
// clicked or selected first, so the keys go wherever the dialog put the focus.
const std::wstring kTyped = L"<typed>";

// What a user does to paste the clipboard over the edit's text.
void PasteOver(CWnd* edit)
{
#ifdef REAL_WINDOWS
    ASSERT_TRUE(xtest::Activate(edit->GetParent()));
    edit->SetFocus();
    xtest::Key(QStringLiteral("ctrl+a"));
    xtest::Key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(xtest::Settle());
#else
    uitest::Focus(edit);
    QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit->Widget(), Qt::Key_V, Qt::ControlModifier);
#endif
    uitest::Process();
}

// What a user does who types a name the moment the name input shows and presses Enter.
void TypeAtOnce(CWnd* input, const std::wstring& name)
{
#ifdef REAL_WINDOWS
    // Active as the window manager leaves a new window; the focus inside it is the dialog's doing.
    ASSERT_TRUE(xtest::Activate(input));
    xtest::Run(QStringLiteral("xdotool"),
               {QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QString::fromStdWString(name)});
    xtest::Key(QStringLiteral("Return"));
    // Enter hands the text over; the input may be gone right after, so no marker key is sent behind it.
    auto* dialog = static_cast<CNameInputDlg*>(input);
    ASSERT_TRUE(xtest::WaitUntil([&] { return std::wstring(dialog->m_strName) == name; }))
        << "entered: " << std::wstring(dialog->m_strName);
#else
    QWidget* focus = input->Widget()->focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, QString::fromStdWString(name));
    QTest::keyClick(focus, Qt::Key_Return);
#endif
    uitest::Process();
}

class RegistDialogTest : public SimCamera {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    void SetUp() override
    {
        SimCamera::SetUp();
        device.fastDownload = 0;
        auto scene = RandomScene(11, 0, 0, 1, 0);
        scene.faces[0].box = {960, 540, 300, 900};
        engine.addScene(scene);
        model = std::make_unique<CRegistModel>();
        uitest::AnswerMessageBoxes(IDYES, &messages);
    }
    void TearDown() override
    {
        uitest::ResetMessageBoxes();
        SimCamera::TearDown();
    }

    // Modal dialogs opened inside a request run their own loops, where the driver acts as a person
    // would: it enters the queued names in the name input and moves the clock while the wait dialog shows
    // (the worker talks to the camera meanwhile).
    void drive()
    {
        if (driving_)
            return;
        driving_ = true;
        CWnd* input = uitest::FindDialog(CNameInputDlg::kTemplate);
        if (input != nullptr && !names_.empty() && names_.front() == kCloseBox) {
            names_.erase(names_.begin());
            input->PostMessage(WM_CLOSE, 0, 0);
            uitest::Process();
        } else if (input != nullptr && !names_.empty() && names_.front().rfind(kTyped, 0) == 0) {
            const std::wstring name = names_.front().substr(kTyped.size());
            names_.erase(names_.begin());
            if (!typedShown_) {
                Shot(input, "regist_name_offered");
                typedShown_ = true;
            }
            TypeAtOnce(input, name);
        } else if (input != nullptr && !names_.empty()) {
            CWnd* edit = uitest::Control(input, CNameInputDlg::kEdit);
            if (names_.front().rfind(kPasted, 0) == 0) {
                QApplication::clipboard()->setText(QString::fromStdWString(names_.front().substr(kPasted.size())));
                PasteOver(edit);
            } else {
                edit->SetWindowText(names_.front().c_str());
            }
            if (!nameInputShown_) {
                Shot(input, "regist_name_input");
                nameInputShown_ = true;
            }
            names_.erase(names_.begin());
            uitest::Click(uitest::Control(input, CNameInputDlg::kOkButton));
        } else if (uitest::FindDialog(CWaitDlg::kSeelarTemplate) != nullptr) {
            uitest::Advance(60);
        }
        driving_ = false;
    }
    // A request of a page, with what it opens handled by the driver; returns the new messages.
    std::vector<std::wstring> operate(const std::function<void()>& request)
    {
        const size_t before = messages.size();
        request();
        uitest::Process();
        std::vector<std::wstring> texts;
        for (size_t i = before; i < messages.size(); ++i)
            texts.push_back(messages[i].text);
        return texts;
    }
    // The name input: each name is entered with OK in turn; the last must be accepted.
    std::vector<std::wstring> addUser(CRegistDlg& dialog, std::vector<std::wstring> names)
    {
        names_ = std::move(names);
        return operate([&] { uitest::Click(uitest::Control(dialog.UserPage(), CRegUserDlg::kAddButton)); });
    }
    void select(CRegistDlg& dialog, int item)
    {
        dialog.UserPage()->List().SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        uitest::Process();
    }
    std::vector<int32_t> cameraFaces(int32_t userId) { return CameraFaces(device.handle, userId); }
    static std::wstring Text(int32_t id) { return ui::FindString(UINT(id)); }

    // Runs the dialog: script once it shows, then the close box.
    void Run(const std::function<void(CRegistDlg&)>& script)
    {
        CRegistDlg dialog(&manager, model.get());
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [this] { drive(); });
        driver.start(1);
        uitest::WhileModal([&] {
#ifdef REAL_WINDOWS
            // Placed by the window manager and active before the first click aims at it.
            ASSERT_TRUE(xtest::Activate(&dialog));
#endif
            script(dialog);
            operate([&] { dialog.PostMessage(WM_CLOSE, 0, 0); });
        });
        EXPECT_EQ(dialog.DoModal(), 0);
    }

    WorkingFolder folder_;
    std::unique_ptr<CRegistModel> model;
    std::vector<ui::MessageBoxRequest> messages;
    std::vector<std::wstring> names_;
    bool driving_ = false;
    bool nameInputShown_ = false;
    bool typedShown_ = false;
};

TEST_F(RegistDialogTest, ClosedWithoutAChangeSavesNothing)
{
    Run([](CRegistDlg& dialog) { Shot(&dialog, "regist_empty"); });
    EXPECT_EQ(engine.savedAlbums(), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RegistDialogTest, UsersNamedFacesRegisteredSelectedAndDeletedAlbumSavedOnce)
{
    Run([&](CRegistDlg& dialog) {
        EXPECT_EQ(addUser(dialog, {L"USER001"}), std::vector<std::wstring>{Text(kNameSet)});
        // A name another user has is refused and the input stays open for the next one.
        EXPECT_EQ(addUser(dialog, {L"USER001", L"Anna"}),
                  (std::vector<std::wstring>{Text(kNameTaken), Text(kNameSet)}));
        EXPECT_EQ(dialog.UserPage()->List().GetItemCount(), 2);
        EXPECT_EQ(dialog.UserPage()->List().GetItemText(1, 0), CString(L"Anna"));

        select(dialog, 0);
        CWnd* registerButton = uitest::Control(dialog.UserPage(), CRegUserDlg::kRegisterButton);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(operate([&] { uitest::Click(registerButton); }), std::vector<std::wstring>{Text(kRegistered)});
        EXPECT_EQ(dialog.ImagePage()->ShownCount(), 7);
        EXPECT_EQ(dialog.UserPage()->List().GetItemText(0, 1), CString(L"7"));
        EXPECT_EQ(cameraFaces(0).size(), 7u);

        // Without a selected image nothing reaches the camera.
        CRegistImgPage* page = dialog.ImagePage();
        EXPECT_EQ(operate([&] {
                      dialog.PostMessage(CRegistImgPage::kImageRequest, reinterpret_cast<WPARAM>(page->GetSafeHwnd()),
                                         0);
                  }),
                  std::vector<std::wstring>{Text(kConfirmDeleteImage)});
        EXPECT_EQ(cameraFaces(0).size(), 7u);

        // The strip scrolls to its end; a click on the last cell selects the last image.
        page->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10000), 0);
        uitest::Process();
        CRect client;
        page->GetClientRect(&client);
        const QPoint last(client.Width() - 8 - CRegistImgPage::kCellSide / 2, CRegistImgPage::kCellTop + 40);
        ClickAt(page, last);
        EXPECT_EQ(page->SelectedCell(), 6);
        Shot(&dialog, "regist_selected");
        EXPECT_EQ(operate([&] { uitest::Click(uitest::Control(page, CRegistImgPage::kDeleteButton)); }),
                  (std::vector<std::wstring>{Text(kConfirmDeleteImage), Text(kDeleted)}));
        EXPECT_EQ(cameraFaces(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(page->ShownCount(), 6);
    });
    EXPECT_EQ(engine.savedAlbums(), 1);
}

TEST_F(RegistDialogTest, RefusedNameClosedAddsNobodyAndDeletingTheLastUserResetsTheCounter)
{
    Run([&](CRegistDlg& dialog) {
        addUser(dialog, {L"USER001"});
        // The refused name must not come back as an accepted one when the input is closed afterwards.
        EXPECT_EQ(addUser(dialog, {L"USER001", kCloseBox}), std::vector<std::wstring>{Text(kNameTaken)});
        EXPECT_EQ(dialog.UserPage()->List().GetItemCount(), 1);

        select(dialog, 0);
        auto deleteUser = [&] {
            dialog.PostMessage(CRegUserDlg::kUserRequest, reinterpret_cast<WPARAM>(dialog.UserPage()->GetSafeHwnd()),
                               2);
        };
        struct Case {
            int answer;
            std::vector<std::wstring> messages;
            int usersLeft;
        } cases[] = {
            {IDNO, {Text(kConfirmDeleteUsers)}, 1},
            {IDYES, {Text(kConfirmDeleteUsers), Text(kDeleted)}, 0},
        };
        for (const Case& c : cases) {
            uitest::AnswerMessageBoxes(c.answer, &messages);
            EXPECT_EQ(operate(deleteUser), c.messages) << c.answer;
            EXPECT_EQ(dialog.UserPage()->List().GetItemCount(), c.usersLeft) << c.answer;
        }
        EXPECT_EQ(model->DefaultUserName(), CWideString(L"USER001"));
        EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L""));
    });
    EXPECT_EQ(engine.savedAlbums(), 1);
}

// The camera keeps the changes of its album over a restart only once saved: a save it refuses keeps the
// dialog open with a message, and the next close saves.
TEST_F(RegistDialogTest, AFailedAlbumSaveIsReportedAndTheNextCloseSavesAgain)
{
    Run([&](CRegistDlg& dialog) {
        addUser(dialog, {L"Anna"});
        engine.addFault(
            camera_sim::vision::Fault{camera_sim::vision::FaultKind::Status, 0x55, camera_sim::vision::headerReply, 3});
        EXPECT_EQ(operate([&] { dialog.PostMessage(WM_CLOSE, 0, 0); }),
                  std::vector<std::wstring>{Text(kAlbumSaveFailed)});
        EXPECT_TRUE(dialog.IsWindowVisible());
        EXPECT_EQ(engine.savedAlbums(), 0);
        Shot(&dialog, "regist_album_not_saved");
    });
    EXPECT_EQ(engine.savedAlbums(), 1);
}

// A name pasted with the line after it keeps its first line, so the user database's line for the image
// numbers stays its own; a name with another control character is refused and the input stays open.
TEST_F(RegistDialogTest, APastedNameKeepsItsFirstLineAndAControlCharacterIsRefused)
{
    Run([&](CRegistDlg& dialog) {
        EXPECT_EQ(addUser(dialog, {L"A\tnn", kPasted + L"Ann\nx,1"}),
                  (std::vector<std::wstring>{Text(kNameUnusable), Text(kNameSet)}));
        EXPECT_EQ(dialog.UserPage()->List().GetItemText(0, 0), CString(L"Ann"));
        select(dialog, 0);
        EXPECT_EQ(operate([&] { uitest::Click(uitest::Control(dialog.UserPage(), CRegUserDlg::kRegisterButton)); }),
                  std::vector<std::wstring>{Text(kRegistered)});
    });
    EXPECT_EQ(CameraName(device.handle, 0), "Ann");
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/UserInfo.dat"), Utf16File(L"0\r\nAnn\r\n0\r\n"));
    CRegistModel restarted;
    EXPECT_EQ(restarted.manager.FindFreeImageNumber(0), 1);
}

// A full strip: ten faces, scrolled by dragging the scroll bar's thumb and the last one picked by mouse; then all
// images of the user go, one by one on the camera, the user and its name staying there.
TEST_F(RegistDialogTest, TenFacesScrolledAndPickedByMouseThenAllImagesDeletedKeepingTheUser)
{
    Run([&](CRegistDlg& dialog) {
        addUser(dialog, {L"Anna"});
        select(dialog, 0);
        CWnd* registerButton = uitest::Control(dialog.UserPage(), CRegUserDlg::kRegisterButton);
        for (int i = 0; i < 10; ++i)
            operate([&] { uitest::Click(registerButton); });
        CRegistImgPage* page = dialog.ImagePage();
        ASSERT_EQ(page->ShownCount(), 10);

        auto* bar = static_cast<CScrollBar*>(uitest::Control(page, CRegistImgPage::kScrollBar));
        CRect barRect;
        bar->GetClientRect(&barRect);
        // The thumb, just right of the left arrow, dragged to the right end.
        const int middle = barRect.Height() / 2;
        DragAt(bar, QPoint(barRect.Height() + 4, middle), QPoint(barRect.Width() + 40, middle));
        int minimum = 0, maximum = 0;
        bar->GetScrollRange(&minimum, &maximum);
        EXPECT_EQ(bar->GetScrollPos(), maximum);
        CRect client;
        page->GetClientRect(&client);
        ClickAt(page, QPoint(client.Width() - 8 - CRegistImgPage::kCellSide / 2, CRegistImgPage::kCellTop + 40));
        EXPECT_EQ(page->SelectedCell(), 9);
        Shot(&dialog, "regist_ten_faces_last_selected");

        EXPECT_EQ(operate([&] { uitest::Click(uitest::Control(page, CRegistImgPage::kDeleteAllButton)); }),
                  (std::vector<std::wstring>{Text(kConfirmDeleteAllImages), Text(kDeleted)}));
        EXPECT_TRUE(cameraFaces(0).empty());
        EXPECT_EQ(CameraName(device.handle, 0), "Anna");
        EXPECT_EQ(dialog.UserPage()->List().GetItemCount(), 1);
        EXPECT_EQ(page->ShownCount(), 0);
    });
    EXPECT_EQ(engine.savedAlbums(), 1);
}

// The name input offers a name with its whole text selected in the focused edit: a name typed at once
// replaces it, and after a refused name (Enter) the next typed one replaces that.
TEST_F(RegistDialogTest, ANameTypedAtOnceReplacesTheOfferedOne)
{
    Run([&](CRegistDlg& dialog) {
        EXPECT_EQ(addUser(dialog, {L"Anna"}), std::vector<std::wstring>{Text(kNameSet)});
        EXPECT_EQ(addUser(dialog, {kTyped + L"Chiba"}), std::vector<std::wstring>{Text(kNameSet)});
        EXPECT_EQ(addUser(dialog, {kTyped + L"Chiba", kTyped + L"Dora"}),
                  (std::vector<std::wstring>{Text(kNameTaken), Text(kNameSet)}));
        auto& list = dialog.UserPage()->List();
        ASSERT_EQ(list.GetItemCount(), 3);
        EXPECT_EQ(list.GetItemText(1, 0), CString(L"Chiba"));
        EXPECT_EQ(list.GetItemText(2, 0), CString(L"Dora"));
        Shot(&dialog, "regist_typed_names");
    });
    EXPECT_EQ(CameraName(device.handle, 1), "Chiba");
    EXPECT_EQ(CameraName(device.handle, 2), "Dora");
    EXPECT_EQ(folder_.Bytes("DB/RegistData/001/UserInfo.dat"), Utf16File(L"1\r\nChiba\r\n\r\n"));
    EXPECT_EQ(folder_.Bytes("DB/RegistData/002/UserInfo.dat"), Utf16File(L"2\r\nDora\r\n\r\n"));
}

}  // namespace
