// The application object over QApplication: Japanese faces, the loop's end
// with the main form, and the system's close questions by signal.
#include "toolkit/Application.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "QtBackend.h"

namespace toolkit {

TApplication* Application = nullptr;

namespace {

// A signal may arrive on any of Qt's threads and at any moment: its handler
// only writes a byte, which the event loop reads.
int signalPipe[2] = {-1, -1};

void NoteTermination(int) {
    const char byte = 1;
    (void)!write(signalPipe[1], &byte, 1);
}

}  // namespace

struct TApplication::TImpl {
    TImpl(int& ArgumentCount, char** Arguments) : Qt(ArgumentCount, Arguments) {}

    // SIGTERM (the system shutting down, or a kill), SIGINT and SIGHUP ask
    // the main form the close question, so the program leaves through it.
    void AskCloseOnTermination(TApplication& Owner) {
        if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &Qt);
        QObject::connect(notifier, &QSocketNotifier::activated, &Qt, [&Owner] {
            char drained[16];
            while (read(signalPipe[0], drained, sizeof drained) > 0) {
            }
            if (Owner.MainForm()) Owner.MainForm()->Close();
        });
        struct sigaction action {};
        action.sa_handler = NoteTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    }

    QApplication Qt;
};

TApplication::TApplication(int& ArgumentCount, char** Arguments)
    : FImpl(std::make_unique<TImpl>(ArgumentCount, Arguments)) {
    Title = qt::ToMultiByte(QCoreApplication::applicationName());
    Application = this;
}

TApplication::~TApplication() {
    // Forms are widgets: they must go while the Qt application still exists.
    FForms.clear();
    Application = nullptr;
}

void TApplication::Initialize() {
    qt::UseJapaneseFaces();
    // The loop ends with the main form (see its close event), not with the
    // last window: a message box closing before the main form shows must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    FImpl->AskCloseOnTermination(*this);
}

int TApplication::Run() {
    if (FMainForm) FMainForm->Show();
    return QApplication::exec();
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& error) {
        qt::ShowErrorMessage(qt::FromMultiByte(error.what()));
    } catch (...) {
        qt::ShowErrorMessage(QStringLiteral("Unknown exception"));
    }
}

void TApplication::Adopt(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

}  // namespace toolkit
