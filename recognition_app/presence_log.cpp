#include "presence_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "folders.h"
#include "native_path.h"
#include "text_file.h"

namespace {

const wchar_t kRunningLog[] = L"TmpLog.csv";

std::wstring NameOf(int32_t userId, const std::vector<RegisteredUser>& users)
{
    for (const RegisteredUser& user : users)
        if (user.userId == userId)
            return user.name.str();
    return {};
}

bool CarriesId(const std::vector<StabilizedFace>& faces, int32_t trackingId)
{
    return std::any_of(faces.begin(), faces.end(), [&](const StabilizedFace& f) { return f.trackingId == trackingId; });
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::wstring CsvName(const std::wstring& name)
{
    std::wstring field = name;
    if (!field.empty() && std::wstring_view(L"=+-@").find(field[0]) != std::wstring_view::npos)
        field.insert(0, L"'");
    if (field.find_first_of(L",\"\r\n") == std::wstring::npos)
        return field;
    std::wstring quoted = L"\"";
    for (wchar_t c : field) {
        if (c == L'"')
            quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

std::wstring FormatLogTime(time_t time)
{
    struct tm local;
    char text[32];
    if (localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local) == 0)
        return L"00000000000000";
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring FormatLogLine(const AccessLogRecord& record)
{
    return std::to_wstring(record.trackingId) + L"," + FormatLogTime(record.inTime) + L"," +
           FormatLogTime(record.outTime) + L"," + std::to_wstring(record.userId) + L"," + CsvName(record.name);
}

CPresenceLog::CPresenceLog(Clock clock, std::wstring folder) : clock_(std::move(clock)), folder_(std::move(folder)) {}

std::wstring CPresenceLog::RunningLogPath() const { return folder_ + L"/" + kRunningLog; }

bool CPresenceLog::Start()
{
    if (started_)
        return false;
    started_ = true;
    CreateFolderTree(folder_);
    RecoverLeftover();
    start_ = clock_();
    open_.clear();
    return true;
}

// A running log left by a run that did not end normally holds presences nobody has kept yet.
void CPresenceLog::RecoverLeftover()
{
    const std::string running = win::NativePath(RunningLogPath());
    struct stat st;
    if (stat(running.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const std::wstring stem = folder_ + L"/AM_" + FormatLogTime(st.st_mtime) + L"_recovered";
    std::string target = win::NativePath(stem + L".csv");
    for (int n = 2; Exists(target); ++n)
        target = win::NativePath(stem + L"_" + std::to_wstring(n) + L".csv");
    std::rename(running.c_str(), target.c_str());
}

int32_t CPresenceLog::WriteLogRecords(std::vector<AccessLogRecord> records, time_t now, bool always)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const AccessLogRecord& a, const AccessLogRecord& b) { return a.trackingId < b.trackingId; });
    for (const AccessLogRecord& record : records) {
        if (unwritten_.size() < kMaxUnwritten)
            unwritten_.push_back(FormatLogLine(record));
        else
            ++dropped_;
    }
    if (failing_ && !always && now - lastTry_ < retryInterval)
        return -1;
    lastTry_ = now;
    failing_ = AppendTextFileLines(RunningLogPath(), unwritten_) != 0;
    if (failing_)
        return -1;
    unwritten_.clear();
    written_ = true;
    return 0;
}

int32_t CPresenceLog::UpdatePresence(const std::vector<StabilizedFace>& faces, const std::vector<RegisteredUser>& users,
                                     time_t now)
{
    for (const StabilizedFace& face : faces) {
        bool open = std::any_of(open_.begin(), open_.end(),
                                [&](const AccessLogRecord& r) { return r.trackingId == face.trackingId; });
        if (face.recognitionStatus == 1 && !open)
            open_.push_back({face.trackingId, now, 0, face.userId, NameOf(face.userId, users)});
    }
    std::vector<AccessLogRecord> departures;
    auto gone = std::stable_partition(open_.begin(), open_.end(),
                                      [&](const AccessLogRecord& r) { return CarriesId(faces, r.trackingId); });
    for (auto it = gone; it != open_.end(); ++it) {
        it->outTime = now;
        departures.push_back(std::move(*it));
    }
    open_.erase(gone, open_.end());
    if (departures.empty() && unwritten_.empty())
        return 0;
    return WriteLogRecords(std::move(departures), now, false);
}

int32_t CPresenceLog::Finish()
{
    // Only a started run has a running log of its own; a second close finds it kept already.
    if (!started_ || finished_)
        return 0;
    finished_ = true;
    const time_t end = clock_();
    for (AccessLogRecord& record : open_)
        record.outTime = end;
    int32_t result = 0;
    if (!open_.empty() || !unwritten_.empty())
        result = WriteLogRecords(std::move(open_), end, true);
    open_.clear();
    const std::string running = win::NativePath(RunningLogPath());
    if (written_) {
        keptName_ = L"AM_" + FormatLogTime(start_) + L"_" + FormatLogTime(end) + L".csv";
        if (std::rename(running.c_str(), win::NativePath(folder_ + L"/" + keptName_).c_str()) != 0)
            keptName_.clear();
    } else if (unwritten_.empty()) {
        unlink(running.c_str());
    }
    return result;
}
