#pragma once

#include "voce.h"

#include <functional>
#include <QList>
#include <QString>

namespace serrapasso {

// "@nomi" or "<progetto>/@nomi": the catalog of names instead of an item.
bool eVoceNomi(const QString& nome);

// The names, fields, domains and collections of the items that pass the
// filter, never a value: a JSON array sorted by lower-cased name.
QString catalogoNomi(const QList<Voce>& voci, const std::function<bool(const Voce&)>& filtro);

// A pseudo-item carrying the catalog in its field "nomi"; its revision is a
// digest of the text, so it changes exactly when the catalog does.
Voce voceDelCatalogo(const QString& nome, const QString& catalogo);

} // namespace serrapasso
