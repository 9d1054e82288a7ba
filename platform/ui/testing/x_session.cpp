#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "window_internal.h"

extern char** environ;

namespace xtest {
namespace {

// Safety bound of every wait; a wait normally ends as soon as what it waits for happened. Two suites at once
// on two cores have kept the window manager from taking a new window for over 30 s.
constexpr int kBoundMs = 120000;
constexpr int kMarkerResendMs = 2000;
// Safety bound of the server's and the window manager's start, which on a busy machine takes far longer
// than any later step; the waits end as soon as the process is ready or has ended.
constexpr auto kStartBound = std::chrono::minutes(2);

pid_t g_server = 0;
pid_t g_windowManager = 0;

pid_t Spawn(std::vector<std::string> args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server and the window manager talk a lot on standard error; the tests' output stays readable.
    // What they print on standard output (openbox's messages) goes to ours on standard error, so that a
    // benchmark's standard output holds its report alone.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// Whether the child still runs; one that ended is reaped and forgotten.
bool Running(pid_t& pid)
{
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid)
        pid = 0;
    return pid > 0;
}

bool Failed(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    return false;
}

// Counts the marker key as the program receives it, before any window sees it.
class MarkerProbe : public QObject {
public:
    int seen = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12 &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            ++seen;
        return false;
    }
};

QStringList PropertyValues(const QStringList& xpropArguments)
{
    QString out = Run(QStringLiteral("xprop"), xpropArguments);
    int equals = out.indexOf(QLatin1Char('='));
    int hash = out.indexOf(QLatin1Char('#'));
    int start = std::max(equals, hash);
    if (start < 0)
        return {};
    QStringList values;
    for (const QString& v : out.mid(start + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << v.trimmed();
    return values;
}

// The window keys go to when none has the focus: the newest shown window of the layer that takes input. A
// disabled owner behind a modal dialog would hand its activation on to that dialog.
QWidget* WindowForKeys()
{
    QWidget* found = nullptr;
    for (HWND h : ui::AllWindows()) {
        const ui::WindowRecord* r = ui::FindRecord(h);
        if (r && r->widget && r->widget->isWindow() && r->widget->isVisible() && !r->inputDisabled)
            found = r->widget;
    }
    return found;
}

// Where the program and the server each see the focus, and a screenshot, for a wait that ran out.
std::string FocusReport()
{
    auto describe = [](QWidget* w) {
        return w == nullptr ? QStringLiteral("none")
                            : QStringLiteral("%1 \"%2\" (%3)")
                                  .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle())
                                  .arg(static_cast<unsigned long>(w->winId()));
    };
    const QString report = QStringLiteral("program: active %1, modal %2; server: focus %3, active %4; screenshot %5")
                               .arg(describe(QApplication::activeWindow()), describe(QApplication::activeModalWidget()),
                                    Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed(),
                                    Run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(),
                                    QString::fromStdString(ScreenShot("settle-" + std::to_string(getpid()))));
    return report.toStdString();
}

}  // namespace

bool StartSession()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    g_server = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1024x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    // The server writes its display number once it is ready; a server that ended closes the pipe.
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    const int boundMs = static_cast<int>(std::chrono::milliseconds(kStartBound).count());
    char c = 0;
    while (g_server && poll(&p, 1, boundMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    if (display.empty())
        return Failed(g_server ? "Xvfb gave no display number" : "Xvfb did not start");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // No key repeat: keys come from xdotool, and on a busy machine the release of a key may come later than
    // the repeat delay, which would type it again. Xvfb's -r only clears the core protocol's flag and leaves
    // the keyboard extension's repeat on, which brings the flag back once the server next recomputes the
    // keyboard's controls; xset turns off both.
    if (std::system("xset r off >/dev/null 2>&1") != 0)
        return Failed("xset could not turn key repeat off");
    // openbox names itself on the screen before it takes the windows already there and starts its event
    // loop; a window mapped in between is never managed. The start-up command runs after that.
    const std::string ready = std::string(P_tmpdir) + "/openbox-ready-" + std::to_string(getpid());
    unlink(ready.c_str());
    g_windowManager = Spawn({"openbox", "--sm-disable", "--startup", "touch " + ready});
    if (!g_windowManager)
        return Failed("openbox did not start");
    const auto giveUp = std::chrono::steady_clock::now() + kStartBound;
    while (access(ready.c_str(), F_OK) != 0) {
        if (!Running(g_windowManager))
            return Failed("openbox ended before it was ready");
        if (std::chrono::steady_clock::now() > giveUp)
            return Failed("openbox did not get ready");
        usleep(20000);
    }
    unlink(ready.c_str());
    return true;
}

void StopSession()
{
    for (pid_t pid : {g_windowManager, g_server}) {
        if (pid <= 0)
            continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    g_windowManager = g_server = 0;
}

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    QDeadlineTimer bound(kBoundMs);
    while (!process.waitForFinished(10) && process.state() != QProcess::NotRunning && !bound.hasExpired())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool WaitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, kBoundMs); }

void Key(const QString& keys)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

void Click(CWnd* wnd, QPoint at)
{
    QPoint screen = wnd->Widget()->mapToGlobal(at);
    // A synced move to where the pointer already is waits for a motion that never comes: a second click on
    // one spot goes without the move.
    QString where = Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    QStringList arguments;
    if (!where.contains(QStringLiteral("X=%1\nY=%2\n").arg(screen.x()).arg(screen.y())))
        arguments << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(screen.x())
                  << QString::number(screen.y());
    Run(QStringLiteral("xdotool"), arguments << QStringLiteral("click") << QStringLiteral("1"));
}

namespace {
// Counts the presses that reach the widget or one inside it (a second press soon after the first comes as
// a double click).
class PressProbe : public QObject {
public:
    explicit PressProbe(QWidget* target) : target_(target) {}
    int seen = 0;
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (press && receiver->isWidgetType() &&
            (receiver == target_ || target_->isAncestorOf(static_cast<QWidget*>(receiver))))
            ++seen;
        return false;
    }

private:
    QWidget* target_;
};
}  // namespace

bool ClickReached(CWnd* wnd, QPoint at)
{
    PressProbe probe(wnd->Widget());
    qApp->installEventFilter(&probe);
    for (int click = 0; click < 3 && probe.seen == 0; ++click) {
        Click(wnd, at);
        if (!Settle())
            break;
    }
    qApp->removeEventFilter(&probe);
    if (probe.seen > 0)
        return true;
    const QPoint aimed = wnd->Widget()->mapToGlobal(at);
    return Failed(QStringLiteral("ClickReached: no press reached the window aimed at %1,%2; the pointer: %3")
                      .arg(aimed.x())
                      .arg(aimed.y())
                      .arg(Run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}).trimmed())
                      .toStdString()
                      .c_str());
}

bool Settle()
{
    static auto* probe = new MarkerProbe;
    // Installed again each time so that it sees the marker before any filter of the layer can take it.
    qApp->installEventFilter(probe);
    const int before = probe->seen;
    QDeadlineTimer bound(kBoundMs);
    bool unseen = false;
    do {
        // No window has the focus (a dialog just closed, the window manager not yet done with its owner), or
        // a marker went unseen although one had it (the server's focus may have moved without the program
        // being told): a window is asked for, without waiting on that one to become active; it may close
        // meanwhile, or hand the activation on. The choice is made again each round.
        if (QApplication::activeWindow() == nullptr || unseen) {
            QWidget* window = QApplication::activeModalWidget();
            if (window == nullptr)
                window = QApplication::activeWindow();
            if (window == nullptr)
                window = WindowForKeys();
            if (window == nullptr)
                return Failed("Settle: no window shown to take the keys");
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QString::number(static_cast<unsigned long>(window->winId()))});
            if (!QTest::qWaitFor([] { return QApplication::activeWindow() != nullptr; }, kMarkerResendMs))
                continue;
        }
        Key(QStringLiteral("F12"));
        // A marker sent while the focus moves on (a message box just closed, the window manager not yet done
        // with its owner) reaches no window: it is sent again until one has arrived.
        if (QTest::qWaitFor([&] { return probe->seen > before; }, kMarkerResendMs))
            return true;
        unseen = true;
    } while (!bound.hasExpired());
    return Failed(("Settle: no marker key arrived; " + FocusReport()).c_str());
}

bool WaitMapped(QWidget* window)
{
    const QString id = QString::number(static_cast<unsigned long>(window->winId()));
    return WaitUntil([&] {
        return window->isVisible() &&
               Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains(QLatin1String("IsViewable"));
    });
}

bool Activate(QWidget* window)
{
    if (!WaitMapped(window))
        return Failed("Activate: the window was never mapped");
    const QString id = QString::number(static_cast<unsigned long>(window->winId()));
    if (!window->isActiveWindow())
        Run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    return WaitUntil([&] { return window->isActiveWindow(); }) ||
           Failed("Activate: the window manager did not make the window active");
}

bool Activate(CWnd* wnd)
{
    // A dialog's widget is made once its modal loop runs, which may be after the caller's script starts.
    return WaitUntil([wnd] { return wnd->Widget() != nullptr; }) && Activate(wnd->Widget()->window());
}

unsigned long XId(CWnd* wnd) { return static_cast<unsigned long>(wnd->Widget()->window()->winId()); }

void CloseByWindowManager(CWnd* wnd)
{
    Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(XId(wnd))});
}

void MinimiseByWindowManager(CWnd* wnd)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(XId(wnd))});
}

void MaximiseByWindowManager(CWnd* wnd)
{
    Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), QString::number(XId(wnd)),
                                   QStringLiteral("-b"), QStringLiteral("add,maximized_vert,maximized_horz")});
}

QStringList AllowedActions(CWnd* wnd)
{
    QStringList actions;
    WaitUntil([&] {
        actions = PropertyValues(
            {QStringLiteral("-id"), QString::number(XId(wnd)), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
        return !actions.isEmpty() && actions.first().startsWith(QLatin1String("_NET"));
    });
    for (QString& a : actions)
        a.remove(QStringLiteral("_NET_WM_ACTION_"));
    return actions;
}

QString Title(CWnd* wnd)
{
    QString out = Run(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), QString::number(XId(wnd)), QStringLiteral("_NET_WM_NAME")});
    const qsizetype first = out.indexOf(QLatin1Char('"')), last = out.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : QString();
}

namespace {

// Whether the window's _MOTIF_WM_HINTS give the window manager that function (all of them without hints).
bool OffersFunction(CWnd* wnd, unsigned long function)
{
    constexpr unsigned long kFunctionsGiven = 0x1, kAllFunctions = 0x1;
    QStringList hints =
        PropertyValues({QStringLiteral("-id"), QString::number(XId(wnd)), QStringLiteral("_MOTIF_WM_HINTS")});
    if (hints.size() < 2 || !(hints[0].toULong(nullptr, 16) & kFunctionsGiven))
        return true;
    unsigned long functions = hints[1].toULong(nullptr, 16);
    return (functions & kAllFunctions) || (functions & function);
}

}  // namespace

bool OffersClose(CWnd* wnd) { return OffersFunction(wnd, 0x20); }

bool OffersMinimise(CWnd* wnd) { return OffersFunction(wnd, 0x8); }

bool IsAbove(CWnd* a, CWnd* b)
{
    QStringList order = PropertyValues({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    auto position = [&](CWnd* w) {
        for (int i = 0; i < order.size(); ++i)
            if (order[i].toULong(nullptr, 16) == XId(w))
                return i;
        return -1;
    };
    int pa = position(a), pb = position(b);
    return pa >= 0 && pb >= 0 && pa > pb;
}

std::string ScreenShot(const std::string& name)
{
    QDir().mkpath(QStringLiteral(UI_SCREENSHOT_DIR));
    std::string path = std::string(UI_SCREENSHOT_DIR) + "/" + name + ".png";
    QCoreApplication::processEvents();
    Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QString::fromStdString(path)});
    return path;
}

}  // namespace xtest
