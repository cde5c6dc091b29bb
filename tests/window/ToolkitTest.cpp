// The toolkit's promises to forms, with a small probe form whose handlers
// count their calls and throw on demand.

#include <QBuffer>
#include <QFile>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "MessageCatcher.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/FormReader.h"
#include "platform/StdCtrls.h"

// Checks how forms are read from a description, shown, clicked and closed, and how messages and
// exceptions reach the user. Most tests build this probe through MakeProbe, which sets the handler
// that is to throw and then reads the fixture description. Events run the slots, and these go
// through Call, which counts and may throw; the tests then compare the counters and the caught
// message box. The mismatch tests alter the description text before reading it. The slots and the
// property must keep the names that the description uses, because they are matched as text.
class TProbeForm : public platform::TForm {
    Q_OBJECT
    Q_PROPERTY(platform::TButton* Button1 MEMBER Button1)

public:
    // Null until the description has been read. It is published as a property, which is how a
    // field without its control can be noticed.
    platform::TButton* Button1 = nullptr;
    int Shows = 0;
    int Clicks = 0;
    int CloseQueries = 0;
    // The handler named here throws.
    QString Throwing;

public slots:
    void FormShow() { Call(u"FormShow", Shows); }
    void Button1Click() { Call(u"Button1Click", Clicks); }
    // Leaves the bool alone, so a close goes through unless this handler throws.
    void FormCloseQuery(bool&) { Call(u"FormCloseQuery", CloseQueries); }

private:
    // Counts before it throws, so a failing call is included. With Throwing set to "FormShow",
    // that handler throws "失敗: FormShow" in UTF-8; an empty Throwing matches no handler.
    void Call(QStringView Handler, int& Count) {
        ++Count;
        if (Throwing == Handler) throw std::runtime_error("失敗: " + Handler.toString().toStdString());
    }
};

namespace {

// Read anew at each call, so a test may change its copy without touching the others.
QByteArray ProbeDescription() {
    QFile file(QStringLiteral(KYOYU_FIXTURES "/ProbeForm.ui"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("no probe form description");
    return file.readAll();
}

// Taken by value because QBuffer needs a byte array it may modify. The buffer only points to it
// and is gone before the parameter is.
void Read(TProbeForm& Form, QByteArray Description) {
    QBuffer buffer(&Description);
    buffer.open(QIODevice::ReadOnly);
    platform::ReadFormDescription(Form, buffer);
}

std::unique_ptr<TProbeForm> MakeProbe(const QString& Throwing = {}) {
    auto form = std::make_unique<TProbeForm>();
    // Set before the description is read, so the handler is already armed when the first event
    // comes.
    form->Throwing = Throwing;
    Read(*form, ProbeDescription());
    return form;
}

}  // namespace

class TToolkitTest : public QObject {
    Q_OBJECT

private slots:
    void showFiresOnceBeforeVisible() {
        const auto form = MakeProbe();
        bool visibleAtShow = true;
        // Qt may report a widget as visible while it is still handling the show, so exposure is
        // asked as well: only both together mean that the window is on the screen.
        connect(form.get(), &platform::TForm::OnShow, [&] { visibleAtShow = form->isVisible() && form->windowHandle()->isExposed(); });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(!visibleAtShow);
        // Hiding is not closing: the second show must leave the count at 1.
        form->hide();
        form->show();
        QCOMPARE(form->Shows, 1);
    }

    void placedAtDescribedPosition() {
        const auto form = MakeProbe();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->frameGeometry(), QRect(40, 30, 200, 100));
    }

    void buttonPresses_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << int(Qt::Key_Space) << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << 1;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 1;
        // The counter-example: a key that does not press the button must leave the count at 0.
        QTest::newRow("a letter") << int(Qt::Key_A) << 0;
    }

    void buttonPresses() {
        QFETCH(int, key);
        QFETCH(int, clicks);
        const auto form = MakeProbe();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Button1->setFocus();
        QTest::keyClick(form->Button1, Qt::Key(key));
        QCOMPARE(form->Clicks, clicks);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // One more than the key gave, so the row for a letter expects 1 here and the others 2.
        // This also shows that the key left the button working.
        QCOMPARE(form->Clicks, clicks + 1);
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
        const auto form = MakeProbe(handler);
        // Runs all three events in each row, though only the named handler throws. One box is
        // therefore expected, whichever event raised it.
        const TCaughtMessage shown = CatchMessage([&] {
            form->show();
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            form->close();
        });
        QVERIFY(shown.Shown);
        QCOMPARE(shown.Text, QStringLiteral("失敗: ") + handler);
        QCOMPARE(shown.Icon, QMessageBox::Critical);
        QCOMPARE(shown.Title, platform::Application->Title);
        // The form stays visible only when the close question itself threw. In the other rows the
        // close has gone through.
        QCOMPARE(form->isVisible(), handler == u"FormCloseQuery");

        form->Throwing.clear();
        form->show();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // One click from the first round, counted even if it threw, and one from the second.
        QCOMPARE(form->Clicks, 2);
        QVERIFY(form->close());
    }

    void descriptionMismatch_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // The words the error message must contain, so that whoever wrote the description can find
        // the wrong place.
        QTest::addColumn<QString>("named");
        QTest::newRow("handler misspelt") << QByteArray("Button1Click()") << QByteArray("Buton1Click()") << "Buton1Click()";
        QTest::newRow("event misspelt") << QByteArray("<signal>OnClick()") << QByteArray("<signal>OnClik()") << "OnClik()";
        QTest::newRow("handler takes other arguments")
            << QByteArray("<slot>FormShow()") << QByteArray("<slot>FormCloseQuery(bool&amp;)") << "FormCloseQuery(bool&)";
        QTest::newRow("unknown sender") << QByteArray("<sender>Button1") << QByteArray("<sender>Button9") << "Button9";
        QTest::newRow("control field without its control")
            << QByteArray("name=\"Button1\"") << QByteArray("name=\"ButtonOne\"") << "Button1";
        QTest::newRow("description of another form") << QByteArray("\"TProbeForm\"") << QByteArray("\"TOtherForm\"") << "TOtherForm";
    }

    void descriptionMismatch() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, named);
        QByteArray description = ProbeDescription();
        // Guards against a changed fixture: if the text to replace were missing, the description
        // would stay valid and the row would test nothing.
        QVERIFY(description.contains(from));
        description.replace(from, to);
        TProbeForm form;
        try {
            Read(form, description);
            // QFAIL records the failure and returns; it does not throw, so the catch below does
            // not take it for the expected error.
            QFAIL("a description that does not fit the form was accepted");
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(named), error.what());
        }
    }

    // QUiLoader alone would load the Designer plugins, Qt Quick among them.
    void noDesignerPluginsLoaded() {
        // Kept until the end, so the check is made after a description has really been read and
        // while its form is alive.
        const auto form = MakeProbe();
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        // The maps list the libraries loaded into this process. The whole is read at once, as
        // files under /proc report no useful size.
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("/designer/"));
        QVERIFY(!mapped.contains("libQt6Quick"));
    }

    void messageLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF") << "東京都\r\n京都府\r\n" << "東京都\n京都府\n";
        QTest::newRow("lone CR") << "a\rb" << "a\nb";
        QTest::newRow("LF") << "a\nb" << "a\nb";
        // Tags must appear as typed, which the check for PlainText below confirms.
        QTest::newRow("markup") << "<b>x</b>" << "<b>x</b>";
        QTest::newRow("empty") << "" << "";
    }

    void messageLines() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // ShowMessage is called inside the lambda because the box opens during that call.
        const TCaughtMessage message = CatchMessage([&] { platform::ShowMessage(text); });
        QVERIFY(message.Shown);
        QCOMPARE(message.Text, shown);
        QCOMPARE(message.Format, Qt::PlainText);
        QCOMPARE(message.FontFamily, QStringLiteral("IPAPGothic"));  // Japanese texts in a Japanese face
    }
};

int main(int argc, char** argv) {
    // Constructed before the test object, because widgets need a running application and the tests
    // also read its Title.
    platform::TApplication application(argc, argv);
    application.Initialize();
    TToolkitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ToolkitTest.moc"
