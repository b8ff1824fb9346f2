#pragma once

#include "core/proto/json.h"

#include <QCoroTask>
#include <QStringList>

namespace serrapasso {

class HostTessel;

// One function per command; each takes the arguments after the command's
// name and returns the exit code (failures raise ErroreTessel).
QCoro::Task<int> comandoAbbina(QStringList argomenti);
QCoro::Task<int> comandoChiedi(QStringList argomenti);
QCoro::Task<int> comandoNomi(QStringList argomenti);
QCoro::Task<int> comandoEsegui(QStringList argomenti);
QCoro::Task<int> comandoSalva(QStringList argomenti);
QCoro::Task<int> comandoModifica(QStringList argomenti);
QCoro::Task<int> comandoProponi(QStringList argomenti);
QCoro::Task<int> comandoAttendi(QStringList argomenti);

// The second half of the commands that wait: what they do with the relay's
// final status of request `id`, with the context they kept when sending.
// `tessel attendi` calls them when it takes a wait up again.
QCoro::Task<int> concludiChiesta(HostTessel& host, Json contesto, Json esito);
QCoro::Task<int> concludiScrittura(HostTessel& host, Json contesto, Json esito);
QCoro::Task<int> concludiProposta(HostTessel& host, Json contesto, Json esito);

} // namespace serrapasso
