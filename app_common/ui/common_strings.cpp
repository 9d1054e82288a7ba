#include "common_strings.h"

#include "resources.h"

namespace common_strings {

void Register()
{
    ui::RegisterStrings({
        {kMale, L"男性"},
        {kFemale, L"女性"},
        {kUnknownValue, L"?"},
        {kTrackingId, L"ID=%d"},
        {kAge, L"%d歳"},
        {kUnregistered, L"未登録者"},
        {kNotInAlbum, L"アルバム未登録"},
        {kUnknownUser, L"?"},
    });
}

}  // namespace common_strings
