/*
 * Finds the one item, or the one collection, that a free text names. trova first narrows the items
 * by organization and project, then tries ever looser comparisons until one gives a single match;
 * the collection functions compare whole names in the maps that a sync filled. Nothing is copied
 * or changed: trova works on pointers into the caller's list and returns a reference into it, so
 * that list must outlive the result.
 */
#include "ricerca.h"

#include "errore_vault.h"

namespace serrapasso {

namespace {

using Candidati = QList<const Voce*>;

template <typename Predicato> Candidati filtra(const Candidati& voci, Predicato&& tiene)
{
    Candidati scelte;
    for (const Voce* v : voci) {
        if (tiene(*v))
            scelte.append(v);
    }
    return scelte;
}

ErroreVault ambiguo(const QString& richiesta, const Candidati& voci)
{
    QStringList nomi;
    for (const Voce* v : voci)
        nomi.append(v->nome);
    return ErroreVault(QStringLiteral("«") + richiesta + QStringLiteral("» è ambiguo: ") +
                       nomi.join(QStringLiteral(", ")));
}

// The project of a name for lookups: there must be a "/" after the first character.
bool delProgetto(const QString& nome, const QString& progetto)
{
    // For "Alfa / db" the slash is at 5, the part before it is trimmed and lowered to "alfa", and
    // that must equal progetto, which the caller passes already trimmed and in lower case.
    const qsizetype barra = nome.indexOf(u'/');
    return barra > 0 && nome.left(barra).trimmed().toLower() == progetto;
}

} // namespace

const Voce& trova(const QList<Voce>& voci, const QString& richiesta, const std::optional<QString>& progetto,
                  bool soloOrganizzazione)
{
    Candidati candidati;
    for (const Voce& v : voci) {
        if ((!soloOrganizzazione || v.organizzazione) && (!progetto || delProgetto(v.nome, *progetto)))
            candidati.append(&v);
    }
    const QString minuscola = richiesta.toLower();

    // Two or more matches here or in the next step do not throw yet. The same items match again as
    // partial names, so two items both called "web/db" end up as ambiguous there.
    if (const Candidati esatti = filtra(candidati, [&](const Voce& v) { return v.nome == richiesta; });
        esatti.size() == 1)
        return *esatti.front();
    if (const Candidati uguali =
            filtra(candidati, [&](const Voce& v) { return v.nome.toLower() == minuscola; });
        uguali.size() == 1)
        return *uguali.front();
    // An empty request is contained in every name: it returns the sole candidate if there is just
    // one, and is ambiguous with more.
    const Candidati parziali =
        filtra(candidati, [&](const Voce& v) { return v.nome.toLower().contains(minuscola); });
    if (parziali.size() == 1)
        return *parziali.front();
    if (parziali.size() > 1)
        throw ambiguo(richiesta, parziali);
    // Reached only when no name contains the text, so a URI never competes with a name.
    const Candidati perUri = filtra(
        candidati, [&](const Voce& v) { return v.uri.value_or(QString()).toLower().contains(minuscola); });
    if (perUri.size() == 1)
        return *perUri.front();
    if (perUri.size() > 1)
        throw ambiguo(richiesta, perUri);
    const QString dove = progetto
                             ? QStringLiteral("fra le voci del progetto «") + *progetto + QStringLiteral("»")
                             : QStringLiteral("nel vault");
    throw ErroreVault(QStringLiteral("nessuna voce «") + richiesta + QStringLiteral("» ") + dove);
}

// Names are not unique. When two collections share one, the first in the server's order is
// returned.
std::optional<QString> raccoltaDaNome(const ChiaviVault& chiavi, const QString& nome)
{
    const QString cercato = nome.trimmed().toLower();
    for (const auto& [id, suo] : chiavi.nomiRaccolte) {
        if (suo.toLower() == cercato)
            return id;
    }
    return std::nullopt;
}

// An unknown collection counts as not writable.
bool raccoltaScrivibile(const ChiaviVault& chiavi, const QString& nome)
{
    const std::optional<QString> id = raccoltaDaNome(chiavi, nome);
    return id && !chiavi.raccolteInLettura.contains(*id);
}

} // namespace serrapasso
