#include "presence_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "folders.h"
#include "native_path.h"
#include "presence_move.h"

namespace {

const wchar_t kRunningLog[] = L"TmpLog.csv";
const wchar_t kSpareLog[] = L"UnwrittenLog.csv";
// The log of a program that runs while another holds the Log folder: TmpLog_<unique>.csv in it.
const wchar_t kOwnLogStem[] = L"TmpLog";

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

// The path made absolute against the working folder; as it is when that folder cannot be resolved.
std::wstring Absolute(const std::wstring& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(win::NativePath(path), error);
    return error ? path : win::WidePath(absolute.lexically_normal().string());
}

std::wstring ParentOf(const std::wstring& folder)
{
    const size_t slash = folder.find_last_of(L"/\\");
    return slash == std::wstring::npos ? L"." : slash == 0 ? L"/" : folder.substr(0, slash);
}

// The program's folder in the user's data folder: the place left when nothing beside the Log folder
// takes the lines; empty when the environment names no such folder.
std::wstring UserDataFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return win::WidePath(data) + L"/Seelar";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return win::WidePath(home) + L"/.local/share/Seelar";
    return {};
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

std::wstring CPresenceLog::WritingPath() const { return ownPath_.empty() ? openedPath_ : ownPath_; }

bool CPresenceLog::Start()
{
    if (started_)
        return false;
    started_ = true;
    CreateFolderTree(folder_);
    const std::wstring spare = ParentOf(folder_) + L"/" + kSpareLog;
    openedPath_ = Absolute(RunningLogPath());
    spares_ = {{L"", spare, Absolute(spare)}};
    if (const std::wstring data = UserDataFolder(); !data.empty())
        spares_.push_back({data, data + L"/" + kSpareLog, data + L"/" + kSpareLog});
    TakeFolder();
    start_ = clock_();
    open_.clear();
    return true;
}

bool CPresenceLog::TakeFolder()
{
    if (lock_.Held())
        return true;
    const CFolderLock::Take taken = lock_.TryTake(folder_);
    othersFolder_ = taken == CFolderLock::kHeldByAnother;
    if (taken != CFolderLock::kTaken)
        return false;
    RecoverLeftover(RunningLogPath());
    for (const std::wstring& own : OwnLogsOfEndedPrograms())
        RecoverLeftover(own);
    for (const Spare& place : spares_) {
        const CSpareLock spareLock(place.path);
        if (!spareLock.Held())
            continue;
        const InterruptedMove move = FinishInterruptedMove(place.path, folder_);
        if (!move.untrusted.empty())
            setAside_.push_back(Absolute(move.untrusted));
        if (!move.unfinishedIn.empty())
            unfinished_.push_back({place.shown, move.unfinishedIn});
        // A spare far larger than any presence log is something else: it is not read or copied.
        if (const std::optional<OrdinaryFileFacts> file = OrdinaryFile(place.path);
            move.fileFree && file && file->size > kMaxLogBytes)
            tooLarge_.push_back(Absolute(SetFileAside(place.path)));
        else if (move.fileFree)
            RecoverLeftover(place.path);
    }
    return true;
}

// The logs that programs which ran beside the holder of the folder left: not one whose program lives.
std::vector<std::wstring> CPresenceLog::OwnLogsOfEndedPrograms() const
{
    std::vector<std::wstring> found;
    std::error_code error;
    const std::wstring prefix = std::wstring(kOwnLogStem) + L"_";
    for (const auto& entry : std::filesystem::directory_iterator(win::NativePath(folder_), error)) {
        const std::wstring name = win::WidePath(entry.path().filename().string());
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 &&
            name.compare(name.size() - 4, 4, L".csv") == 0) {
            const std::wstring path = folder_ + L"/" + name;
            if (!InUseByAProgram(path))
                found.push_back(path);
        }
    }
    return found;
}

// A running log left by a run that did not end normally, and lines an earlier close had to keep in a
// spare file, hold presences nobody has kept yet. An empty file holds none. A spare is recovered under
// its lock, so no program appends to it meanwhile.
void CPresenceLog::RecoverLeftover(const std::wstring& path)
{
    const std::optional<OrdinaryFileFacts> file = OrdinaryFile(path);
    if (!file)
        return;
    if (file->size == 0) {
        unlink(win::NativePath(path).c_str());
        return;
    }
    const std::wstring name = MoveLogFile(path, folder_, L"AM_" + FormatLogTime(file->modified) + L"_recovered");
    if (!name.empty())
        recovered_.push_back(Absolute(folder_ + L"/" + name));
}

void CPresenceLog::KeepElsewhere()
{
    for (const Spare& spare : spares_) {
        if (!spare.folder.empty())
            CreateFolderTree(spare.folder);
        if (AppendSpareLines(spare.path, unwritten_) != 0)
            continue;
        NoteKept(spare.shown, unwritten_.size());
        unwritten_.clear();
        return;
    }
}

void CPresenceLog::NoteKept(const std::wstring& place, size_t lines)
{
    if (std::find(sparePlaces_.begin(), sparePlaces_.end(), place) == sparePlaces_.end())
        sparePlaces_.push_back(place);
    spareLines_ += lines;
}

int32_t CPresenceLog::Append()
{
    // The Log folder held by another program at the start: this run writes a file of its own in it.
    if (own_.Held() || (!TakeFolder() && othersFolder_ && own_.Create(folder_, kOwnLogStem))) {
        if (ownPath_.empty())
            ownPath_ = Absolute(own_.path());
        if (AppendLogLines(own_.path(), unwritten_) != 0)
            return -1;
        ownLines_ += unwritten_.size();
        return 0;
    }
    return lock_.Held() ? AppendLogLines(RunningLogPath(), unwritten_, &runningLog_) : -1;
}

int32_t CPresenceLog::WriteLogRecords(std::vector<AccessLogRecord> records, time_t now, bool always)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const AccessLogRecord& a, const AccessLogRecord& b) { return a.trackingId < b.trackingId; });
    for (const AccessLogRecord& record : records) {
        // What memory holds no more goes to a spare file at once; only what none takes is lost. Spare
        // files that refused are tried again once per retry interval.
        if (unwritten_.size() >= kMaxUnwritten && (!sparesRefused_ || now - sparesRefusedAt_ >= retryInterval)) {
            KeepElsewhere();
            sparesRefused_ = !unwritten_.empty();
            sparesRefusedAt_ = now;
        }
        if (unwritten_.size() < kMaxUnwritten)
            unwritten_.push_back(FormatLogLine(record));
        else
            ++dropped_;
    }
    if (failing_ && !always && now - lastTry_ < retryInterval)
        return -1;
    lastTry_ = now;
    failing_ = Append() != 0;
    if (failing_ && always)
        KeepElsewhere();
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
    const std::wstring kept = L"AM_" + FormatLogTime(start_) + L"_" + FormatLogTime(end);
    if (own_.Held()) {
        // Written beside another program: kept under the run's name when the folder is free now, else
        // left for the next start to recover, where the user is told it is.
        if (ownLines_ == 0)
            unlink(win::NativePath(own_.path()).c_str());
        else if (keptName_ = TakeFolder() ? MoveLogFile(own_.path(), folder_, kept) : L""; keptName_.empty())
            NoteKept(ownPath_, ownLines_);
        own_.Release();
        lock_.Release();
        return result;
    }
    // Only the file this run wrote is kept under its name: not one put in its place since, nor anything
    // of another program's, nor over a log kept before (a run that ended in the same second).
    const std::optional<OrdinaryFileFacts> found = lock_.Held() ? OrdinaryFile(RunningLogPath()) : std::nullopt;
    if (written_ && found && found->identity == runningLog_) {
        keptName_ = MoveLogFile(RunningLogPath(), folder_, kept);
    } else if (!written_ && found && found->size == 0) {
        unlink(win::NativePath(RunningLogPath()).c_str());  // what a refused first append of this run left
    }
    lock_.Release();
    return result;
}
