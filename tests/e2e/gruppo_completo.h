#pragma once

#include "banco.h"

#include <gtest/gtest.h>

namespace serrapasso::prova {

// The group of the end-to-end tests: Anna founds it, adds her second device,
// makes Carlo a colleague on "sito" and admits his device, then pairs tessel.
class GruppoCompleto : public ::testing::Test
{
public:
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    DispositivoApp anna2{QStringLiteral("anna2"), banco.cartella.filePath(QStringLiteral("anna2"))};
    DispositivoApp carlo{QStringLiteral("carlo"), banco.cartella.filePath(QStringLiteral("carlo"))};

    QCoro::Task<> gruppoCompleto();
};

} // namespace serrapasso::prova
