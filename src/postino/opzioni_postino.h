#pragma once

#include <QString>

namespace serrapasso {

// What a relay is told at start; every duration in seconds.
struct OpzioniPostino
{
    QString nomeGruppo;                 // shown to devices that set up the group
    QString vault;                      // the vault server the group uses, or empty
    QString cartellaRilasci;            // served under /scarica/, or empty
    QString processo;                   // this process among the group's relays (shared database only)
    qint64 durataRichiesta = 600;       // how long a request, store or amend waits for a device
    qint64 durataProposta = 86400;      // how long a proposal waits
    qint64 durataAbbinamento = 900;     // how long a pairing waits for confirmation
    qint64 conservaEsiti = 3600;        // how long an answer waits for its host after the request ends
    qint64 finestraOrologio = 300;      // clock difference tolerated on entries and signed headers
    qint64 limiteCorpo = 4 << 20;       // largest request body
    int paginaRegistro = 500;           // ledger records per page
    int limiteStorico = 5000;           // history events kept
    int abbinamentiAlMinuto = 10;       // pairing requests per address (IPv6: per /64) and minute
    int abbinamentiTotaliAlMinuto = 60; // new pairings per minute, whatever their address
    int abbinamentiInAttesa = 100;      // pairings waiting at once
    int richiesteApertePerHost = 20;    // open requests, stores, amends and proposals of one host
    int attesaMassima = 60;             // longest wait a host may ask for
};

} // namespace serrapasso
