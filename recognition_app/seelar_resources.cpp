/*
 * Registers the program's string table, then each dialog's own resources, then the main dialog's
 * template, all before CSeelarApp creates the main dialog. Strings come first, so every lookup
 * later made by ui::FindString finds them; the template's three owner-drawn buttons are placed by
 * CSeelarDlg's layout in any case.
 */
#include "seelar_resources.h"

#include "common_strings.h"
#include "regist_dlg.h"
#include "regist_model.h"
#include "resources.h"
#include "live_view_dlg.h"
#include "measure_main_dlg.h"
#include "seelar_dlg.h"
#include "setting_dlg.h"
#include "wait_dlg.h"

namespace seelar {

void RegisterResources()
{
    // The entries with %ls and %u are format strings whose arguments the header lists.
    ui::RegisterStrings({
        {kStringConnectFailed, L"カメラに接続できませんでした。"},
        {kStringSettingsFailed, L"パラメータの設定ができませんでした。"},
        {kStringPresenceLogUnwritable, L"入退室ログに書き込めません。\n%ls\n記録できなかった行: %u"},
        {kStringPresenceLogRefused, L"入退室ログに書き込めません。\n%ls\n書き込めるようになるまで記録を保持します。"},
        {kStringPresenceLinesKept,
         L"入退室ログに書き込めなかった行を次のファイルに保存しました。\n%ls\n保存した行: %u"},
        {kStringPresenceLogRecovered, L"前回までに保存されなかった入退室ログを次のファイルに復元しました。\n%ls"},
        {kStringPresenceLogInUse,
         L"別のプログラムがこのフォルダーの入退室ログを記録しています。\n%ls\nそのプログラムが終わるまで記録を保持します。"},
        {kStringPresenceNoteSetAside,
         L"入退室ログの移動の記録から、このプログラムが作ったコピーを確かめられなかったため、記録に従わずに次の名前で残しました。\n%ls"},
        {kStringPresenceMoveUnfinished,
         L"入退室ログの次のフォルダーへの移動を途中から続けられないため、元のファイルを移動せずに残しました。そのフォルダーが使えるようになった後の起動で移動を終えます。\n%ls"},
        {kStringPresenceLogTooLarge, L"入退室ログとしては大きすぎるため、読まずに次の名前で残しました。\n%ls"},
        {kStringTitleRecognition, L"個人認証"},
        {kStringTitleMonitoring, L"入退室管理"},
        {kStringDefaultUserName, kDefaultUserNameFormat},
    });
    // Shared strings and the templates of every dialog the main one can open are registered here,
    // because those dialogs are created only from their registered templates.
    common_strings::Register();
    CWaitDlg::RegisterTemplates();
    CSettingDlg::RegisterResources();
    CLiveViewDlg::RegisterResources();
    CRegistDlg::RegisterResources();
    CMeasureMainDlg::RegisterResources();

    ui::DialogTemplate main;
    main.id = CSeelarDlg::kTemplate;
    main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    main.cx = 107;  // 160 x 240 pixels; the dialog takes its size from the hand-off block anyway
    main.cy = 148;
    const DWORD button = BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP;
    // Positions are in dialog units; CSeelarDlg::LayoutControls moves and resizes the buttons
    // anyway.
    main.controls = {
        {ui::kButtonClass, CSeelarDlg::kRegistButton, L"顔登録", button, 13, 39, 80, 15},
        {ui::kButtonClass, CSeelarDlg::kStartButton, L"スタート", button, 13, 69, 80, 15},
        {ui::kButtonClass, CSeelarDlg::kLiveViewButton, L"Live View", button, 13, 98, 80, 15},
    };
    ui::RegisterDialogTemplate(main);
}

const wchar_t* ModeTitle(int mode)
{
    // Mode 1 is recognition and mode 2 monitoring; a string FindString cannot find also becomes
    // empty.
    const wchar_t* title = mode == 1   ? ui::FindString(kStringTitleRecognition)
                           : mode == 2 ? ui::FindString(kStringTitleMonitoring)
                                       : L"";
    return title != nullptr ? title : L"";
}

}  // namespace seelar
