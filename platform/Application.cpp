#include "Application.h"

#include <exception>

#include "Dialogs.h"
#include "FontSubstitutes.h"

namespace platform {

TApplication* Application = nullptr;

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
