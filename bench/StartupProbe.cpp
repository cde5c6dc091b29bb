// Linked into a window program for the start-up benchmark: once the first
// paint of a window has reached the screen, prints the wall clock in
// nanoseconds and the peak resident set in KiB, and closes the windows as a
// user would, so that the program leaves through its own close path.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value) return value;
    }
    return -1;
}

void Report() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, PeakResidentKiB());
    std::fflush(stdout);
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

class TFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && !FSeen && Watched->isWidgetType() &&
            static_cast<QWidget*>(Watched)->isWindow()) {
            FSeen = true;
            // Queued: runs once this paint has been flushed to the window.
            QMetaObject::invokeMethod(qApp, &Report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool FSeen = false;
};

void InstallProbe() { qApp->installEventFilter(new TFirstPaint); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
