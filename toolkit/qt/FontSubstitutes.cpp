/*
 * Points Qt at installed faces that can write Japanese, and reports when a form's texts still
 * can't be drawn. The substitutions and default font are application-wide, while the check works
 * on the font it is handed, going through the caption and control texts up to the first character
 * that has no glyph.
 */
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <cstdio>

#include "QtBackend.h"
#include "platform/Messages.h"

namespace toolkit::qt {

void UseJapaneseFaces() {
    const QString face = QStringLiteral("ＭＳ Ｐゴシック");
    QStringList substitutes{QStringLiteral("IPAPGothic")};
    // Order is preference: the database may list IPAPGothic too, and the test keeps its first
    // place without a second entry.
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (!substitutes.contains(family)) substitutes.append(family);
    QFont::insertSubstitutions(face, substitutes);

    QFont standard(face);
    standard.setPixelSize(12);
    QApplication::setFont(standard);
}

void SayWhenNoFaceWrites(const QFont& Font, const TFormDescription& Description) {
    // Set only once the message goes out, so a form that passes leaves later ones to be checked.
    static bool said = false;
    if (said) return;
    QString texts = FromUtf8(Description.Caption);
    for (const TControlDescription& control : Description.Controls) texts += FromUtf8(control.Text);
    // Asks the faces Qt falls back to as well, as drawing would.
    const QFontMetrics metrics(Font);
    for (const char32_t character : texts.toUcs4()) {
        // Line ends and other controls are drawn by no face.
        if (!QChar::isPrint(character) || metrics.inFontUcs4(character)) continue;
        said = true;
        std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                     platform::Translated(
                         "no installed font can show the window's texts; install the package fonts-ipafont-gothic"));
        return;
    }
}

}  // namespace toolkit::qt
