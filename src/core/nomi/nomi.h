#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// Item names are "<handle> · <keywords>": agents find items by the handle, so
// handles must stay unambiguous; keywords only help searching.

QString handleDi(const QString& nome);

// Why a name is refused, or none.
std::optional<QString> nomeVietato(const QString& nome);

// Why a name collides with one of the existing names (skipping `ignora`), or none.
std::optional<QString> handleInUso(const QString& nome, const QStringList& esistenti,
                                   const std::optional<QString>& ignora = std::nullopt);

QString componiNome(const QString& doveGira, const QString& paroleChiave, const QString& progetto,
                    const QString& servizio, const QString& tipo, const QString& uso);

QString componiNote(const QString& copie, const QString& doveSiCambia, const QString& aCosaServe);

} // namespace serrapasso
