#include "Frame.h"
#include "toolkit/Application.h"

int main(int argc, char** argv) {
    toolkit::TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(FrameForm);
    return application.Run();
}
