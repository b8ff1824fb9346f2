/*
 * Keeps a group's settings as strings in its JSON config and answers questions about the group
 * from them. Changes stay in memory until a caller saves the group. Once there is an engine, its
 * e-mail comes before the stored person.
 */
#include "gruppo_app.h"

#include <QUrl>

namespace serrapasso {

std::optional<QString> GruppoApp::impostazione(const char* chiave) const
{
    const Json& v = membro(config, chiave);
    return v.is_string() ? std::optional<QString>(qs(v.get<std::string>())) : std::nullopt;
}

void GruppoApp::imposta(const char* chiave, const std::optional<QString>& valore)
{
    if (valore)
        config[chiave] = u8(*valore);
    else
        config.erase(chiave);
}

QString GruppoApp::nome() const
{
    std::optional<QString> nome = impostazione("nome_gruppo");
    if (!nome && info)
        nome = info->nome;
    if (nome && !nome->trimmed().isEmpty())
        return nome->trimmed();
    if (const auto indirizzo = postino()) {
        const QUrl url(*indirizzo);
        return url.isValid() && !url.host().isEmpty() ? url.host() : *indirizzo;
    }
    return QStringLiteral("gruppo nuovo");
}

std::optional<QString> GruppoApp::miaEmail() const
{
    if (motore)
        if (auto email = motore->miaEmail())
            return email;
    return collega();
}

// Before the engine exists, having no linked person counts as being the owner. Afterwards the
// engine's state decides, and an unknown e-mail gives false.
bool GruppoApp::sonoTitolare() const
{
    if (!motore)
        return !collega();
    const auto email = miaEmail();
    return email && motore->stato().eTitolare(*email);
}

} // namespace serrapasso
