/*
 * Picks the label for a person or a host: the ledger's name, cleaned and cut by testoSemplice, or
 * else something taken from the identifier itself.
 */
#include "nomi_visibili.h"

#include "testo_semplice.h"

namespace serrapasso {

namespace {

constexpr qsizetype massimoNome = 80;

} // namespace

QString nomePersona(const Stato& stato, const QString& email)
{
    if (const Persona* p = stato.persona(email); p && p->nome.is_string()) {
        const QString n = testoSemplice(p->nome, massimoNome);
        // Cleaning can empty a name made only of control characters, and blanks survive it, so the
        // test comes after cleaning and trims.
        if (!n.trimmed().isEmpty())
            return n;
    }
    return email;
}

QString nomeHost(const Stato& stato, const QString& host)
{
    if (host == QLatin1String("*"))
        return QStringLiteral("qualunque computer");
    if (const Host* h = stato.host().trova(host); h && h->nome.is_string()) {
        const QString n = testoSemplice(h->nome, massimoNome);
        if (!n.trimmed().isEmpty())
            return n;
    }
    return host.left(8);
}

} // namespace serrapasso
