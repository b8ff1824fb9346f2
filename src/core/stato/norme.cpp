/*
 * Brings emails and ambito names to one canonical spelling or throws ErroreProtocollo. The JSON
 * overloads only extract the text and hand it to the QString ones, so both kinds of input meet the
 * same rules.
 */
#include "norme.h"

#include "core/proto/errore_protocollo.h"

#include <QRegularExpression>

namespace serrapasso {

QString normEmail(const QString& testo)
{
    const QString email = testo.trimmed().toLower();
    // The bare word "titolare" is the one accepted value without "@".
    const bool valida = email.size() >= 3 && email.size() <= 120 && !email.contains(u' ') &&
                        (email.contains(u'@') || email == QLatin1String("titolare"));
    if (!valida)
        throw ErroreProtocollo(QStringLiteral("email non valida"));
    return email;
}

QString normEmail(const Json& valore)
{
    return normEmail(testoDi(valore));
}

QString nomeAmbito(const QString& testo)
{
    // Letters and digits of every script pass, not just ASCII; inner blanks do not.
    static const QRegularExpression forma(QStringLiteral("^[\\p{L}\\p{N}._-]{1,40}$"));
    const QString nome = testo.trimmed().toLower();
    if (!forma.match(nome).hasMatch())
        throw ErroreProtocollo(QStringLiteral("nome di progetto non valido (lettere, cifre, - _ .)"));
    return nome;
}

QString nomeAmbito(const Json& valore)
{
    return nomeAmbito(testoDi(valore));
}

} // namespace serrapasso
