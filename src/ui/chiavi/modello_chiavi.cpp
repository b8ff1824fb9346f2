/*
 * Turns vault items into sorted rows ready to show, and filters them by a search text. imposta
 * does the costly work once, building each row's subtitle and searchable string; data and the
 * filter then only read them. The filter passes source row numbers straight to the model, so it
 * must sit directly on a ModelloChiavi.
 */
#include "modello_chiavi.h"

#include "app_stato/testo_semplice.h"
#include "core/nomi/nomi.h"

#include <QSet>

namespace serrapasso {

namespace {

// Between the searchable names: no query that can match holds it.
constexpr char16_t separa = u'\x1f';

} // namespace

// An item in collection «Alfa» with fields HOST and PORT and no address gets the subtitle "Alfa ·
// 2 campi: HOST, PORT". Parts that are missing leave no stray separator.
RigaChiave rigaChiave(const Voce& voce)
{
    RigaChiave r;
    r.id = voce.id;
    r.nome = voce.nome;
    r.handle = testoSemplice(handleDi(voce.nome), 200);
    r.conCampi = voce.campi.size() > 0;
    QStringList parti;
    if (!voce.raccolte.isEmpty())
        parti.append(testoSemplice(voce.raccolte.join(QStringLiteral(", ")), 200));
    QStringList campi;
    r.minuscolo = voce.nome.toLower();
    QString cercabile = r.minuscolo;
    for (const QString& raccolta : voce.raccolte)
        cercabile += separa + raccolta.toLower();
    for (const auto& [nome, valore] : voce.campi) {
        // Three names at most are shown, but each one is searchable and the count is the full one.
        if (campi.size() < 3)
            campi.append(testoSemplice(nome, 40));
        cercabile += separa + nome.toLower();
    }
    if (r.conCampi)
        parti.append(QString::number(voce.campi.size()) + QStringLiteral(" campi: ") +
                     campi.join(QStringLiteral(", ")));
    if (voce.uri)
        parti.append(testoSemplice(*voce.uri, 200));
    r.sottotitolo = parti.join(QStringLiteral(" · "));
    r.cercabile = std::move(cercabile);
    return r;
}

void ModelloChiavi::imposta(const QList<Voce>& voci)
{
    // Views drop their indexes between begin and end, so rows are replaced and sorted inside the
    // pair.
    beginResetModel();
    m_righe.clear();
    m_righe.reserve(voci.size());
    QSet<QString> raccolte;
    for (const Voce& v : voci)
        if (v.organizzazione && !v.raccolte.isEmpty()) {
            m_righe.append(rigaChiave(v));
            for (const QString& r : v.raccolte)
                raccolte.insert(r);
        }
    // A set has no order of its own and drops the duplicates; the sort makes the list stable from
    // one call to the next.
    m_raccolte = QStringList(raccolte.cbegin(), raccolte.cend());
    std::sort(m_raccolte.begin(), m_raccolte.end());
    std::sort(m_righe.begin(), m_righe.end(),
              [](const RigaChiave& a, const RigaChiave& b) { return a.minuscolo < b.minuscolo; });
    endResetModel();
}

int ModelloChiavi::rowCount(const QModelIndex& genitore) const
{
    // A flat list: rows have no children.
    return genitore.isValid() ? 0 : static_cast<int>(m_righe.size());
}

QVariant ModelloChiavi::data(const QModelIndex& indice, int ruolo) const
{
    if (!indice.isValid() || indice.row() >= m_righe.size())
        return {};
    const RigaChiave& r = m_righe.at(indice.row());
    switch (ruolo) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.handle;
    case Qt::AccessibleDescriptionRole:
    case Sottotitolo:
        return r.sottotitolo;
    case ConCampi:
        return r.conCampi;
    case Id:
        return r.id;
    case Nome:
        return r.nome;
    default:
        return {};
    }
}

void FiltroChiavi::cerca(const QString& testo)
{
    const QString cerca = testo.trimmed().toLower();
    if (cerca == m_cerca)
        return;
    m_cerca = cerca;
    invalidateFilter();
}

bool FiltroChiavi::filterAcceptsRow(int riga, const QModelIndex&) const
{
    if (m_cerca.isEmpty())
        return true;
    // A query holding the separator could match across two names. Without it, name "db" in
    // collection "alfa" is not found by "dbalfa".
    if (m_cerca.contains(separa))
        return false;
    // An unchecked cast: another proxy in between would make this undefined behaviour.
    const auto* modello = static_cast<const ModelloChiavi*>(sourceModel());
    return modello->riga(riga).cercabile.contains(m_cerca);
}

} // namespace serrapasso
