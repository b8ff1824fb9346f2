// The keys section's search on a 5,000-item vault: the time of one keystroke
// (filter, layout and painting of the rows in view, offscreen), beside the
// bare scan of the same texts and a frame at 60 Hz. Last line:
// tasto_p50_ms=… tasto_max_ms=… scansione_ms=… frame_ms=16.7 rapporto_frame=<max/frame>

#include "ui/chiavi/delegato_chiavi.h"
#include "ui/chiavi/modello_chiavi.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <vector>

using namespace serrapasso;

namespace {

// Builds a synthetic list of items, loads it into the model, and stacks filter and list view on
// top so that each search runs through all three. Typing is simulated by feeding growing and then
// shrinking prefixes to the filter, with one timer restarted for each. The scan afterwards reads
// its texts from the same model, so both timings cover the same data.
constexpr int quante = 5000;

QList<Voce> vociDiProva()
{
    QList<Voce> voci;
    voci.reserve(quante);
    for (int i = 0; i < quante; ++i) {
        Voce v;
        v.id = QString::number(i);
        // A nonzero remainder picks the first branch: items 1 and 2 are "sito", items 0 and 3 are
        // "blog", so about a third match the blog project.
        v.nome = (i % 3 ? QStringLiteral("sito/voce-") : QStringLiteral("blog/voce-")) + QString::number(i) +
                 QStringLiteral(" · chiave API di prova");
        v.organizzazione = QStringLiteral("org");
        v.raccolte = {i % 3 ? QStringLiteral("Progetto sito") : QStringLiteral("Progetto blog")};
        if (i % 4 == 0)
            for (const char* c : {"host", "porta", "nome_db", "schema", "regione"})
                v.campi.metti(QString::fromLatin1(c), QStringLiteral("x"));
        if (i % 5 == 0)
            v.uri = QStringLiteral("https://servizio.esempio.it/") + QString::number(i);
        voci.append(v);
    }
    return voci;
}

double ms(const QElapsedTimer& t)
{
    // Nanoseconds keep the fraction that whole milliseconds would lose on short steps.
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<Voce> voci = vociDiProva();
    ModelloChiavi modello;
    FiltroChiavi filtro;
    QElapsedTimer t;
    t.start();
    modello.imposta(voci);
    const double costruzione = ms(t);
    filtro.setSourceModel(&modello);
    QListView vista;
    DelegatoChiavi delegato;
    vista.setModel(&filtro);
    vista.setItemDelegate(&delegato);
    vista.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    vista.resize(900, 700);
    vista.show();
    // Delivers the pending show and paint events now, so the first timed keystroke does not pay
    // for them.
    QCoreApplication::processEvents();

    // Typed and erased, a letter at a time: matches many, few, then none.
    const QStringList parole{QStringLiteral("voce-12"), QStringLiteral("regione"),
                             QStringLiteral("progetto blog"), QStringLiteral("zzz")};
    std::vector<double> tasti;
    for (int giro = 0; giro < 5; ++giro)
        for (const QString& parola : parole) {
            QStringList sequenza;
            for (qsizetype n = 1; n <= parola.size(); ++n)
                sequenza << parola.left(n);
            // Starts one short of the full word and ends on the empty text: "zzz" gives z, zz,
            // zzz, zz, z and "". The index must be signed for the loop to end.
            for (qsizetype n = parola.size() - 1; n >= 0; --n)
                sequenza << parola.left(n);
            for (const QString& q : sequenza) {
                t.restart();
                filtro.cerca(q);
                // Layout and repaint are forced here because the view would otherwise defer them
                // to the event loop, outside the timer.
                vista.doItemsLayout();
                vista.viewport()->repaint();
                tasti.push_back(ms(t));
            }
        }
    std::sort(tasti.begin(), tasti.end());

    // The bare scan: the same lower-case texts searched with no model around them.
    QStringList testi;
    // Rows come from the source model, so the filter's last search cannot shorten the list.
    for (int i = 0; i < modello.rowCount(); ++i)
        testi << modello.riga(i).cercabile;
    std::vector<double> scansioni;
    for (const QString& parola : parole) {
        t.restart();
        int trovate = 0;
        for (const QString& s : std::as_const(testi))
            trovate += s.contains(parola) ? 1 : 0;
        scansioni.push_back(ms(t));
        if (trovate < 0)
            std::puts("");
    }
    std::sort(scansioni.begin(), scansioni.end());

    // The four words give 60 keystrokes a round, 300 in all, so this is sorted sample 150, the
    // upper of the two middle ones.
    const double p50 = tasti[tasti.size() / 2];
    const double massimo = tasti.back();
    std::printf("bench-chiavi: %d voci, modello in %.2f ms, %zu tasti\n", quante, costruzione, tasti.size());
    std::printf("tasto_p50_ms=%.3f tasto_max_ms=%.3f scansione_ms=%.3f frame_ms=16.7 rapporto_frame=%.3f\n",
                p50, massimo, scansioni[scansioni.size() / 2], massimo / 16.7);
    return 0;
}
