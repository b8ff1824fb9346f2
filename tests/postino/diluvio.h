#pragma once

#include "gruppo_sul_postino.h"
#include "http_leggero.h"

#include <QByteArray>
#include <QCoroTask>
#include <vector>

namespace serrapasso::prova {

// A flood of envelopes with forged signatures beside a host and a device doing
// their work: honest rounds (Anna's computer asks, her device answers) timed
// alone and under the flood, in turn, so that the machine's drift falls on both.
class Diluvio : public GruppoSulPostino
{
public:
    Diluvio();

    struct Misura
    {
        std::vector<double> soli, sottoDiluvio; // each honest round, in ms
        int rifiutati = 0;                      // forgeries refused as such (400)
        int altro = 0;                          // anything else the flood got
    };
    // Founds the group, connects Anna's device and runs the rounds; an honest
    // round the relay refuses throws.
    QCoro::Task<Misura> misura();

private:
    QCoro::Task<double> giro(HttpLeggero& rete, int n);
    QCoro::Task<std::vector<double>> fase(HttpLeggero& rete, int* numero);
    std::vector<QByteArray> falsi(int quanti) const;
};

double mediana(std::vector<double> v);

} // namespace serrapasso::prova
