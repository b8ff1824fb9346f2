/*
 * Checks and composes item names and notes as plain text, without touching the vault. The handle,
 * which is the part before the first separator, carries the rules: nomeVietato checks the form of
 * one name, handleInUso compares it with the others. The two checks are separate, and componiNome
 * calls neither, so a composed name still has to be passed through both.
 */
#include "nomi.h"

#include <QRegularExpression>

namespace serrapasso {

namespace {

const QString separatore = QStringLiteral(" · ");

} // namespace

// A name without the separator is all handle: "github — token · ci" gives "github — token", and
// "github" gives itself.
QString handleDi(const QString& nome)
{
    const qsizetype i = nome.indexOf(separatore);
    return i < 0 ? nome : nome.left(i);
}

std::optional<QString> nomeVietato(const QString& nome)
{
    static const QRegularExpression slug(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    if (nome.trimmed().isEmpty())
        return QStringLiteral("il nome è vuoto");
    // The colon is refused in the whole name, keywords included, while the slash rules below look
    // at the handle only.
    if (nome.contains(u':'))
        return QStringLiteral("«:» nel nome: le ricerche con i due punti non trovano niente");
    const QString handle = handleDi(nome);
    const qsizetype barra = handle.indexOf(u'/');
    if (barra < 0)
        return std::nullopt;
    const QString prefisso = handle.left(barra);
    const QString resto = handle.mid(barra + 1);
    // The slug needs at least one character and no capitals, so both "/token" and "Acme/token" are
    // refused here.
    if (!slug.match(prefisso).hasMatch())
        return QStringLiteral("prefisso «") + prefisso +
               QStringLiteral("/» non valido: lo slug del progetto è minuscolo, senza spazi");
    if (resto.contains(u'/'))
        return QStringLiteral("«/» nell'handle fuori dal prefisso del progetto");
    if (resto.trimmed().isEmpty())
        return QStringLiteral("dopo «") + prefisso + QStringLiteral("/» non c'è niente");
    return std::nullopt;
}

// Compares handles without regard to case or keywords and returns the first collision. `ignora` is
// matched against the full name exactly, so an item being edited does not collide with itself.
std::optional<QString> handleInUso(const QString& nome, const QStringList& esistenti,
                                   const std::optional<QString>& ignora)
{
    const QString suo = handleDi(nome).toLower();
    for (const QString& esistente : esistenti) {
        if (ignora && esistente == *ignora)
            continue;
        const QString altro = handleDi(esistente).toLower();
        if (suo == altro)
            return QStringLiteral("«") + suo + QStringLiteral("» esiste già");
        // Containment either way is a collision too: "github — token" against "github — token ci",
        // since a search for the shorter one would find both.
        if (suo.contains(altro) || altro.contains(suo))
            return QStringLiteral("«") + suo + QStringLiteral("» e «") + altro +
                   QStringLiteral("» si contengono: le ricerche diventerebbero ambigue");
    }
    return std::nullopt;
}

QString componiNome(const QString& doveGira, const QString& paroleChiave, const QString& progetto,
                    const QString& servizio, const QString& tipo, const QString& uso)
{
    const QString s = servizio.trimmed();
    const QString t = tipo.trimmed();
    const QString u = uso.trimmed();
    QString handle;
    // An "env" type leads the handle and a service also called "env" is not repeated: service
    // "api" with use "prod" gives "env api prod", service "env" gives "env prod".
    if (t == QLatin1String("env")) {
        const bool senzaServizio = s.isEmpty() || s == QLatin1String("env");
        handle = QString(QStringLiteral("env ") + (senzaServizio ? u : QString(s + u' ' + u))).trimmed();
    } else {
        handle = s + QStringLiteral(" — ") + t;
        if (!u.isEmpty())
            handle += u' ' + u;
    }
    const QString slug = progetto.trimmed().toLower();
    QString nome = slug.isEmpty() ? handle : slug + u'/' + handle;
    // Empty parts are left out, so no separator is left dangling.
    for (const QString& parte : {doveGira.trimmed(), paroleChiave.trimmed()}) {
        if (!parte.isEmpty())
            nome += separatore + parte;
    }
    return nome;
}

// Blank inputs become explicit words ("da scrivere", "nessuna"), except the purpose, which leaves
// an empty first line. The empty string in the list makes the blank line before the last one.
QString componiNote(const QString& copie, const QString& doveSiCambia, const QString& aCosaServe)
{
    const QString dove = doveSiCambia.trimmed();
    const QString fuori = copie.trimmed();
    return QStringList{
        aCosaServe.trimmed(),
        QStringLiteral("Si ruota: ") + (dove.isEmpty() ? QStringLiteral("da scrivere") : dove) +
            QStringLiteral(" — poi aggiorna questa voce"),
        QStringLiteral("Copie fuori dal vault: ") + (fuori.isEmpty() ? QStringLiteral("nessuna") : fuori),
        QString(),
        QStringLiteral("Convenzioni: key-conventions.md"),
    }
        .join(u'\n');
}

} // namespace serrapasso
