// The application's Qt side: QApplication, its loop, and the stop requests'
// descriptor watched alongside Qt's own.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "QtBackend.h"
#include "platform/Messages.h"
#include "platform/Termination.h"
#include "toolkit/Application.h"

namespace toolkit {
namespace {

const QString kIcon = QStringLiteral(":/MAINICON");
// The desktop entry's name without ".desktop": a Wayland compositor matches
// the window to the entry, and so to its icon, by it (the window's app id).
const QString kDesktopEntry = QStringLiteral("org.example.kyoyu");

// Qt ends the program with abort() when its platform cannot start (no X
// server, no compositor). The program says so in one line instead and ends
// with status 1, before any form is made or block touched. What Qt says
// while it starts is held back, and passed on once it has started, or before
// that line when it cannot start: Qt's own lines name the cause (the display
// it could not connect to, the Wayland library's error), while Qt's verdict
// (a platform plugin that "could not be initialized", with advice to
// reinstall) gives way to the line.
class TPlatformStart {
public:
    explicit TPlatformStart(const char* Program) {
        FProgram = Program ? Program : "";
        FProgram = FProgram.substr(FProgram.find_last_of('/') + 1);
        FStarted = false;
        FPassOn = qInstallMessageHandler(Hold);
    }

    // A message from another of Qt's threads meanwhile goes after the held ones.
    void Started() {
        {
            const std::lock_guard lock(FHeldLock);
            FStarted = true;
            PassOnHeld();
        }
        qInstallMessageHandler(FPassOn);
    }

private:
    struct THeld {
        QtMsgType Type;
        QByteArray Category;
        QString Text;
    };

    // Needs FHeldLock. A message of no category keeps none (a null array's
    // data is "", which Qt would print as an empty category).
    static void PassOnHeld() {
        for (const THeld& message : FHeld)
            FPassOn(message.Type,
                    QMessageLogContext(nullptr, 0, nullptr,
                                       message.Category.isNull() ? nullptr : message.Category.constData()),
                    message.Text);
        FHeld.clear();
    }

    static std::string Described(const char* Variable) {
        const char* value = std::getenv(Variable);
        return value ? platform::Filled(platform::Translated("%1 is '%2'"), {Variable, value})
                     : platform::Filled(platform::Translated("%1 is not set"), {Variable});
    }

    static void Hold(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
        std::unique_lock lock(FHeldLock);
        if (FStarted) {
            lock.unlock();
            FPassOn(Type, Context, Text);
            return;
        }
        if (Type == QtFatalMsg) {
            PassOnHeld();
            std::fprintf(stderr, "%s: %s\n", FProgram.c_str(),
                         platform::Filled(platform::Translated("no display to show the window on (%1, %2)"),
                                          {Described("DISPLAY"), Described("WAYLAND_DISPLAY")})
                             .c_str());
            std::_Exit(1);
        }
        FHeld.push_back({Type, QByteArray(Context.category), Text});
    }

    static inline std::string FProgram;
    static inline QtMessageHandler FPassOn = nullptr;
    static inline std::mutex FHeldLock;
    static inline bool FStarted = false;
    static inline std::vector<THeld> FHeld;
};

class TQtApplication : public TApplicationPeer {
public:
    TQtApplication(int& ArgumentCount, char** Arguments)
        : FStart(ArgumentCount > 0 ? Arguments[0] : nullptr), FQt(ArgumentCount, Arguments) {
        FStart.Started();
    }

    std::string ProgramName() const override { return qt::ToMultiByte(QCoreApplication::applicationName()); }

    void Initialize() override {
        qt::UseJapaneseFaces();
        // The program's icon, if it has one, is its resource MAINICON: the
        // window manager shows it in the title bar and the task list.
        if (QFile::exists(kIcon)) QApplication::setWindowIcon(QIcon(kIcon));
        QGuiApplication::setDesktopFileName(kDesktopEntry);
        // Qt's own texts (the edit boxes' menu, the message box's button) in
        // the user's language, from Qt's catalogues (qt6-translations-l10n);
        // without one they stay English.
        if (FQtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&FQtTexts);
        // The loop ends with the main form (EndLoop), not with the last
        // window: a message box closing before the main form shows must not end it.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    int Run(std::intptr_t StopWaitable, const TNotifyEvent& OnStopRequest) override {
        std::optional<QSocketNotifier> stops;
        if (StopWaitable != platform::kNoStopWaitable) {
            stops.emplace(static_cast<qintptr>(StopWaitable), QSocketNotifier::Read);
            QObject::connect(&*stops, &QSocketNotifier::activated, &FQt, [&OnStopRequest] { OnStopRequest(); });
        }
        return QApplication::exec();
    }

private:
    TPlatformStart FStart;
    QApplication FQt;
    QTranslator FQtTexts;
};

}  // namespace

std::unique_ptr<TApplicationPeer> MakeApplicationPeer(int& ArgumentCount, char** Arguments) {
    qt::KeepOffAutolaunchedBus();
    return std::make_unique<TQtApplication>(ArgumentCount, Arguments);
}

std::string SystemOptionsHelp() {
    return std::string("\n") + platform::Translated("Qt's own options are taken too (-style NAME, -platform NAME, ...).") +
           "\n";
}

// Qt 6.4's, as QCoreApplication, QGuiApplication and QApplication take them
// out of the arguments, then those of its X11 platform, which another
// platform leaves in place and the window ignores there.
std::span<const TSystemOption> SystemOptions() {
    static constexpr TSystemOption options[] = {
        {"-platform", true, false},
        {"-platformpluginpath", true, false},
        {"-platformtheme", true, false},
        {"-plugin", true, false},
        {"-qmljsdebugger", true, true},
        {"-qwindowgeometry", true, false},
        {"-qwindowicon", true, false},
        {"-qwindowtitle", true, false},
        {"-reverse", false, false},
        {"-session", true, false},
        {"-style", true, true},
        {"-stylesheet", true, true},
        {"-testability", false, false},
        {"-widgetcount", false, false},
        {"-display", true, false},
        {"-dograb", false, false},
        {"-geometry", true, false},
        {"-icon", true, false},
        {"-name", true, false},
        {"-nograb", false, false},
        {"-title", true, false},
        {"-visual", true, false},
    };
    return options;
}

void EndLoop() { QCoreApplication::quit(); }

}  // namespace toolkit
