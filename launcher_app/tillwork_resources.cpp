/*
 * Registers the launcher's strings, including the locale name, and its dialog templates with the
 * ui layer. The application calls it once in InitInstance, before the main dialog is created, so
 * every page finds its template and texts.
 */
#include "tillwork_resources.h"

#include "resources.h"
#include "wait_dlg.h"

namespace tillwork {

void RegisterResources()
{
    // InitInstance passes IDS_LOCALE's text to setlocale, so it must be a locale name the C
    // library accepts.
    ui::RegisterStrings({
        {IDS_LOCALE, L"japanese"},
        {IDS_NOT_REACHABLE, L"サーバーとの接続ができませんでした。\nLANケーブルや接続設定を確認してください。"},
        {IDS_LOGIN_FAILED, L"ログインに失敗しました。\n入力した内容を確認してください。"},
        {IDS_APP_BROKEN,
         L"アプリケーションが壊れている可能性があります。\nアプリケーション再インストールしてください。"},
        {IDS_PASSWORD_NOT_KEPT,
         L"パスワードを記憶できませんでした（パスワードの保存先が使えません）。\n次回はパスワードを入力してください。"},
        {IDS_ALREADY_RUNNING, L"ランチャーはすでに起動しています。"},
        {IDS_CUE_EMAIL, L"メールアドレス"},
        {IDS_CUE_PASSWORD, L"パスワード"},
    });
    // The wait dialog's templates first: the login page uses id 129 as well, and the later one stays.
    CWaitDlg::RegisterTemplates();
    // Sizes are template units. CreatePages later resizes the main dialog's 261 by 201 to fit the
    // larger page plus frame and caption.
    ui::RegisterDialogTemplate({IDD_TILLWORK, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 261, 201, L"Tillwork", {}});
    // The dummy dialog is a captionless 1 by 1 popup.
    ui::RegisterDialogTemplate({IDD_DUMMY, WS_POPUP, 0, 0, 1, 1, L"", {}});
    // Style shared by both edit boxes; the password box adds ES_PASSWORD.
    const DWORD edit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    // Both pages are WS_CHILD templates with no caption, placed at 0,0 inside the main dialog.
    ui::RegisterDialogTemplate(
        {IDD_LOGIN,
         WS_CHILD,
         0,
         0,
         317,
         183,
         L"",
         {{ui::kEditClass, IDC_EMAIL, L"", edit, 10, 14, 140, 12},
          {ui::kButtonClass, IDC_SAVE_EMAIL, L"メールアドレスを記憶する", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 14,
           28, 120, 10},
          {ui::kEditClass, IDC_PASSWORD, L"", edit | ES_PASSWORD, 10, 48, 140, 12},
          {ui::kButtonClass, IDC_SAVE_PASSWORD, L"パスワードを記憶する", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 14,
           62, 120, 10},
          {ui::kButtonClass, IDC_LOGIN, L"ログイン", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 40, 80, 80, 15}}});
    // The camera list's height of 188 covers its open dropdown; CBS_SORT orders entries by their
    // text.
    ui::RegisterDialogTemplate(
        {IDD_LUNCHER,
         WS_CHILD,
         0,
         0,
         316,
         183,
         L"",
         {{ui::kButtonClass, IDC_LOGOUT, L"ログアウト", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 40, 60, 80, 15},
          {ui::kComboBoxClass, IDC_CAMERA, L"", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 10, 10, 140,
           188}}});
}

}  // namespace tillwork
