#pragma once

#include <optional>
#include <QCoroTask>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace serrapasso {

// Dialogs are opened (never exec()'d) and awaited: the event loop runs on.
// Closing one any other way, or its parent going away first, is its "no".

// Opens `dialogo`, which deletes itself when closed, and waits for its
// answer: true only when accepted; destroyed without one, false.
QCoro::Task<bool> attendiDialogo(QDialog* dialogo);

struct TestiConferma
{
    QString titolo;
    QString corpo;
    QString si = QStringLiteral("Conferma");
    QString no = QStringLiteral("Annulla");
};

// The shared confirmation: the title, the body (plain text), "Annulla" and a
// filled "Conferma". True only for "Conferma".
QCoro::Task<bool> conferma(QWidget* genitore, TestiConferma testi);

struct TestiDomanda
{
    QString titolo;
    QString etichetta;
    QString iniziale;
    QString si = QStringLiteral("OK");
    QString no = QStringLiteral("Annulla");
};

// A line of text asked for; none when cancelled.
QCoro::Task<std::optional<QString>> chiediTesto(QWidget* genitore, TestiDomanda testi);

struct TestiCampi
{
    QString titolo;
    QString testo;
    QStringList etichette; // one field each, the first focused
    QStringList valori;    // what the fields start with (a earlier try's answers), else empty
    QString si = QStringLiteral("Avanti");
    QString no = QStringLiteral("Annulla");
};

// Several lines of text asked for at once: each trimmed, in order; none when cancelled.
QCoro::Task<std::optional<QStringList>> chiediCampi(QWidget* genitore, TestiCampi testi);

} // namespace serrapasso
