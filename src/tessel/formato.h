#pragma once

#include "core/proto/json.h"

#include <QByteArray>
#include <QStringList>

namespace serrapasso {

// How `tessel chiedi` prints the values it received:
//   valore  each requested field's value on its own line, in the order asked
//   json    one JSON object {"voce": the item's name, "campi": {field: value}}
//   env     NAME='value' lines for a shell's eval (NAME: the field in capitals)
QByteArray formatta(const Json& valori, const QStringList& campi, const QString& formato,
                    const QString& voce = QString());

// Raises ErroreTessel unless `formato` is one of `ammessi`: checked before
// anything is asked, not after a person has approved.
void controllaFormato(const QString& formato, const QStringList& ammessi);

// A field name as an environment variable name.
QString nomeVariabile(const QString& campo);

// Whether a variable changes how a shell, the dynamic loader or an
// interpreter behaves (PATH, LD_*, BASH_ENV, IFS, …).
bool variabilePericolosa(const QString& nome);

} // namespace serrapasso
