// The floor for the window's start-up: the least a Qt 6 Widgets program does
// to show one window with Japanese text.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("共有メモリのテスト"));
    label.resize(309, 228);
    label.show();
    return application.exec();
}
