// The main window on the offscreen platform, attached to a block of its own
// per test; other processes take part through kyoyu-block.

#include <QFile>
#include <QScopeGuard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <memory>
#include <string>

#include "MessageCatcher.h"
#include "app/Frame.h"
#include "platform/Application.h"
#include "support/BlockNames.h"
#include "support/ChildProcess.h"

namespace {

using testing_support::RunToEnd;
using testing_support::TChildProcess;

// The form is built from its resource but not shown, so FormShow has not run and the caption is
// still the described one. The caller owns the form.
std::unique_ptr<TFrameForm> MakeForm(const std::string& BlockName) {
    auto form = std::make_unique<TFrameForm>(BlockName);
    platform::ReadFormResource(*form);
    return form;
}

// When this returns, FormShow has run and the title is the arrival number. A window that never
// appears ends the program through qFatal, since QVERIFY cannot be used in a function that returns
// a value.
std::unique_ptr<TFrameForm> ShowForm(const std::string& BlockName) {
    auto form = MakeForm(BlockName);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("the window was never exposed");
    return form;
}

// What one run of the peek command reported. The values are a snapshot and do not follow later
// changes to the block.
struct TPeek {
    int Count = 0;
    std::string Text;
};

// The block's counter and text as kyoyu-block sees them, without attaching.
TPeek Peek(const std::string& BlockName) {
    const auto result = RunToEnd({KYOYU_BLOCK_PATH, "--name", BlockName, "peek"});
    // Only the first newline separates the counter from the text, so line ends in the text
    // survive. The output "2", newline, "a", newline gives Count 2 and Text "a".
    const auto newline = result.output.find('\n');
    TPeek peek;
    // std::stoi throws when the output does not begin with a number, so a failed run of the
    // command cannot pass as a count of 0.
    peek.Count = std::stoi(result.output.substr(0, newline));
    peek.Text = result.output.substr(newline + 1);
    peek.Text.pop_back();  // peek ends the text with a newline
    return peek;
}

// The length is passed on, so the conversion does not stop at a null byte in the text.
QString Utf8(const std::string& Bytes) { return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size())); }

// Looks up a control by object name at any depth. A missing one stops the program, so callers may
// use the result without a null check.
QWidget* Control(QWidget& Form, const char* Name) {
    auto* control = Form.findChild<QWidget*>(QLatin1String(Name));
    if (!control) qFatal("no control %s", Name);
    return control;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the rows for
// the one it is named after. Most tests take a fresh block name, so that counters and texts of one
// test do not reach another. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TFrameFormTest : public QObject {
    Q_OBJECT

private slots:
    void describedLayout_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // The form's rectangle is in screen coordinates with its frame; those of the controls
        // below are relative to the form.
        QTest::newRow("FrameForm") << "FrameForm" << QRect(192, 114, 309, 228) << "共有メモリのテスト";
        QTest::newRow("Edit1") << "Edit1" << QRect(152, 24, 129, 20) << "東京都";
        QTest::newRow("Edit2") << "Edit2" << QRect(152, 88, 129, 20) << "京都府";
        QTest::newRow("Button1") << "Button1" << QRect(16, 24, 113, 25) << "共有メモリへ送信";
        QTest::newRow("Button2") << "Button2" << QRect(16, 88, 113, 25) << "共有メモリから受信";
        QTest::newRow("Button3") << "Button3" << QRect(16, 144, 113, 25) << "複数のデータ";
    }

    // As made, before FormShow has changed the title.
    void describedLayout() {
        QFETCH(QString, object);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        const auto form = MakeForm(testing_support::FreshBlockName());
        // The form is handled apart because findChild searches only below the widget it is called
        // on and would not find the form itself.
        QWidget* widget = object == u"FrameForm" ? form.get() : Control(*form, object.toLatin1().constData());
        QCOMPARE(widget == form.get() ? form->frameGeometry() : widget->geometry(), geometry);
        // qobject_cast gives null for another type, so each row runs only the text check that
        // suits its widget.
        if (auto* edit = qobject_cast<platform::TEdit*>(widget)) QCOMPARE(edit->Text(), text);
        if (auto* button = qobject_cast<platform::TButton*>(widget)) QCOMPARE(button->Caption(), text);
        if (widget == form.get()) QCOMPARE(form->Caption(), text);
    }

    // The described size is the outer one, frame included (the offscreen
    // platform draws a frame of its own).
    void outerGeometryWhenShown() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        QCOMPARE(form->frameGeometry(), QRect(192, 114, 309, 228));
        // A client area narrower than 309 proves that there is a frame. Without one, inner and
        // outer size would be equal and the comparison above would show nothing.
        QVERIFY(form->geometry().width() < 309);
    }

    void fieldsAreTheDescribedControls() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        // Compares pointers: each field must be the very control that carries its name, not merely
        // one like it.
        QCOMPARE(form->Edit1, Control(*form, "Edit1"));
        QCOMPARE(form->Edit2, Control(*form, "Edit2"));
        QCOMPARE(form->Button1, Control(*form, "Button1"));
        QCOMPARE(form->Button2, Control(*form, "Button2"));
        QCOMPARE(form->Button3, Control(*form, "Button3"));
    }

    void tabOrder() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        // Keyboard focus needs an active window, so the test waits for that before it asks for the
        // focus widget.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(QApplication::focusWidget(), form->Edit1);
        // The order after the starting Edit1. The last entry is Edit1 again, which checks that the
        // tab order wraps round.
        const QWidget* expected[] = {form->Edit2, form->Button1, form->Button2, form->Button3, form->Edit1};
        for (const QWidget* next : expected) {
            // The key goes to whatever has the focus now, so each step starts where the one before
            // ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Characters 12 pixels high in a Japanese face, every caption inside its button.
    void japaneseFontFits() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        // QFontInfo tells which font was really matched, while form->font() only tells what was
        // asked for.
        const QFontInfo info(form->font());
        QCOMPARE(info.pixelSize(), 12);
        QCOMPARE(info.family(), QStringLiteral("IPAPGothic"));
        for (const platform::TButton* button : {form->Button1, form->Button2, form->Button3}) {
            const QFontMetrics metrics(button->font());
            for (const QChar c : button->Caption()) QVERIFY2(metrics.inFont(c), qPrintable(button->Caption()));
            // Leaves 4 pixels of the width free: a button 113 wide may hold a caption of at most
            // 109.
            QVERIFY2(metrics.horizontalAdvance(button->Caption()) <= button->width() - 4, qPrintable(button->Caption()));
        }
    }

    void buttonFaceColour() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        // The colour role the form reports, the palette entry its window is painted with and the
        // background filling are checked apart, as the first could be right without the others.
        QCOMPARE(form->Color(), QPalette::Button);
        QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
        QVERIFY(form->autoFillBackground());
    }

    // The title is the arrival number, set once at the first show.
    void titlesAreArrivalNumbers() {
        const std::string name = testing_support::FreshBlockName();
        auto first = ShowForm(name);
        QCOMPARE(first->Caption(), QStringLiteral("1"));
        const auto second = ShowForm(name);
        QCOMPARE(second->Caption(), QStringLiteral("2"));
        QVERIFY(first->close());
        // Destroying the closed form must not release the block a second time. The close takes the
        // counter from 2 to 1, so the third form gets "2"; a second release would have given it
        // "1".
        first.reset();
        const auto third = ShowForm(name);
        QCOMPARE(third->Caption(), QStringLiteral("2"));
        // Titles are not unique: second keeps its "2" although another form has since arrived with
        // the same number.
        QCOMPARE(second->Caption(), QStringLiteral("2"));
        QCOMPARE(Peek(name).Count, 2);
    }

    void sendThenReceive_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        // One byte per character in UTF-8, so this is 1020 bytes, the longest text that comes back
        // whole.
        const QString longest(1020, QLatin1Char('a'));
        QTest::newRow("japanese") << "大阪府" << "大阪府";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("fills the area") << longest << longest;
        QTest::newRow("cut to the area") << longest + "bc" << longest;
        // 341 three-byte characters are 1023 bytes: the cut drops the last one whole.
        QTest::newRow("cut between characters") << QString(341, QChar(u'あ')) << QString(340, QChar(u'あ'));
    }

    void sendThenReceive() {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        const auto form = ShowForm(testing_support::FreshBlockName());
        form->Edit1->SetText(sent);
        // Button1 puts the text of Edit1 into the block and Button2 brings the block's text into
        // Edit2, so the round trip goes through the block.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QCOMPARE(form->Edit2->Text(), received);
    }

    void receiveFromUnwrittenBlock() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        // Edit2 starts with the described 京都府, so an empty text shows that Button2 did replace it.
        QCOMPARE(form->Edit2->Text(), QString());
    }

    // The box shows the two lines; Button2 then puts both, CR LF and all, in Edit2.
    void twoLinesAtOnce() {
        const std::string name = testing_support::FreshBlockName();
        const auto form = ShowForm(name);
        // The click is made inside the lambda because the box opens during it.
        const TCaughtMessage message = CatchMessage([&] { QTest::mouseClick(form->Button3, Qt::LeftButton); });
        QVERIFY(message.Shown);
        // The box shows plain LF line ends, while the block, checked below, holds CR LF.
        QCOMPARE(message.Text, QStringLiteral("東京都\n京都府\n"));
        QCOMPARE(message.Title, platform::Application->Title);
        QCOMPARE(message.Icon, QMessageBox::NoIcon);
        QVERIFY(qAbs(message.Frame.center().x() - message.Screen.center().x()) <= 2);
        QVERIFY(qAbs(message.Frame.center().y() - message.Screen.center().y()) <= 2);
        QCOMPARE(Utf8(Peek(name).Text), QStringLiteral("東京都\r\n京都府\r\n"));
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QCOMPARE(form->Edit2->Text(), QStringLiteral("東京都\r\n京都府\r\n"));
    }

    // Texts cross as UTF-8 even under LC_ALL=C (the test's environment).
    void acrossProcesses() {
        const std::string name = testing_support::FreshBlockName();
        TChildProcess holder({KYOYU_BLOCK_PATH, "--name", name, "hold"});
        // Reading the holder's first line also waits until it has attached, so the form is sure to
        // arrive second.
        QCOMPARE(holder.ReadLine(), std::string("1"));
        const auto form = ShowForm(name);
        QCOMPARE(form->Caption(), QStringLiteral("2"));

        // The command must succeed before the form receives, or Button2 would show an older text
        // and the failure would point to the wrong place.
        QCOMPARE(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "write", "北海道"}).exitCode, 0);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QCOMPARE(form->Edit2->Text(), QStringLiteral("北海道"));

        form->Edit1->SetText(QStringLiteral("沖縄県"));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The newline at the end comes from the read command, not from the text sent.
        QCOMPARE(Utf8(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "read"}).output), QStringLiteral("沖縄県\n"));
        // The holder keeps its place until its input closes. After that it must end by itself with
        // exit code 0.
        holder.CloseStdin();
        QCOMPARE(holder.Wait(), 0);
    }

    void unattachable_data() {
        QTest::addColumn<QString>("name");
        // Tells the test to put a foreign file in the block's place first. The other rows fail by
        // their names alone.
        QTest::addColumn<bool>("squatted");
        QTest::newRow("slash inside") << "kyoyu/test" << false;
        QTest::newRow("too long") << QString(300, QLatin1Char('k')) << false;
        // A file others may read is no block of ours, even for root.
        QTest::newRow("squatter file") << QString::fromStdString(testing_support::FreshBlockName()) << true;
    }

    // Title "0"; Button1 stores nothing, Button2 empties Edit2, Button3 shows an empty box.
    void unattachable() {
        QFETCH(QString, name);
        QFETCH(bool, squatted);
        QFile squatter(QString::fromStdString(testing_support::ShmPath(name.toStdString())));
        // Runs on each way out, also when a QVERIFY returns early, so the file is not left behind.
        // It refers to squatter and is declared after it, so it runs before that object is
        // destroyed.
        const auto removeSquatter = qScopeGuard([&] {
            if (squatted) squatter.remove();
        });
        if (squatted) {
            // NewOnly fails when the file already exists, so the test never overwrites or later
            // mistakes something that was there before.
            QVERIFY(squatter.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QVERIFY(squatter.resize(1028));
            // Read permission for group and others is what this row is about; the mode is set
            // explicitly so that it does not depend on the umask.
            QVERIFY(squatter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            squatter.close();
        }
        const auto form = ShowForm(name.toStdString());
        QCOMPARE(form->Caption(), QStringLiteral("0"));
        ExpectActsUnattached(*form);
    }

    // Someone else calls the close off after FormCloseQuery: the window stays,
    // holds no block, and a second close question releases nothing more.
    void closeCalledOff() {
        const std::string name = testing_support::FreshBlockName();
        TChildProcess holder({KYOYU_BLOCK_PATH, "--name", name, "hold"});
        QCOMPARE(holder.ReadLine(), std::string("1"));
        const auto form = ShowForm(name);
        QCOMPARE(Peek(name).Count, 2);
        // Qt calls directly connected slots in the order of connection. The form's own handler was
        // connected while its resource was read, so this one runs after it and has the last word.
        const auto refusal = connect(form.get(), &platform::TForm::OnCloseQuery, [](bool& CanClose) { CanClose = false; });

        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        // The counter goes from 2 to 1 at the first close question and stays there at the second,
        // which leaves the holder's place alone.
        QCOMPARE(Peek(name).Count, 1);
        QVERIFY(!form->close());
        QCOMPARE(Peek(name).Count, 1);
        // The title is not recomputed: it still shows the arrival number although the form no
        // longer counts.
        QCOMPARE(form->Caption(), QStringLiteral("2"));

        // Written by another process so that there is something in the block that the detached
        // form could wrongly read or overwrite.
        QCOMPARE(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "write", "残り"}).exitCode, 0);
        ExpectActsUnattached(*form);
        QCOMPARE(Utf8(Peek(name).Text), QStringLiteral("残り"));

        disconnect(refusal);
        QVERIFY(form->close());
        // The close that goes through releases nothing either: the remaining 1 is the holder's.
        QCOMPARE(Peek(name).Count, 1);
        holder.CloseStdin();
        QCOMPARE(holder.Wait(), 0);
    }

private:
    // A failed check returns only from this helper. The test is marked as failed, but the caller
    // runs on.
    static void ExpectActsUnattached(TFrameForm& Form) {
        Form.Edit1->SetText(QStringLiteral("送らない"));
        QTest::mouseClick(Form.Button1, Qt::LeftButton);
        QTest::mouseClick(Form.Button2, Qt::LeftButton);
        QCOMPARE(Form.Edit2->Text(), QString());
        // Filled again after Button2 has emptied it, so the empty box below cannot come from an
        // empty Edit2.
        Form.Edit2->SetText(QStringLiteral("京都府"));
        const TCaughtMessage message = CatchMessage([&] { QTest::mouseClick(Form.Button3, Qt::LeftButton); });
        QVERIFY(message.Shown);
        QCOMPARE(message.Text, QString());
    }
};

int main(int argc, char** argv) {
    // The application must exist and be initialised before any widget is made, and it outlives the
    // test object declared after it.
    platform::TApplication application(argc, argv);
    application.Initialize();
    TFrameFormTest test;
    // The exit code is the number of failed tests, so 0 means success.
    return QTest::qExec(&test, argc, argv);
}

#include "FrameFormTest.moc"
