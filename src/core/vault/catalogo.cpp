/*
 * Turns a list of vault items into a JSON text that names what each item holds, and wraps that
 * text as an item of its own. The filter picks the items, pointers to them are sorted, and each is
 * then described. The wrapped item's revision is computed from the text, so a steady order keeps
 * the revision steady.
 */
#include "catalogo.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QUrl>

namespace serrapasso {

bool eVoceNomi(const QString& nome)
{
    return nome == QLatin1String("@nomi") || nome.endsWith(QLatin1String("/@nomi"));
}

namespace {

Json descrizione(const Voce& v)
{
    Json campi = Json::array();
    for (const char* nome : {"username", "password", "uri", "notes", "totp"}) {
        const QString n = QLatin1String(nome);
        const std::optional<QString> valore = n == QLatin1String("totp") ? v.totp : v.campo(n);
        if (valore && !valore->isEmpty())
            campi.push_back(nome);
    }
    QStringList propri;
    for (const auto& [nome, valore] : v.campi)
        propri.append(nome);
    // Sorted so that a different field order in the item leaves the text unchanged.
    std::sort(propri.begin(), propri.end());
    for (const QString& nome : propri)
        campi.push_back(u8(nome));

    // Stays null without a URI or with a malformed one; otherwise only the host is kept, without
    // path or query.
    Json dominio;
    if (v.uri) {
        const QUrl url(*v.uri, QUrl::StrictMode);
        if (url.isValid())
            dominio = u8(url.host());
    }
    Json raccolte = Json::array();
    for (const QString& r : v.raccolte)
        raccolte.push_back(u8(r));
    return Json{{"nome", u8(v.nome)},
                {"campi", campi},
                {"dominio", dominio},
                {"raccolte", raccolte},
                {"id", u8(v.id)}};
}

} // namespace

QString catalogoNomi(const QList<Voce>& voci, const std::function<bool(const Voce&)>& filtro)
{
    QList<const Voce*> scelte;
    for (const Voce& v : voci) {
        if (filtro(v))
            scelte.append(&v);
    }
    // Stable, so names that differ only in case, such as "Beta" and "beta", keep their input
    // order.
    std::stable_sort(scelte.begin(), scelte.end(),
                     [](const Voce* a, const Voce* b) { return a->nome.toLower() < b->nome.toLower(); });
    Json catalogo = Json::array();
    for (const Voce* v : scelte)
        catalogo.push_back(descrizione(*v));
    return qs(catalogo.dump());
}

Voce voceDelCatalogo(const QString& nome, const QString& catalogo)
{
    Voce v;
    v.id = nome;
    v.nome = nome;
    v.revisione = QString::fromLatin1(
        QCryptographicHash::hash(catalogo.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    v.campi.metti(QStringLiteral("nomi"), catalogo);
    return v;
}

} // namespace serrapasso
