#pragma once

#include <QCoroTask>
#include <QStringList>

namespace serrapasso {

// One function per command; each takes the arguments after the command's
// name and returns the exit code (failures raise ErroreTessel).
QCoro::Task<int> comandoAbbina(QStringList argomenti);
QCoro::Task<int> comandoChiedi(QStringList argomenti);
QCoro::Task<int> comandoNomi(QStringList argomenti);
QCoro::Task<int> comandoEsegui(QStringList argomenti);
QCoro::Task<int> comandoSalva(QStringList argomenti);
QCoro::Task<int> comandoModifica(QStringList argomenti);
QCoro::Task<int> comandoProponi(QStringList argomenti);

} // namespace serrapasso
