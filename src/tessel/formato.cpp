#include "formato.h"

#include "errore_tessel.h"

namespace serrapasso {

QString nomeVariabile(const QString& campo)
{
    QString nome;
    for (const QChar c : campo.toUpper())
        nome.append(c.isLetterOrNumber() && c.unicode() < 128 ? c : u'_');
    if (nome.isEmpty() || nome.front().isDigit())
        nome.prepend(u'_');
    return nome;
}

QByteArray formatta(const Json& valori, const QStringList& campi, const QString& formato)
{
    if (formato == QLatin1String("json"))
        return QByteArray::fromStdString(valori.dump()) + '\n';
    QStringList nomi = campi;
    if (nomi.contains(QStringLiteral("*")) || nomi.isEmpty()) {
        nomi.clear();
        for (const auto& [nome, valore] : valori.items())
            nomi.append(qs(nome));
    }
    QByteArray uscita;
    for (const QString& campo : nomi) {
        const QString valore = testoDi(membro(valori, u8(campo).c_str()));
        if (formato == QLatin1String("env")) {
            QString citato = valore;
            citato.replace(u'\'', QStringLiteral("'\\''"));
            uscita += (nomeVariabile(campo) + QStringLiteral("='") + citato + QStringLiteral("'\n")).toUtf8();
        } else if (formato == QLatin1String("valore")) {
            uscita += valore.toUtf8() + '\n';
        } else {
            throw ErroreTessel(QStringLiteral("formato sconosciuto: ") + formato +
                               QStringLiteral(" (valore, json, env)"));
        }
    }
    return uscita;
}

} // namespace serrapasso
