// The main window on the offscreen platform, attached to a block of its own
// per test; other processes take part through kyoyu-block.

#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <string>

#include "FrameLayout.h"
#include "MessageCatcher.h"
#include "app/Frame.h"
#include "support/BlockNames.h"
#include "support/ChildProcess.h"
#include "platform/Termination.h"
#include "toolkit/Application.h"
#include "toolkit/FormReader.h"
#include "toolkit/qt/QtPeers.h"

namespace {

using testing_support::RunToEnd;
using testing_support::TChildProcess;
using toolkit::qt::WidgetOf;

// The form comes back built but not shown, which is what the tests of the described layout need. A
// refused description ends the program through qFatal, because QVERIFY returns without a value and
// so cannot stand in a function that returns a form.
std::unique_ptr<TFrameForm> MakeForm(const std::string& BlockName) {
    auto form = std::make_unique<TFrameForm>(BlockName);
    // Every test needs the window: none is a fault of the toolkit's.
    if (const platform::TResult<void> read = toolkit::ReadFormResource(*form); !read)
        qFatal("the window's description was refused: %s", read.Error().Detail.English().c_str());
    return form;
}

// The wait runs the event loop until the window is on screen, so callers may rely on the title set
// at the show, on the frame's size and on what a grab of the window draws.
std::unique_ptr<TFrameForm> ShowForm(const std::string& BlockName) {
    auto form = MakeForm(BlockName);
    form->Show();
    if (!QTest::qWaitForWindowExposed(WidgetOf(*form))) qFatal("the window was never exposed");
    return form;
}

// One answer of `peek`, split into the number on its first line and the text after it.
struct TPeek {
    int Count = 0;
    std::string Text;
};

// The block's counter and text as kyoyu-block sees them, without attaching.
TPeek Peek(const std::string& BlockName) {
    // The output is the count, a newline, the text and a closing newline: "2\n大阪府\n" gives 2 and
    // "大阪府". The split is at the first newline, so line breaks inside the text stay in it.
    const auto result = RunToEnd({KYOYU_BLOCK_PATH, "--name", BlockName, "peek"});
    const auto newline = result.Output.find('\n');
    TPeek peek;
    // std::stoi throws when no number leads the output, so a peek that printed none cannot pass
    // for a count of 0.
    peek.Count = std::stoi(result.Output.substr(0, newline));
    peek.Text = result.Output.substr(newline + 1);
    peek.Text.pop_back();  // peek ends the text with a newline
    return peek;
}

QString Utf8(const std::string& Bytes) { return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size())); }

// QRect's constructor from four integers takes a position and a size, not two corners, so the
// fields go across unchanged.
QRect ToQRect(const toolkit::TRect& Rect) { return {Rect.Left, Rect.Top, Rect.Width, Rect.Height}; }

// The press and release are delivered before mouseClick returns, so a test may check the handler's
// effect on its next line. Button3's handler shows a message box, which is why its clicks are made
// inside CatchMessage.
void Click(const toolkit::TButton* Button) { QTest::mouseClick(WidgetOf(*Button), Qt::LeftButton); }

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared; a slot named with _data
// fills a table first, and its test then runs once per row. The tests take a fresh block name for
// their windows, so counts and texts do not carry over from one to the next. ExpectActsUnattached
// stands outside the slots and is therefore not run as a test by itself.
class TFrameFormTest : public QObject {
    Q_OBJECT

private slots:
    void describedLayout_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // The form has a row of its own, with its outer rectangle and its title; the controls
        // follow with their bounds and texts.
        QTest::newRow("FrameForm") << "FrameForm" << ToQRect(frame_layout::kOuter)
                                   << QString::fromUtf8(frame_layout::kTitle);
        for (const auto& control : frame_layout::kControls)
            QTest::newRow(control.Name) << control.Name << ToQRect(control.Bounds) << QString::fromUtf8(control.Text);
    }

    // As made, before FormShow has changed the title.
    void describedLayout() {
        QFETCH(QString, object);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        const auto form = MakeForm(testing_support::FreshBlockName());
        QCOMPARE(QString::fromStdString(form->Name()), QStringLiteral("FrameForm"));
        // The form is not among its own Components(), which hold just the five controls, so its
        // row is checked here and ends before the lookup.
        if (object == u"FrameForm") {
            QCOMPARE(ToQRect(form->BoundsRect()), geometry);
            QCOMPARE(QString::fromStdString(form->Caption()), text);
            return;
        }
        const toolkit::TControl* control = form->FindComponent(object.toStdString());
        QVERIFY(control);
        QCOMPARE(ToQRect(control->BoundsRect()), geometry);
        // A child widget's geometry is relative to its parent, the form's window, so it must equal
        // the described rectangle as it stands. Checking it beside BoundsRect shows that the
        // toolkit's record and the Qt widget agree.
        QCOMPARE(WidgetOf(*control)->geometry(), geometry);
        // The described text is an edit box's Text but a button's Caption, so the cast that
        // succeeds picks the property to compare.
        if (auto* edit = dynamic_cast<const toolkit::TEdit*>(control)) QCOMPARE(QString::fromStdString(edit->Text()), text);
        if (auto* button = dynamic_cast<const toolkit::TButton*>(control))
            QCOMPARE(QString::fromStdString(button->Caption()), text);
    }

    // The described size is the outer one, frame included (the offscreen
    // platform draws a frame of its own).
    void outerGeometryWhenShown() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        QCOMPARE(WidgetOf(*form)->frameGeometry(), ToQRect(frame_layout::kOuter));
        QCOMPARE(ToQRect(form->BoundsRect()), ToQRect(frame_layout::kOuter));
        // geometry() leaves the frame out. Without this check the two above would also pass on a
        // platform with no frame, where outer and inner size are the same.
        QVERIFY(WidgetOf(*form)->geometry().width() < frame_layout::kOuter.Width);
    }

    // In the described order, each on the form's window.
    void fieldsAreTheDescribedControls() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        const toolkit::TControl* fields[] = {form->Edit1, form->Edit2, form->Button1, form->Button2, form->Button3};
        // The count is compared first, so the loop cannot index past the end and an extra
        // component is noticed.
        QCOMPARE(form->Components().size(), std::size(fields));
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            // The pointers themselves are compared: a field must be the very component the form
            // owns, not another one with the same name.
            QCOMPARE(form->Components()[i].get(), fields[i]);
            QCOMPARE(WidgetOf(*fields[i])->parentWidget(), WidgetOf(*form));
            QCOMPARE(WidgetOf(*fields[i])->objectName(), Utf8(fields[i]->Name()));
        }
    }

    // Five presses of Tab go from Edit1 through the other four controls and back to Edit1, so the
    // wrap at the end is covered too.
    void tabOrder() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        // focusWidget() is null until the window is active, and the key presses below are sent to
        // whatever it returns.
        QApplication::setActiveWindow(WidgetOf(*form));
        QVERIFY(QTest::qWaitForWindowActive(WidgetOf(*form)));
        QCOMPARE(QApplication::focusWidget(), WidgetOf(*form->Edit1));
        const toolkit::TControl* expected[] = {form->Edit2, form->Button1, form->Button2, form->Button3, form->Edit1};
        for (const toolkit::TControl* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), WidgetOf(*next));
        }
    }

    // Characters 12 pixels high in a Japanese face, every caption inside its button.
    void japaneseFontFits() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        // QFontInfo tells which font was really matched, not which was asked for, so a machine
        // without this face fails here instead of measuring the captions in a substitute.
        const QFontInfo info(WidgetOf(*form)->font());
        QCOMPARE(info.pixelSize(), 12);
        QCOMPARE(info.family(), QStringLiteral("IPAPGothic"));
        for (const toolkit::TButton* button : {form->Button1, form->Button2, form->Button3}) {
            const QWidget& widget = *WidgetOf(*button);
            const QString caption = QString::fromStdString(button->Caption());
            const QFontMetrics metrics(widget.font());
            QCOMPARE(QFontInfo(widget.font()).pixelSize(), 12);
            for (const QChar c : caption) QVERIFY2(metrics.inFont(c), qPrintable(caption));
            // At least 4 pixels of the button's width must stay free: a button 75 wide may have a
            // caption of at most 71.
            QVERIFY2(metrics.horizontalAdvance(caption) <= widget.width() - 4, qPrintable(caption));
        }
    }

    // The form's background and the buttons' faces share one colour. editFramesInHighContrast
    // builds on this when it takes the Button role as the colour of the bare form.
    void buttonFaceColour() {
        const auto form = MakeForm(testing_support::FreshBlockName());
        const QWidget& widget = *WidgetOf(*form);
        QCOMPARE(widget.palette().color(QPalette::Window), widget.palette().color(QPalette::Button));
        QVERIFY(widget.autoFillBackground());
    }

    // Black and white both ways, as a high-contrast theme gives them (every
    // role one of the two), in the styles Qt has here.
    void editFramesInHighContrast_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        for (const char* style : {"Fusion", "Windows"}) {
            QTest::addRow("%s, white on black", style) << style << true;
            QTest::addRow("%s, black on white", style) << style << false;
        }
    }

    // Each edit box stands out from the form all round its edge: along each
    // side, the two outermost lines of pixels differ from the form's colour
    // in most places (the corners may be rounded).
    void editFramesInHighContrast() {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        const QColor ink = dark ? Qt::white : Qt::black;
        const QColor paper = dark ? Qt::black : Qt::white;
        // The order is window text, button, light, dark, mid, text, bright text, base, window.
        // Base, button and window are thus all paper: an edit box's inside has the form's colour,
        // and nothing but a frame drawn in ink can set it apart.
        const QPalette palette(ink, paper, ink, ink, ink, ink, ink, paper, paper);
        const QPalette previousPalette = QApplication::palette();
        const QString previousStyle = QApplication::style()->name();
        // Style and palette belong to the whole application. The guard puts them back even when a
        // failed check returns early, and since it is declared before the form, it does so after
        // the form is gone.
        const auto restore = qScopeGuard([&] {
            QApplication::setStyle(previousStyle);
            QApplication::setPalette(previousPalette);
        });
        QApplication::setStyle(style);
        // The palette is set after the style, so that it is the last to decide the colours, and
        // both are in place before the form is made.
        QApplication::setPalette(palette);
        const auto form = ShowForm(testing_support::FreshBlockName());
        // The grab draws the form with its children but without the window's frame, so a child's
        // geometry serves directly as coordinates in the image.
        const QImage shot = WidgetOf(*form)->grab().toImage();
        const QColor face = WidgetOf(*form)->palette().color(QPalette::Button);
        // A spot of bare form must really have the face colour; if it were painted otherwise, the
        // pixels counted below would differ from face without any frame being there.
        QCOMPARE(shot.pixelColor(4, 4), face);
        for (const toolkit::TEdit* edit : {form->Edit1, form->Edit2}) {
            const QRect box = WidgetOf(*edit)->geometry();
            // Each side as its start, its step along, and its step inwards.
            const struct {
                // QRect's bottom and right edges are the last pixels inside it, so every side
                // starts on the box itself: for a box at (8, 8) of 100 by 20, bottomLeft() is (8,
                // 27) and one step inwards is (8, 26).
                QPoint Start, Along, Inwards;
                int Length;
            } sides[] = {
                {box.topLeft(), {1, 0}, {0, 1}, box.width()},
                {box.bottomLeft(), {1, 0}, {0, -1}, box.width()},
                {box.topLeft(), {0, 1}, {1, 0}, box.height()},
                {box.topRight(), {0, 1}, {-1, 0}, box.height()},
            };
            for (const auto& side : sides) {
                int standing = 0;
                for (int i = 0; i < side.Length; ++i) {
                    const QPoint at = side.Start + side.Along * i;
                    // Either of the two lines may carry the frame, so a style that draws it one
                    // pixel further in still passes.
                    if (shot.pixelColor(at) != face || shot.pixelColor(at + side.Inwards) != face) ++standing;
                }
                // Six pixels may be missing on a side, three for the corner at either end: a side
                // of 120 needs 114 that stand out.
                QVERIFY2(standing >= side.Length - 6,
                         qPrintable(QStringLiteral("%1: %2 of %3 pixels stand out on the side from (%4, %5)")
                                        .arg(QString::fromStdString(edit->Name()))
                                        .arg(standing)
                                        .arg(side.Length)
                                        .arg(side.Start.x())
                                        .arg(side.Start.y())));
            }
        }
    }

    // The title is the arrival number, set once at the first show.
    void titlesAreArrivalNumbers() {
        const std::string name = testing_support::FreshBlockName();
        auto first = ShowForm(name);
        QCOMPARE(Utf8(first->Caption()), QStringLiteral("1"));
        const auto second = ShowForm(name);
        QCOMPARE(Utf8(second->Caption()), QStringLiteral("2"));
        // Closing gives up the first window's place, so the count falls from 2 to 1 and the third
        // window brings it back to 2. Two open windows may therefore bear the same number, and the
        // second one's title does not move.
        QVERIFY(first->Close());
        first.reset();
        const auto third = ShowForm(name);
        QCOMPARE(Utf8(third->Caption()), QStringLiteral("2"));
        QCOMPARE(Utf8(second->Caption()), QStringLiteral("2"));
        QCOMPARE(Peek(name).Count, 2);
    }

    void sendThenReceive_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        // The text area takes 1020 bytes of UTF-8. Text of exactly that length comes back whole,
        // and with "bc" added, 1022 bytes, it loses those two. 340 three-byte characters fill the
        // area exactly.
        const QString longest(1020, QLatin1Char('a'));
        QTest::newRow("japanese") << "大阪府" << "大阪府";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("fills the area") << longest << longest;
        QTest::newRow("cut to the area") << longest + "bc" << longest;
        // 341 three-byte characters are 1023 bytes: the cut drops the last one whole.
        QTest::newRow("cut between characters") << QString(341, QChar(u'あ')) << QString(340, QChar(u'あ'));
    }

    // The boxes' texts are UTF-8 bytes, as the block stores them.
    void sendThenReceive() {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        const auto form = ShowForm(testing_support::FreshBlockName());
        form->Edit1->SetText(sent.toStdString());
        QCOMPARE(qobject_cast<QLineEdit*>(WidgetOf(*form->Edit1))->text(), sent);
        // Button1 stores Edit1's text in the block and Button2 reads the block into Edit2, so one
        // window plays both sender and receiver.
        Click(form->Button1);
        Click(form->Button2);
        QCOMPARE(Utf8(form->Edit2->Text()), received);
        // The form's text and the Qt box's are compared separately, since a change could reach the
        // one without the other.
        QCOMPARE(qobject_cast<QLineEdit*>(WidgetOf(*form->Edit2))->text(), received);
    }

    // Nothing is written between the block's creation and the click, so what Button2 reads must be
    // an empty text.
    void receiveFromUnwrittenBlock() {
        const auto form = ShowForm(testing_support::FreshBlockName());
        Click(form->Button2);
        QCOMPARE(Utf8(form->Edit2->Text()), QString());
    }

    // The box shows the two lines, centred on the window it belongs to;
    // Button2 then puts both, CR LF and all, in Edit2.
    void twoLinesAtOnce() {
        const std::string name = testing_support::FreshBlockName();
        const auto form = ShowForm(name);
        QApplication::setActiveWindow(WidgetOf(*form));
        QVERIFY(QTest::qWaitForWindowActive(WidgetOf(*form)));
        const TCaughtMessage message = CatchMessage([&] { Click(form->Button3); });
        QVERIFY(message.Shown);
        // The message has plain LF between its lines, while the block and Edit2, checked below,
        // keep CR LF.
        QCOMPARE(message.Text, QStringLiteral("東京都\n京都府\n"));
        QCOMPARE(message.Title, QString::fromStdString(toolkit::Application->Title));
        QCOMPARE(message.Icon, QMessageBox::NoIcon);
        QCOMPARE(message.Owner, WidgetOf(*form));
        const QRect window = WidgetOf(*form)->frameGeometry();
        // Centres are whole pixels, so odd and even sizes round differently; two pixels of slack
        // allow for that.
        QVERIFY(qAbs(message.Frame.center().x() - window.center().x()) <= 2);
        QVERIFY(qAbs(message.Frame.center().y() - window.center().y()) <= 2);
        QCOMPARE(Utf8(Peek(name).Text), QStringLiteral("東京都\r\n京都府\r\n"));
        Click(form->Button2);
        QCOMPARE(Utf8(form->Edit2->Text()), QStringLiteral("東京都\r\n京都府\r\n"));
    }

    // Another process stopped in the middle of a text copy: the click waits
    // once, about a second, not once for each of its four block calls, and
    // then acts as on a failed call (an empty box).
    void clickBehindAStoppedTextCopy() {
        const std::string name = testing_support::FreshBlockName();
        const auto form = ShowForm(name);
        const pid_t copying = fork();
        if (copying == 0) {
            const int fd = open(testing_support::ShmPath(name).c_str(), O_RDWR);
            // The write lock on the text byte of BlockFile_posix.cpp.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // This is byte 1099511627779. A lock may lie far beyond the end of a file, so the file
            // need not be that long.
            lock.l_start = (1LL << 40) + 3;
            lock.l_len = 1;
            // An open file description lock demands an l_pid of 0, which the empty initialiser
            // gives. When the lock is not taken, the child exits instead of stopping, and the
            // parent's check of its status fails. _exit keeps the child from running the exit
            // handlers it inherited from the test program.
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
            // The stopped child keeps its descriptor open, and with it the lock.
            raise(SIGSTOP);
            _exit(0);
        }
        const auto reap = qScopeGuard([&] {
            kill(copying, SIGKILL);
            waitpid(copying, nullptr, 0);
        });
        int status = 0;
        // WUNTRACED makes waitpid return for a child that has stopped, not just for one that has
        // ended, so the lock is certainly held before the click.
        QVERIFY(waitpid(copying, &status, WUNTRACED) == copying && WIFSTOPPED(status));
        QElapsedTimer clicked;
        clicked.start();
        const TCaughtMessage message = CatchMessage([&] { Click(form->Button3); });
        QVERIFY(message.Shown);
        // One wait of about 1000 ms fits under the limit, whereas two would take about 2000 and
        // fail.
        QVERIFY2(clicked.elapsed() < 1800, QByteArray::number(clicked.elapsed()));
        QCOMPARE(message.Text, QString());
    }

    // Texts cross as UTF-8 even under LC_ALL=C (the test's environment).
    void acrossProcesses() {
        const std::string name = testing_support::FreshBlockName();
        TChildProcess holder({KYOYU_BLOCK_PATH, "--name", name, "hold"});
        // The holder prints its arrival number once it is attached. Reading that line first makes
        // sure the form comes second and gets the title "2".
        QCOMPARE(holder.ReadLine(), std::string("1"));
        const auto form = ShowForm(name);
        QCOMPARE(Utf8(form->Caption()), QStringLiteral("2"));

        QCOMPARE(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "write", "北海道"}).ExitCode, 0);
        Click(form->Button2);
        QCOMPARE(Utf8(form->Edit2->Text()), QStringLiteral("北海道"));

        form->Edit1->SetText("沖縄県");
        Click(form->Button1);
        QCOMPARE(Utf8(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "read"}).Output), QStringLiteral("沖縄県\n"));
        // `hold` stays attached until its standard input closes, so this is what lets Wait return.
        holder.CloseStdin();
        QCOMPARE(holder.Wait(), 0);
    }

    // squatted tells the test to put a file of its own at the block's path before the window
    // opens.
    void unattachable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("squatted");
        // This name and the next cannot name a block at all: one has a slash inside, the other has
        // 300 characters where Linux allows 255 bytes in a file name.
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
        // The guard is declared before the form, so the file goes after the form has been
        // destroyed. In the other rows nothing was created, and nothing is removed.
        const auto removeSquatter = qScopeGuard([&] {
            if (squatted) squatter.remove();
        });
        if (squatted) {
            // NewOnly refuses a file that already exists, so the test cannot take over a block in
            // use.
            QVERIFY(squatter.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QVERIFY(squatter.resize(1028));
            // The permissions are set outright, so that the umask has no say in whether others may
            // read the file.
            QVERIFY(squatter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            squatter.close();
        }
        const auto form = ShowForm(name.toStdString());
        QCOMPARE(Utf8(form->Caption()), QStringLiteral("0"));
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
        const toolkit::TCloseQueryEvent bound = form->OnCloseQuery;
        // The form's own handler is kept by value and runs first, giving up the block as in a real
        // close; the answer is then turned to no. The copy stays valid after OnCloseQuery is
        // replaced.
        form->OnCloseQuery = [bound](bool& CanClose) {
            bound(CanClose);
            CanClose = false;
        };

        QVERIFY(!form->Close());
        QVERIFY(form->Visible());
        QCOMPARE(Peek(name).Count, 1);
        QVERIFY(!form->Close());
        // Releasing a second time would take the count to 0 and so drop the holder's place, though
        // the holder is still attached.
        QCOMPARE(Peek(name).Count, 1);
        QCOMPARE(Utf8(form->Caption()), QStringLiteral("2"));

        // Another process writes this text so that the check after ExpectActsUnattached can show
        // that Button1 and Button3 left the block alone.
        QCOMPARE(RunToEnd({KYOYU_BLOCK_PATH, "--name", name, "write", "残り"}).ExitCode, 0);
        ExpectActsUnattached(*form);
        QCOMPARE(Utf8(Peek(name).Text), QStringLiteral("残り"));

        form->OnCloseQuery = bound;
        QVERIFY(form->Close());
        QVERIFY(!form->Visible());
        // The form gave up its place at the first close question, so the real close leaves the
        // count at the holder's 1.
        QCOMPARE(Peek(name).Count, 1);
        holder.CloseStdin();
        QCOMPARE(holder.Wait(), 0);
    }

private:
    // Presses the three buttons of a window that holds no block. A failed check returns from this
    // function alone: the test is marked as failed, but its caller goes on.
    static void ExpectActsUnattached(TFrameForm& Form) {
        Form.Edit1->SetText("送らない");
        Click(Form.Button1);
        Click(Form.Button2);
        QCOMPARE(Utf8(Form.Edit2->Text()), QString());
        // Edit2 is filled again so that the empty message below cannot come from an empty box.
        Form.Edit2->SetText("京都府");
        const TCaughtMessage message = CatchMessage([&] { Click(Form.Button3); });
        QVERIFY(message.Shown);
        QCOMPARE(message.Text, QString());
    }
};

// The toolkit's application object must exist before any form is made, so this program has a main
// of its own instead of Qt Test's macro. If Initialize fails, no test runs and ShowFailure's
// result is the exit status.
int main(int argc, char** argv) {
    platform::StartProgram();
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    TFrameFormTest test;
    // qExec returns the number of failed tests, so the status is 0 when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "FrameFormTest.moc"
