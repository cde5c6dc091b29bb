#pragma once

#include <QApplication>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "Form.h"
#include "FormReader.h"

namespace platform {

// The application object: owns the forms, runs the event loop until the main
// form has closed and shows what an event handler throws.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Settings every form relies on: the Japanese faces, the loop's end.
    void Initialize();

    // Makes a form of class T from its description (the resource named after
    // the class in upper case) and stores it in Reference. The first form
    // made is the main form.
    template <class T, class... Args>
    void CreateForm(T*& Reference, Args&&... Arguments) {
        auto form = std::make_unique<T>(std::forward<Args>(Arguments)...);
        ReadFormResource(*form);
        Reference = form.get();
        Adopt(std::move(form));
    }

    // Shows the main form and runs the loop; returns when the main form has closed.
    int Run();

    TForm* MainForm() const { return FMainForm; }

    // Call inside a catch block: shows the exception being handled.
    void HandleException();

    // The title of the message boxes; the program's name unless set.
    QString Title;

private:
    void Adopt(std::unique_ptr<TForm> Form);
    // SIGTERM (the system shutting down, or a kill), SIGINT and SIGHUP ask
    // the main form the close question, so the program leaves through it.
    void AskCloseOnTermination();

    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
};

// The one application object, while it exists.
extern TApplication* Application;

// Runs an event handler so that nothing it throws reaches the toolkit's own
// code (which is built without exceptions): it is shown and the loop goes on.
template <class Handler>
void CallHandler(Handler&& Call) {
    try {
        std::forward<Handler>(Call)();
    } catch (...) {
        Application->HandleException();
    }
}

}  // namespace platform
