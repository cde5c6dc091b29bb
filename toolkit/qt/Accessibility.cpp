// What screen readers find through AT-SPI: the description's accessible
// names, forms as frames, and no wait on a session bus that nobody started.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "QtBackend.h"

namespace toolkit {
namespace {

// A form is a frame to screen readers, named by its title; Qt takes any
// other top-level widget for a bare filler.
QAccessibleInterface* FormAccessible(const QString& /*ClassName*/, QObject* Object) {
    auto* widget = qobject_cast<QWidget*>(Object);
    if (!widget || !widget->isWindow() || !dynamic_cast<TFormPeer*>(widget)) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // The user's bus of a systemd session, which libdbus finds by itself.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

}  // namespace

void qt::SetAccessibleText(QWidget& Widget, const TAccessibleText& Text) {
    static const bool formsAreFrames = (QAccessible::installFactory(FormAccessible), true);
    (void)formsAreFrames;
    if (!Text.Name.empty()) Widget.setAccessibleName(FromUtf8(Text.Name));
    if (!Text.Description.empty()) Widget.setAccessibleDescription(FromUtf8(Text.Description));
}

void qt::KeepOffAutolaunchedBus() {
    if (HasSessionBus()) return;
    // Without a session bus libdbus would start one through X11 (dbus-launch),
    // and Qt's accessibility bridge waits on it in the window's thread, for
    // up to 25 s a call, whenever neither that bus nor the accessibility bus
    // it leads to answers. An address of no known kind fails at once instead.
    // A screen reader runs in a session that has its bus, and is heard there.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace toolkit
