#include "Frame.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
    platform::TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(FrameForm);
    return application.Run();
}
