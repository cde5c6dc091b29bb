// The application object with every backend: the forms it owns, the loop's
// end with the main form, stop requests, what a handler throws, what its
// calls could not do, and what escapes main.
#include "Application.h"

#include <cstdlib>
#include <exception>

#include "Backend.h"
#include "platform/Messages.h"
#include "platform/Termination.h"

namespace toolkit {

TApplication* Application = nullptr;

namespace {

// The status of a program that ended on what the toolkit could not do, or
// on an exception nothing caught.
constexpr int kExitUncaught = 3;

// The window's program may have no console to print to (a Windows GUI
// program never has; a desktop entry's output goes nowhere), and what
// escapes main all the same (thrown outside the toolkit's calls, which give
// results) must still reach the user: it is shown, then the program ends at
// once. main's objects were never unwound, so exit's handlers must not run
// beside them.
[[noreturn]] void ShowUncaught() {
    if (std::current_exception()) ShowBox(HandledExceptionText(), TMessageKind::Error);
    std::_Exit(kExitUncaught);
}

}  // namespace

TApplication::TApplication(int& ArgumentCount, char** Arguments) : FStopWaitable(platform::kNoStopWaitable) {
    FPeer = MakeApplicationPeer(ArgumentCount, Arguments);
    Title = FPeer->ProgramName();
    Application = this;
    FPreviousTerminate = std::set_terminate(ShowUncaught);
}

TApplication::~TApplication() {
    // No box can be shown without the application.
    std::set_terminate(FPreviousTerminate);
    // Forms are the system's windows: they go while its application exists.
    FForms.clear();
    Application = nullptr;
}

platform::TResult<void> TApplication::Initialize() {
    return Caught([this] {
        FPeer->Initialize();
        FStopWaitable = platform::StopRequestWaitable();
    });
}

platform::TResult<int> TApplication::Run() {
    return Caught([this] {
        if (FMainForm) FMainForm->Show();
        // A request to stop asks the main form the close question, as its
        // close button does, so that the form lets go of what it holds.
        return FPeer->Run(FStopWaitable, [this] {
            if (platform::TakeStopRequest() && FMainForm) FMainForm->Close();
        });
    });
}

int TApplication::ShowFailure(const platform::TFailure& Failure) {
    ShowBox(Failure.Detail.InUserLanguage(), TMessageKind::Error);
    return kExitUncaught;
}

void TApplication::HandleException() { ShowBox(HandledExceptionText(), TMessageKind::Error); }

void TApplication::Adopt(std::unique_ptr<TForm> Form) {
    if (!FMainForm) FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

std::size_t SystemOptionSpan(std::span<char* const> Rest) {
    if (Rest.empty() || !Rest.front()) return 0;
    std::string_view argument = Rest.front();
    if (argument.starts_with("--")) argument.remove_prefix(1);
    for (const TSystemOption& option : SystemOptions()) {
        if (argument == option.Name) return option.TakesValue ? 2 : 1;
        if (option.TakesJoinedValue && argument.starts_with(option.Name) && argument[option.Name.size()] == '=')
            return 1;
    }
    return 0;
}

std::string HandledExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return platform::Translated("Unknown exception");
    }
}

}  // namespace toolkit
