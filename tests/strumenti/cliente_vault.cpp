// A few vault-client operations from the command line, for the cross-check
// with the official Bitwarden CLI:
//   cliente-vault URL EMAIL PASSWORD leggi NOME            prints the item's password
//   cliente-vault URL EMAIL PASSWORD crea RACCOLTA NOME PW  creates a login
//   cliente-vault URL EMAIL PASSWORD cambia NOME PW         changes its password
// Exit 0 on success, 2 on a vault error (its message on stderr), 1 otherwise.

#include "core/vault/errore_vault.h"
#include "core/vault/vault.h"
#include "supporto/ciclo_bench.h"

#include <cstdio>
#include <QCoreApplication>

using namespace serrapasso;

namespace {

QCoro::Task<> esegui(QStringList a, int* esito)
{
    Vault vault(a[0], QStringLiteral("cliente-vault"), QStringLiteral("Serrapasso · prova"));
    try {
        co_await vault.accedi(a[1], a[2], std::nullopt, 0, std::nullopt);
        co_await vault.sincronizza();
        const QString comando = a[3];
        if (comando == QLatin1String("leggi")) {
            std::printf("%s\n",
                        qPrintable(vault.trova(a[4], std::nullopt, false).password.value_or(QString())));
        } else if (comando == QLatin1String("crea")) {
            co_await vault.creaVoce(a[4], a[5], false, std::nullopt, a[6], std::nullopt,
                                    QStringLiteral("da-noi"));
        } else if (comando == QLatin1String("cambia")) {
            const Voce voce = vault.trova(a[4], std::nullopt, false);
            Modifiche m;
            m.password = a[5];
            co_await vault.aggiornaVoce(voce, m);
        }
        *esito = 0;
    } catch (const ErroreVault& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.messaggio()));
        *esito = 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments().mid(1);
    if (a.size() < 5) {
        std::fputs("uso: cliente-vault URL EMAIL PASSWORD leggi|crea|cambia ...\n", stderr);
        return 1;
    }
    int esito = 1;
    const int ciclo = prova::eseguiNelCiclo(esegui(a, &esito), "cliente-vault");
    return ciclo == 0 ? esito : 1;
}
