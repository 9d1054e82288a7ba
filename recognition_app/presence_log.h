// The presence log of access monitoring: one record per recognised person from arrival to departure,
// written as CSV lines (UTF-16LE, no byte-order mark, CR LF) to Log/TmpLog.csv while the run goes on,
// and kept as Log/AM_<start>_<end>.csv when it ends (AM_<start>_<end>_2.csv, ... when a run that ended
// in the same second kept that name first). Times are local, "%Y%m%d%H%M%S".
// The Log folder belongs to one running program at a time (a lock on it, which a crash gives up): a
// second program in the same folder neither writes, moves nor deletes the running log of the first; it
// writes its lines as they come to a file of its own in the folder, Log/TmpLog_<unique>.csv, locked while
// it runs, which it keeps under its run's name at its close when the folder is free by then.
// Lines the running log refuses wait for it to take them again; what it still refuses at the close (or
// past what is kept in memory) goes to UnwrittenLog.csv beside the Log folder or, when that refuses too,
// to UnwrittenLog.csv in the user's data folder ($XDG_DATA_HOME/Seelar, else ~/.local/share/Seelar).
// Those two are shared by programs and written, cut back and moved only under their locks.
// The program that next takes the folder moves a leftover running log, the files of programs that ended
// beside it and both spare files into it as AM_<modification time>_recovered.csv; a spare whose earlier
// move waits for the folder it went into stays (presence_move.h), and one too large to be a log is set
// aside unread.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "presence_files.h"
#include "reg_user_info_mngr.h"
#include "stabilizer_bridge.h"

struct AccessLogRecord {
    int32_t trackingId = 0;
    time_t inTime = 0;
    time_t outTime = 0;  // 0 while the person is in view
    int32_t userId = 0;
    std::wstring name;  // empty for an id the user list does not hold
};

// A name as one CSV field: quoted (inner quotes doubled) when it holds a comma, a quote or a line break,
// and prefixed with a single quote when a spreadsheet would take it for a formula.
std::wstring CsvName(const std::wstring& name);
// "%d,%s,%s,%d,%s" of the record.
std::wstring FormatLogLine(const AccessLogRecord& record);
std::wstring FormatLogTime(time_t time);

class CPresenceLog {
public:
    using Clock = std::function<time_t()>;
    // The folder is the program's "./Log" unless a test gives another.
    explicit CPresenceLog(
        Clock clock = [] { return std::time(nullptr); }, std::wstring folder = L"./Log");

    // Creates the folder and takes it (recovering what earlier runs left), notes the start time and
    // clears the records. Only the first call starts; false for any other.
    bool Start();
    // Arrivals (status 1, an id without open record) and departures (an open id no face carries) of one
    // frame; departures are appended with any lines a failed append left over. 0, or -1 when the append
    // failed or waits for its retry (the lines stay for the next one, up to kMaxUnwritten).
    int32_t UpdatePresence(const std::vector<StabilizedFace>& faces, const std::vector<RegisteredUser>& users,
                           time_t now);
    // Closes the open records at the current time and writes them; keeps the file this run wrote under
    // its final name (a run that wrote nothing leaves no file, and touches none of another program's),
    // then gives up the folder. 0, or -1 when the running log refused lines (they are kept elsewhere
    // when any place takes them). Once per run.
    int32_t Finish();
    // Whether the last append to this run's log failed (its lines wait for the next).
    bool Refusing() const { return failing_; }
    // Another program held the Log folder at the last try (at the start, or the last retry).
    bool FolderHeldByAnother() const { return othersFolder_; }
    // The files earlier runs left that this run moved into the Log folder, by their new (absolute) paths.
    const std::vector<std::wstring>& RecoveredFiles() const { return recovered_; }
    // Notes of an interrupted copy beside a spare file that did not name a copy this program made: set
    // aside unfollowed when the folder was taken, by their new (absolute) paths (where they stay, with
    // the spare beside them, when they could not be set aside).
    const std::vector<std::wstring>& SetAsideNotes() const { return setAside_; }
    // Spare files whose move into a folder a crash cut short and that stay where they are for it (its
    // disk away, another program's folder, or the files could not be changed this time).
    struct UnfinishedMove {
        std::wstring spare;   // absolute
        std::wstring folder;  // as the move's note names it
    };
    const std::vector<UnfinishedMove>& UnfinishedMoves() const { return unfinished_; }
    // Spare files too large to be a presence log, set aside unread, by their new (absolute) paths.
    const std::vector<std::wstring>& TooLargeFiles() const { return tooLarge_; }

    const std::vector<AccessLogRecord>& OpenRecords() const { return open_; }
    // Lines kept for the next append while the running log cannot be written, and lines dropped past
    // kMaxUnwritten when no spare file took them either.
    size_t UnwrittenLines() const { return unwritten_.size(); }
    size_t DroppedLines() const { return dropped_; }
    // Lines that reached neither the log nor a spare file: those dropped past kMaxUnwritten and, once the
    // run is finished, those nothing took at the close. Any thread may ask while the run goes on.
    size_t LostLines() const { return dropped_ + (finished_ ? unwritten_.size() : 0); }

    // A running log that cannot be written (a full disk, a folder at its name) keeps at most this many
    // lines for later, and is tried again at most once per retryInterval seconds of the frames' time; a
    // line that finds them all waiting moves them to a spare file first.
    static constexpr size_t kMaxUnwritten = 5000;
    time_t retryInterval = 1;
    std::wstring RunningLogPath() const;
    // The running log's path as the start opened it: absolute when the working folder could be resolved
    // then, so it names the file even once the working folder is gone.
    const std::wstring& OpenedLogPath() const { return openedPath_; }
    // The file this run writes: its own beside another program once it has one (also after the close),
    // else the running log.
    std::wstring WritingPath() const;
    // Where the lines the running log refused, or the lines written beside another program, were kept
    // instead (absolute paths), and how many.
    const std::vector<std::wstring>& SparePlaces() const { return sparePlaces_; }
    size_t SpareLines() const { return spareLines_; }
    // The kept log's name of the last finished run; empty before or when nothing was kept.
    const std::wstring& KeptLogName() const { return keptName_; }

private:
    // Sorted by tracking id (stable) behind any unwritten lines, appended in one write.
    // A frame's departures wait behind a failed append until the retry interval has passed; the closing
    // write always tries.
    int32_t WriteLogRecords(std::vector<AccessLogRecord> records, time_t now, bool always);
    // Takes the Log folder for this run, recovering what earlier runs left the first time: false while
    // another program holds it or it cannot be opened.
    bool TakeFolder();
    std::vector<std::wstring> OwnLogsOfEndedPrograms() const;
    void RecoverLeftover(const std::wstring& path);
    // Appends the waiting lines to this run's log: 0, or -1 when refused.
    int32_t Append();
    // Moves the lines waiting for the running log to the first spare file that takes them.
    void KeepElsewhere();
    void NoteKept(const std::wstring& place, size_t lines);

    Clock clock_;
    std::wstring folder_;
    bool started_ = false;
    bool finished_ = false;
    time_t start_ = 0;
    std::vector<AccessLogRecord> open_;
    std::vector<std::wstring> unwritten_;
    std::atomic<size_t> dropped_ = 0;  // the worker counts, the UI thread reads
    bool failing_ = false;             // the last append failed, at lastTry_
    time_t lastTry_ = 0;
    bool sparesRefused_ = false;  // no spare file took the lines memory held no more, at sparesRefusedAt_
    time_t sparesRefusedAt_ = 0;
    bool written_ = false;
    FileIdentity runningLog_;  // the file the last append reached
    CFolderLock lock_;
    bool othersFolder_ = false;
    COwnLogFile own_;       // this run's own log beside another program's
    std::wstring ownPath_;  // its absolute path once made, told also after the close
    size_t ownLines_ = 0;
    std::vector<std::wstring> recovered_;
    std::vector<std::wstring> setAside_;
    std::vector<UnfinishedMove> unfinished_;
    std::vector<std::wstring> tooLarge_;
    std::wstring keptName_;
    std::wstring openedPath_;
    // Spare files as written to and as shown, beside the folder and in the user's data folder, with the
    // folder to make first (none beside the folder: a program folder that is gone stays gone).
    struct Spare {
        std::wstring folder, path, shown;
    };
    std::vector<Spare> spares_;
    std::vector<std::wstring> sparePlaces_;
    size_t spareLines_ = 0;
};
