#pragma once

#include "core/vault/voce.h"

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace serrapasso {

class AppStato;
class DelegatoChiavi;
class FiltroChiavi;
class ModelloChiavi;
class Vault;
struct GruppoApp;

// The "Chiavi" section: the project items of the active group's unlocked
// vault, searched live, renamed, moved to the trash or added through the
// page "Aggiungi una chiave", never showing a value. Every write goes through
// AppStato::scriviNelVault on the group shown when it started, then a sync.
// Italian only.
class SezioneChiavi : public QWidget
{
    Q_OBJECT

public:
    explicit SezioneChiavi(AppStato& app, QWidget* genitore = nullptr);

    // Back to the section from another: an empty query, no message.
    void azzera();
    bool occupata() const { return m_occupata; }
    const std::optional<QString>& messaggio() const { return m_messaggio; }

private:
    void _ridisegna();
    void _ridisegnaMessaggio();
    void _menu(const QModelIndex& indice, const QPoint& dove);
    void _rinomina(const QString& id);
    void _cestina(const QString& id);
    void _aggiungi();
    const Voce* _voce(const QString& id) const;
    QStringList _tuttiINomi() const;
    QStringList _raccolte() const;
    // Busy, the write and its sync, then `fatto` or the failure as the message.
    QCoro::Task<> _fai(GruppoApp* gruppo, std::function<QCoro::Task<>(Vault&)> scrittura, QString fatto);

    AppStato& m_app;
    QStackedWidget* m_pagine;
    QLineEdit* m_cerca;
    QPushButton* m_aggiungi;
    QLabel* m_conto;
    QWidget* m_carta;
    QLabel* m_testoMessaggio;
    QProgressBar* m_occupato;
    QListView* m_elenco;
    ModelloChiavi* m_modello;
    FiltroChiavi* m_filtro;
    DelegatoChiavi* m_delegato;
    bool m_occupata = false;
    std::optional<QString> m_messaggio;
    // What the list was built from: a sync replaces the vault's list.
    const GruppoApp* m_gruppoMostrato = nullptr;
    const void* m_vociMostrate = nullptr;
    qsizetype m_quanteMostrate = -1;
    QTimer m_ridisegno;
};

} // namespace serrapasso
