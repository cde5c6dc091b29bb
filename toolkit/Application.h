#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormReader.h"
#include "Forms.h"

namespace toolkit {

// The system's side of the application (see Backend.h).
class TApplicationPeer;

// The application object: owns the forms, runs the message loop until the
// main form has closed, shows what an event handler throws, and takes a
// request to stop the program (see platform/os/Termination.h) as the main
// form's close question. Its calls give what they could not do as a failure
// (a form description that does not fit its form), which ShowFailure says;
// while it lives, an exception that escapes main all the same is shown in
// an error box and ends the program with status 3. Made in main after platform::StartProgram
// (see platform/Termination.h), before the system starts any thread: the
// backend's files must not take a standard stream's number, and its threads
// (Qt makes some) must leave the stop requests to the loop.
class TApplication {
public:
    TApplication(int& ArgumentCount, char** Arguments);
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    // Settings every form relies on (the system's faces and controls), and
    // stop requests taken from now on.
    platform::TResult<void> Initialize();

    // Makes a form of class T from its description (the resource named after
    // the class in upper case) and stores it in Reference. The first form
    // made is the main form.
    template <class T, class... TArgs>
    platform::TResult<void> CreateForm(T*& Reference, TArgs&&... Arguments) {
        std::unique_ptr<T> form;
        KYOYU_TRY(Caught([&] { form = std::make_unique<T>(std::forward<TArgs>(Arguments)...); }));
        KYOYU_TRY(ReadFormResource(*form));
        T* made = form.get();
        KYOYU_TRY(Caught([&] { Adopt(std::move(form)); }));
        Reference = made;
        return {};
    }

    // Shows the main form and runs the loop; returns when the main form has closed.
    platform::TResult<int> Run();

    // Says Failure, what one of the calls above gave, in an error box, as
    // what escapes main is said (a window's program may have no console):
    // the status the program then ends with.
    int ShowFailure(const platform::TFailure& Failure);

    TForm* MainForm() const { return FMainForm; }

    // Call inside a catch block: shows the exception being handled in an
    // error box, and the loop goes on.
    void HandleException();

    // The title of the message boxes (a multi-byte string); the program's
    // name unless set.
    std::string Title;

private:
    void Adopt(std::unique_ptr<TForm> Form);

    std::unique_ptr<TApplicationPeer> FPeer;
    std::terminate_handler FPreviousTerminate = nullptr;
    std::intptr_t FStopWaitable;
    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
};

// For the program's help: the options its system's toolkit takes from the
// command line itself, which the application object takes out of main's
// arguments: a paragraph to end the help with, or nothing where it takes none.
std::string SystemOptionsHelp();

// One of those options: its name with one dash (two are taken as well),
// whether the next argument is its value, and whether its value may instead
// follow its name after '=' ("-style=Fusion").
struct TSystemOption {
    std::string_view Name;
    bool TakesValue;
    bool TakesJoinedValue;
};

// The system's toolkit's options, known by name before the application
// object is made, so that the program can tell a usage error from them
// without a display; none where the toolkit takes none.
std::span<const TSystemOption> SystemOptions();

// How many arguments one of those options spans at the head of Rest (the
// rest of main's arguments): 1, or 2 with a value as the next argument
// (which Rest may lack), or 0 where Rest's head is none of them.
std::size_t SystemOptionSpan(std::span<char* const> Rest);

// The one application object, while it exists.
extern TApplication* Application;

// Runs an event handler so that nothing it throws reaches the backend's own
// code (Qt's is built without exceptions; a Win32 window procedure must not
// be left by one): it is shown and the loop goes on.
template <class THandler>
void CallHandler(THandler&& Call) {
    try {
        std::forward<THandler>(Call)();
    } catch (...) {
        Application->HandleException();
    }
}

}  // namespace toolkit
