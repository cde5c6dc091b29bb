// The toolkit's promises to forms, with a small probe form whose handlers
// count their calls and throw on demand.

#include <QAccessible>
#include <QAbstractButton>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MessageCatcher.h"
#include "ProbeDescriptions.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"
#include "platform/Termination.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormReader.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/qt/QtPeers.h"

using toolkit::qt::WidgetOf;

class TProbeForm : public toolkit::TForm {
public:
    const toolkit::TClassInfo& ClassType() const override {
        static const toolkit::TClassInfo published = toolkit::TClassInfo("TProbeForm")
                                                         .Field("Button1", &TProbeForm::Button1)
                                                         .Method("FormShow", &TProbeForm::FormShow)
                                                         .Method("Button1Click", &TProbeForm::Button1Click)
                                                         .Method("FormCloseQuery", &TProbeForm::FormCloseQuery);
        return published;
    }

    toolkit::TButton* Button1 = nullptr;
    int Shows = 0;
    int Clicks = 0;
    int CloseQueries = 0;
    // The handler named here throws.
    std::string Throwing;

    void FormShow() { Call("FormShow", Shows); }
    void Button1Click() { Call("Button1Click", Clicks); }
    void FormCloseQuery(bool&) { Call("FormCloseQuery", CloseQueries); }

private:
    void Call(const std::string& Handler, int& Count) {
        ++Count;
        if (Throwing == Handler) throw std::runtime_error("失敗: " + Handler);
    }
};

// The probe form's class without its Button1Click: the probe's description,
// which this program carries as the resource TPROBEFORM, binds a handler
// that this class does not publish.
class TUnfitProbeForm : public toolkit::TForm {
public:
    const toolkit::TClassInfo& ClassType() const override {
        static const toolkit::TClassInfo published = toolkit::TClassInfo("TProbeForm")
                                                         .Field("Button1", &TUnfitProbeForm::Button1)
                                                         .Method("FormShow", &TUnfitProbeForm::FormShow)
                                                         .Method("FormCloseQuery", &TUnfitProbeForm::FormCloseQuery);
        return published;
    }

    toolkit::TButton* Button1 = nullptr;
    void FormShow() {}
    void FormCloseQuery(bool&) {}
};

namespace {

// With this argument the program is a window program whose start-up fails:
// it makes its application and then a form that does not fit its
// description, without catching what that throws. It answers the message
// box as a user would, printing "box: ICON: TEXT" first.
constexpr const char* kUnfitStartUp = "--unfit-start-up";

int UnfitStartUp(int argc, char** argv) {
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        const QByteArray line = "box: " + QByteArray(box->icon() == QMessageBox::Critical ? "error" : "other") + ": " +
                                box->text().toUtf8() + "\n";
        // The program may end without flushing what it printed.
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    TUnfitProbeForm* form = nullptr;
    if (const platform::TResult<void> made = application.CreateForm(form); !made)
        return application.ShowFailure(made.Error());
    return 0;
}

using testing_support::ProbeDescription;
using testing_support::Replaced;

std::unique_ptr<TProbeForm> MakeProbe(const std::string& Throwing = {}) {
    auto form = std::make_unique<TProbeForm>();
    form->Throwing = Throwing;
    // Every test needs the probe's window: none is a fault of the toolkit's.
    if (const platform::TResult<void> read = toolkit::ReadFormDescription(*form, ProbeDescription()); !read)
        qFatal("the probe's description was refused: %s", read.Error().Detail.English().c_str());
    return form;
}

// With this argument the program makes two probe forms and ends: what it
// says on standard error is the test's.
constexpr const char* kTwoProbes = "--two-probes";

int TwoProbes(int argc, char** argv) {
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    MakeProbe();
    MakeProbe();
    return 0;
}

QWidget& Widget(const toolkit::TForm& Form) { return *WidgetOf(Form); }
QWidget& Widget(const toolkit::TControl& Control) { return *WidgetOf(Control); }

QRect ToQRect(const toolkit::TRect& Rect) { return {Rect.Left, Rect.Top, Rect.Width, Rect.Height}; }

}  // namespace

class TToolkitTest : public QObject {
    Q_OBJECT

private slots:
    void showFiresOnceBeforeVisible() {
        const auto form = MakeProbe();
        bool visibleAtShow = true;
        const toolkit::TNotifyEvent bound = form->OnShow;
        form->OnShow = [&] {
            visibleAtShow = Widget(*form).isVisible() && Widget(*form).windowHandle()->isExposed();
            bound();
        };
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Widget(*form)));
        QVERIFY(form->Visible());
        QVERIFY(!visibleAtShow);
        Widget(*form).hide();
        form->Show();
        QCOMPARE(form->Shows, 1);
    }

    void placedAtDescribedPosition() {
        const auto form = MakeProbe();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Widget(*form)));
        QCOMPARE(Widget(*form).frameGeometry(), QRect(192, 114, 309, 228));
        QCOMPARE(ToQRect(form->BoundsRect()), QRect(192, 114, 309, 228));
        QCOMPARE(ToQRect(form->Button1->BoundsRect()), QRect(16, 24, 113, 25));
        QCOMPARE(Widget(*form->Button1).parentWidget(), &Widget(*form));
    }

    // What AT-SPI shows: the form is a frame named by its title, a control
    // without an accessible name of its own is named by its caption.
    void accessibleTextsFromDescription() {
        const auto form = MakeProbe();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Widget(*form)));
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&Widget(*form));
        QVERIFY(frame);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("共有メモリのテスト"));
        QCOMPARE(frame->text(QAccessible::Description), QStringLiteral("プローブのフォーム"));
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(&Widget(*form->FindComponent("Edit1")));
        QVERIFY(edit);
        QCOMPARE(edit->role(), QAccessible::EditableText);
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("送信するテキスト"));
        QCOMPARE(edit->text(QAccessible::Description), QStringLiteral("共有メモリへ送るテキスト"));
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&Widget(*form->Button1));
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), Widget(*form->Button1).property("text").toString());
    }

    void tabOrderFromDescription_data() {
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("reordered") << QStringList{"Button2", "Edit1", "Button1", "Button3"};
        // The same ring as the order made (Edit1, Button1, Button2, Button3), entered elsewhere.
        QTest::newRow("turned") << QStringList{"Button2", "Button3", "Edit1", "Button1"};
    }

    // The window starts at the first tab stop and Tab goes round the stops in
    // the description's order, whatever the order the controls were made in.
    void tabOrderFromDescription() {
        QFETCH(QStringList, stops);
        std::string more;
        for (const char* name : {"Button2", "Button3"})
            more += std::string("  <widget class=\"TButton\" name=\"") + name + "\"/>\n";
        std::string tabstops;
        for (const QString& stop : stops) tabstops += "<tabstop>" + stop.toStdString() + "</tabstop>";
        std::string description = Replaced(ProbeDescription(), " </widget>\n <tabstops>", more + " </widget>\n <tabstops>");
        description = Replaced(description, "<tabstop>Button1</tabstop>\n  <tabstop>Edit1</tabstop>", tabstops);
        TProbeForm form;
        QVERIFY(toolkit::ReadFormDescription(form, description));
        form.Show();
        QApplication::setActiveWindow(&Widget(form));
        QVERIFY(QTest::qWaitForWindowActive(&Widget(form)));
        for (qsizetype i = 0; i <= stops.size(); ++i) {
            const QString& expected = stops[i % stops.size()];
            QCOMPARE(QApplication::focusWidget(), &Widget(*form.FindComponent(expected.toStdString())));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    void colourFromDescription_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("role");
        QTest::newRow("Highlight") << "QPalette::Highlight" << int(QPalette::Highlight);
        QTest::newRow("Base") << "QPalette::Base" << int(QPalette::Base);
    }

    // The form is painted with the palette role its description names.
    void colourFromDescription() {
        QFETCH(QString, written);
        QFETCH(int, role);
        TProbeForm form;
        QVERIFY(toolkit::ReadFormDescription(form, Replaced(ProbeDescription(), "QPalette::Button", written.toStdString())));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Widget(form)));
        const QColor expected = QApplication::palette().color(QPalette::ColorRole(role));
        QVERIFY(expected != QApplication::palette().color(QPalette::Button));
        QCOMPARE(Widget(form).grab().toImage().pixelColor(4, 4), expected);
    }

    void buttonPresses_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::NoModifier) << 1;
        // As X gives the keypad's Enter.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::newRow("Shift+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << 0;
        QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
    }

    // Keys, the mouse and Click all run the one handler.
    void buttonPresses() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        const auto form = MakeProbe();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Widget(*form)));
        QWidget& button = Widget(*form->Button1);
        button.setFocus();
        QTest::keyClick(&button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form->Clicks, clicks);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(form->Clicks, clicks + 1);
        form->Button1->Click();
        QCOMPARE(form->Clicks, clicks + 2);
    }

    void handlerException_data() {
        QTest::addColumn<QString>("handler");
        QTest::newRow("FormShow") << "FormShow";
        QTest::newRow("Button1Click") << "Button1Click";
        QTest::newRow("FormCloseQuery") << "FormCloseQuery";
    }

    // Shown in an error box; the form and the loop go on. A close whose
    // handler threw does not happen.
    void handlerException() {
        QFETCH(QString, handler);
        const auto form = MakeProbe(handler.toStdString());
        const TCaughtMessage shown = CatchMessage([&] {
            form->Show();
            QTest::mouseClick(&Widget(*form->Button1), Qt::LeftButton);
            form->Close();
        });
        QVERIFY(shown.Shown);
        QCOMPARE(shown.Text, QStringLiteral("失敗: ") + handler);
        QCOMPARE(shown.Icon, QMessageBox::Critical);
        QCOMPARE(shown.Title, QString::fromStdString(toolkit::Application->Title));
        QCOMPARE(form->Visible(), handler == u"FormCloseQuery");

        form->Throwing.clear();
        form->Show();
        QTest::mouseClick(&Widget(*form->Button1), Qt::LeftButton);
        QCOMPARE(form->Clicks, 2);
        QVERIFY(form->Close());
        QVERIFY(!form->Visible());
    }

    void descriptionMismatch_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("named");
        for (const testing_support::TDescriptionMismatch& mismatch : testing_support::kDescriptionMismatches)
            QTest::newRow(mismatch.What) << QString::fromUtf8(mismatch.From) << QString::fromUtf8(mismatch.To)
                                         << QString::fromUtf8(mismatch.Named);
    }

    // Fails loudly, naming what does not fit, and before any window is made.
    void descriptionMismatch() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, named);
        const std::string description = Replaced(ProbeDescription(), from.toStdString(), to.toStdString());
        TProbeForm form;
        const platform::TResult<void> read = toolkit::ReadFormDescription(form, description);
        if (read) QFAIL("a description that does not fit the form was accepted");
        const std::string why = read.Error().Detail.InUserLanguage();
        QVERIFY2(QString::fromStdString(why).contains(named), why.c_str());
        QVERIFY(!form.Peer());
        QCOMPARE(QApplication::topLevelWidgets().size(), 0);
    }

    // What the toolkit could not do at the start (here make a form its
    // description does not fit) is shown in an error box, and the program
    // then ends with status 3, as on Windows.
    void uncaughtAtStartUp() {
        const testing_support::TRunResult run =
            testing_support::RunToEnd({QCoreApplication::applicationFilePath().toStdString(), kUnfitStartUp});
        QCOMPARE(run.ExitCode, 3);
        QCOMPARE(QString::fromStdString(run.Output).count(QStringLiteral("box: ")), 1);
        QVERIFY2(run.Output.starts_with("box: error: "), run.Output.c_str());
        QVERIFY2(run.Output.find("has no handler Button1Click") != std::string::npos, run.Output.c_str());
    }

    // Forms are read without Qt's UI loader, which links OpenGL and loads
    // every Designer plugin, Qt Quick's among them.
    void noUiLoaderLibrariesLoaded() {
        const auto form = MakeProbe();
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char* library : {"libQt6UiTools", "libQt6Designer", "/designer/", "libQt6OpenGL", "libQt6Quick"})
            QVERIFY2(!mapped.contains(library), library);
    }

    void messageOwner_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QPoint>("at");     // the form's outer frame
        QTest::addColumn<QString>("edge");  // where the screen stops the box, if it does
        QTest::newRow("no form") << false << QPoint() << "";
        QTest::newRow("a form off the screen's centre") << true << QPoint(40, 30) << "";
        QTest::newRow("a form at the bottom right") << true << QPoint(640, 660) << "bottom right";
        QTest::newRow("a form beyond the top left") << true << QPoint(-250, -180) << "top left";
    }

    // The box belongs to the active form and is centred on it, kept on the
    // screen; without one it is centred on the screen.
    void messageOwner() {
        QFETCH(bool, shown);
        QFETCH(QPoint, at);
        QFETCH(QString, edge);
        const auto form = MakeProbe();
        if (shown) {
            form->Show();
            Widget(*form).move(at);
            QApplication::setActiveWindow(&Widget(*form));
            QVERIFY(QTest::qWaitForWindowActive(&Widget(*form)));
        }
        const TCaughtMessage message = CatchMessage([&] { toolkit::ShowMessage("東京都"); });
        QVERIFY(message.Shown);
        QCOMPARE(message.Owner, shown ? &Widget(*form) : nullptr);
        QVERIFY(message.Screen.contains(message.Frame));
        const QRect around = shown ? Widget(*form).frameGeometry() : message.Screen;
        if (edge.isEmpty()) {
            QVERIFY(qAbs(message.Frame.center().x() - around.center().x()) <= 2);
            QVERIFY(qAbs(message.Frame.center().y() - around.center().y()) <= 2);
        } else if (edge == u"bottom right") {
            QCOMPARE(message.Frame.bottomRight(), message.Screen.bottomRight());
        } else {
            QCOMPARE(message.Frame.topLeft(), message.Screen.topLeft());
        }
    }

    void messageTitleFits_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wider");  // than the screen
        QTest::newRow("short, no text") << "Kyoyu" << "" << false;
        QTest::newRow("long, short text") << "共有メモリのテスト、共有メモリのテスト" << "東京都" << false;
        QTest::newRow("wider than the screen") << QString("共有メモリのテスト").repeated(12) << "東京都" << true;
    }

    // A window manager draws the title beside the title bar's icon and its
    // buttons: the box is wide enough for the title and three more lines,
    // unless that is wider than the screen, which then holds it. On Wayland
    // Qt draws the bar itself: it centres the title in the frame and shows it
    // only up to 77 pixels from the frame's right edge, where its buttons
    // begin (its bradient decoration's three 18-pixel buttons, their gaps
    // and margins), so the frame is the title and twice that wide.
    void messageTitleFits() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, wider);
        const std::string previous = std::exchange(toolkit::Application->Title, title.toStdString());
        const TCaughtMessage message = CatchMessage([&] { toolkit::ShowMessage(text.toStdString()); });
        toolkit::Application->Title = previous;
        QVERIFY(message.Shown);
        QCOMPARE(message.Title, title);
        QCOMPARE(message.Text, text);
        const QFontMetrics metrics(QApplication::font());
        QCOMPARE(metrics.horizontalAdvance(title) > message.Screen.width(), wider);
        QVERIFY(message.Screen.contains(message.Frame));
        const int needed = metrics.horizontalAdvance(title) +
                           (QGuiApplication::platformName() == u"wayland" ? 2 * 77 : 3 * metrics.height());
        if (!wider)
            QVERIFY2(message.Frame.width() >= needed,
                     qPrintable(QStringLiteral("%1 wide, not %2").arg(message.Frame.width()).arg(needed)));
    }

    void missingFaceSaidOnce_data() {
        QTest::addColumn<bool>("latinOnly");
        QTest::addColumn<int>("lines");
        QTest::newRow("Latin faces only") << true << 1;
        QTest::newRow("the machine's faces") << false << 0;
    }

    // Without a face for the forms' texts, drawn as boxes, the program says
    // so once on standard error, naming the package to install; with one it
    // says nothing.
    void missingFaceSaidOnce() {
        QFETCH(bool, latinOnly);
        QFETCH(int, lines);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::vector<std::string> command{"env"};
        if (latinOnly) {
            QFile config(folder.filePath(QStringLiteral("fonts.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                         "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" +
                         folder.path().toUtf8() + "</cachedir></fontconfig>\n");
            config.close();
            command.push_back("FONTCONFIG_FILE=" + config.fileName().toStdString());
        }
        command.push_back(QCoreApplication::applicationFilePath().toStdString());
        command.push_back(kTwoProbes);
        const testing_support::TRunResult run = testing_support::StderrOf(command);
        QCOMPARE(run.ExitCode, 0);
        const QString said = QString::fromStdString(run.Output);
        const QString line = QCoreApplication::applicationName() +
                             ": no installed font can show the window's texts; install the package fonts-ipafont-gothic\n";
        QVERIFY2(said.count(line) == lines, run.Output.c_str());
        QVERIFY2(said.count(QStringLiteral("fonts-ipafont-gothic")) == lines, run.Output.c_str());
    }

    void messageLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF") << "東京都\r\n京都府\r\n" << "東京都\n京都府\n";
        QTest::newRow("lone CR") << "a\rb" << "a\nb";
        QTest::newRow("LF") << "a\nb" << "a\nb";
        QTest::newRow("markup") << "<b>x</b>" << "<b>x</b>";
        QTest::newRow("empty") << "" << "";
    }

    // ShowMessage takes UTF-8 bytes.
    void messageLines() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const TCaughtMessage message = CatchMessage([&] { toolkit::ShowMessage(text.toStdString()); });
        QVERIFY(message.Shown);
        QCOMPARE(message.Text, shown);
        QCOMPARE(message.Format, Qt::PlainText);
        QCOMPARE(message.Icon, QMessageBox::NoIcon);
        QCOMPARE(message.Title, QString::fromStdString(toolkit::Application->Title));
        QCOMPARE(message.FontFamily, QStringLiteral("IPAPGothic"));  // Japanese texts in a Japanese face
    }
};

int main(int argc, char** argv) {
    platform::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], kUnfitStartUp) == 0) return UnfitStartUp(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], kTwoProbes) == 0) return TwoProbes(argc, argv);
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    TToolkitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ToolkitTest.moc"
