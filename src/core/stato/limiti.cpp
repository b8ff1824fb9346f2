#include "limiti.h"

#include "modi.h"

namespace serrapasso {

std::optional<int> minutiDi(const QString& limite)
{
    static const QLatin1String prefisso("minuti:");
    if (!limite.startsWith(prefisso))
        return std::nullopt;
    const QStringView cifre = QStringView(limite).mid(prefisso.size());
    // Plain ASCII digits only: no sign, no spaces, nothing a number parser might forgive.
    if (cifre.isEmpty() || cifre.size() > 7)
        return std::nullopt;
    int n = 0;
    for (const QChar c : cifre) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    if (n < 1 || n > massimoMinuti)
        return std::nullopt;
    return n;
}

bool limiteValido(const QString& limite)
{
    return limite == modo::unaVolta || limite == modo::sessioneSempre || limite == QLatin1String("sempre") ||
           minutiDi(limite).has_value();
}

bool entroLimite(const QString& modo, std::optional<qint64> scade, qint64 creato,
                 const std::optional<QString>& limite)
{
    if (!limite || *limite == QLatin1String("sempre"))
        return true;
    if (*limite == modo::unaVolta)
        return modo == modo::unaVolta;
    if (*limite == modo::sessioneSempre)
        return modo != modo::tokenSempre;
    const std::optional<int> n = minutiDi(*limite);
    if (!n)
        return false;
    if (modo == modo::unaVolta)
        return true;
    if (modo.endsWith(QLatin1String("-minuti")) && scade) {
        // Both seconds come from outside: an overflowing span is far too long
        // when positive and within any limit when negative.
        qint64 durata = 0;
        if (__builtin_sub_overflow(*scade, creato, &durata))
            return *scade < creato;
        return durata <= static_cast<qint64>(*n) * 60;
    }
    return false;
}

} // namespace serrapasso
