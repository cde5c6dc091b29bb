#include "Application.h"

#include <QSocketNotifier>

#include <csignal>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "Dialogs.h"
#include "FontSubstitutes.h"

namespace platform {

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

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), Title(applicationName()) {
    Application = this;
}

TApplication::~TApplication() {
    // Forms are widgets: they must go while the application still exists.
    FForms.clear();
    Application = nullptr;
}

void TApplication::Initialize() {
    UseJapaneseFaces();
    // The loop ends with the main form (see TForm::closeEvent), not with the
    // last window: a message box closing before the main form shows must not end it.
    setQuitOnLastWindowClosed(false);
    AskCloseOnTermination();
}

void TApplication::AskCloseOnTermination() {
    if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        if (FMainForm) FMainForm->close();
    });
    struct sigaction action {};
    action.sa_handler = NoteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

int TApplication::Run() {
    if (FMainForm) FMainForm->show();
    return exec();
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& error) {
        ShowErrorMessage(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown exception"));
    }
}

void TApplication::Adopt(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

}  // namespace platform
