#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QListView;

namespace serrapasso {

class AppStato;
class ModelloStorico;

// The "Storico" section: the active group's history as the relay reports
// it, newest first, or "Ancora niente.". Italian only.
class SezioneStorico : public QWidget
{
    Q_OBJECT

public:
    explicit SezioneStorico(AppStato& app, QWidget* genitore = nullptr);

    const ModelloStorico* modello() const { return m_modello; }

private:
    void _ridisegna();

    AppStato& m_app;
    ModelloStorico* m_modello;
    QListView* m_elenco;
    QLabel* m_vuoto;
    QTimer m_ridisegno;
};

} // namespace serrapasso
