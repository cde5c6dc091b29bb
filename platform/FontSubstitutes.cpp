#include "FontSubstitutes.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace platform {

// Call only once the QGuiApplication exists, since QFontDatabase needs it.
void SubstituteJapaneseFaces() {
    QStringList substitutes{QStringLiteral("IPAPGothic")};
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (!substitutes.contains(family)) substitutes.append(family);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), substitutes);
}

}  // namespace platform
