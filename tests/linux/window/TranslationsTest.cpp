// Qt's own texts in the window follow the user's locale: the edit boxes'
// context menu. (The message box's one button is "OK" in Japanese too, in
// Qt's catalogue as on Japanese Windows, so it shows nothing here.) Qt's
// catalogues are only recommended by the package: without them the window
// starts all the same, in English. The
// locale is read when the application starts, so each locale is a run of
// this program of its own, started again with the locale's environment; it
// prints the texts it sees.

#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Frame.h"
#include "support/ChildProcess.h"
#include "platform/Termination.h"
#include "toolkit/Application.h"
#include "toolkit/StdCtrls.h"
#include "toolkit/qt/QtPeers.h"

namespace {

// With this argument the program starts as the window does and prints, one
// a line, the texts of Edit1's context menu without their shortcuts (the
// same keys in every language), without showing the window (so no block is
// attached).
constexpr const char* kPrintTexts = "--print-texts";

void PrintLine(const QString& Text) {
    const QByteArray line = Text.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
}

int PrintTexts(int argc, char** argv) {
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    if (const platform::TResult<void> made = application.CreateForm(FrameForm); !made)
        return application.ShowFailure(made.Error());
    auto* edit = qobject_cast<QLineEdit*>(toolkit::qt::WidgetOf(*FrameForm->Edit1));
    if (!edit) return 1;
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) PrintLine(action->text().section(QLatin1Char('\t'), 0, 0));
    std::fflush(stdout);
    return 0;
}

}  // namespace

class TTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void qtTextsFollowTheLocale_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("withoutQtCatalogues");
        QTest::addColumn<QStringList>("texts");
        const QStringList english{QStringLiteral("&Undo"),       QStringLiteral("&Redo"), QStringLiteral("Cu&t"),
                                  QStringLiteral("&Copy"),       QStringLiteral("&Paste"), QStringLiteral("Delete"),
                                  QStringLiteral("Select All")};
        const QStringList japanese{QStringLiteral("元に戻す(&U)"),   QStringLiteral("やり直す(&R)"),
                                   QStringLiteral("切り取り(&T)"),   QStringLiteral("コピー(&C)"),
                                   QStringLiteral("貼り付け(&P)"),   QStringLiteral("削除"),
                                   QStringLiteral("すべてを選択")};
        QTest::newRow("LANG=ja_JP.UTF-8")
            << QStringList{"LANG=ja_JP.UTF-8"} << false << japanese;
        QTest::newRow("LC_ALL=ja_JP.UTF-8 over LANG=C")
            << QStringList{"LANG=C", "LC_ALL=ja_JP.UTF-8"} << false << japanese;
        QTest::newRow("LC_MESSAGES=ja_JP.UTF-8")
            << QStringList{"LC_MESSAGES=ja_JP.UTF-8"} << false << japanese;
        QTest::newRow("LC_ALL=C")
            << QStringList{"LC_ALL=C"} << false << english;
        QTest::newRow("LANG=en_US.UTF-8")
            << QStringList{"LANG=en_US.UTF-8"} << false << english;
        // A language Qt has no catalogue for leaves its texts as they are.
        QTest::newRow("LANG=tlh (no catalogue)")
            << QStringList{"LANG=tlh"} << false << english;
        QTest::newRow("LANG=ja_JP.UTF-8, Qt's catalogues not installed")
            << QStringList{"LANG=ja_JP.UTF-8"} << true << english;
    }

    void qtTextsFollowTheLocale() {
        QFETCH(QStringList, environment);
        QFETCH(bool, withoutQtCatalogues);
        QFETCH(QStringList, texts);
        std::vector<std::string> command;
        if (withoutQtCatalogues) {
            // Their folder emptied for the child alone, in a mount namespace of its own.
            if (testing_support::RunToEnd({"/usr/bin/unshare", "-m", "true"}).ExitCode != 0)
                QSKIP("no private mount namespace here");
            command = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs tmpfs \"$0\" && exec \"$@\"",
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()};
        }
        for (const char* word : {"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG", "-u", "LANGUAGE"})
            command.emplace_back(word);
        for (const QString& setting : environment) command.push_back(setting.toStdString());
        command.push_back(QCoreApplication::applicationFilePath().toStdString());
        command.push_back(kPrintTexts);
        const testing_support::TRunResult run = testing_support::RunToEnd(command);
        QCOMPARE(run.ExitCode, 0);
        QCOMPARE(QString::fromStdString(run.Output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), texts);
    }
};

int main(int argc, char** argv) {
    platform::StartProgram();
    if (argc == 2 && std::strcmp(argv[1], kPrintTexts) == 0) return PrintTexts(argc, argv);
    toolkit::TApplication application(argc, argv);
    if (const platform::TResult<void> ready = application.Initialize(); !ready) return application.ShowFailure(ready.Error());
    TTranslationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TranslationsTest.moc"
