// The application's Qt side: QApplication, its loop, and the stop requests'
// descriptor watched alongside Qt's own.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSocketNotifier>

#include <optional>

#include "QtBackend.h"
#include "platform/Termination.h"

namespace toolkit {
namespace {

const QString kIcon = QStringLiteral(":/MAINICON");

class TQtApplication : public TApplicationPeer {
public:
    TQtApplication(int& ArgumentCount, char** Arguments) : FQt(ArgumentCount, Arguments) {}

    std::string ProgramName() const override { return qt::ToMultiByte(QCoreApplication::applicationName()); }

    void Initialize() override {
        qt::UseJapaneseFaces();
        // The program's icon, if it has one, is its resource MAINICON: the
        // window manager shows it in the title bar and the task list.
        if (QFile::exists(kIcon)) QApplication::setWindowIcon(QIcon(kIcon));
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
    QApplication FQt;
};

}  // namespace

std::unique_ptr<TApplicationPeer> MakeApplicationPeer(int& ArgumentCount, char** Arguments) {
    qt::KeepOffAutolaunchedBus();
    return std::make_unique<TQtApplication>(ArgumentCount, Arguments);
}

void EndLoop() { QCoreApplication::quit(); }

}  // namespace toolkit
