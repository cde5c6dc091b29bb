#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include "QtBackend.h"

namespace toolkit::qt {

void UseJapaneseFaces() {
    const QString face = QStringLiteral("ＭＳ Ｐゴシック");
    QStringList substitutes{QStringLiteral("IPAPGothic")};
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (!substitutes.contains(family)) substitutes.append(family);
    QFont::insertSubstitutions(face, substitutes);

    QFont standard(face);
    standard.setPixelSize(12);
    QApplication::setFont(standard);
}

}  // namespace toolkit::qt
