/*
 * Shows the active group's history, or a notice when there is none. Each redraw passes the records
 * to the model, then uses the model's row count to choose which of the two widgets is visible. The
 * constructor builds both widgets before its first redraw, because that redraw already touches
 * them.
 */
#include "sezione_storico.h"

#include "app_stato/app_stato.h"
#include "delegato_storico.h"
#include "modello_storico.h"
#include "ui/etichetta.h"
#include "ui/ridisegno.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace serrapasso {

SezioneStorico::SezioneStorico(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_modello(new ModelloStorico(this))
    , m_elenco(new QListView(this))
    , m_vuoto(
          etichetta(this, QStringLiteral("storico.vuoto"), QStringLiteral("Ancora niente."), "sottotitolo"))
{
    setObjectName(QStringLiteral("storico"));
    m_elenco->setObjectName(QStringLiteral("storico.elenco"));
    m_elenco->setAccessibleName(QStringLiteral("Storico"));
    m_elenco->setModel(m_modello);
    // The view does not take ownership of a delegate, so the parent is what frees it.
    m_elenco->setItemDelegate(new DelegatoStorico(m_elenco));
    m_elenco->setFrameShape(QFrame::NoFrame);
    // Holds only while DelegatoStorico::sizeHint ignores the index.
    m_elenco->setUniformItemSizes(true);
    m_elenco->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_elenco->setSelectionMode(QAbstractItemView::SingleSelection);
    m_elenco->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_vuoto->setAlignment(Qt::AlignCenter);
    auto* colonna = new QVBoxLayout(this);
    colonna->addWidget(m_vuoto, 1);
    colonna->addWidget(m_elenco, 1);

    ridisegnaAlCambio(m_ridisegno, m_app, this, &SezioneStorico::_ridisegna);
    _ridisegna();
}

void SezioneStorico::_ridisegna()
{
    const GruppoApp* g = m_app.attivo();
    // No active group, or a group without an engine, counts as an empty history.
    m_modello->imposta(g && g->motore ? g->motore->storico() : QList<Json>());
    const bool vuoto = m_modello->rowCount() == 0;
    m_vuoto->setVisible(vuoto);
    m_elenco->setVisible(!vuoto);
}

} // namespace serrapasso
