// The system keychain through the real Secret Service (gnome-keyring in a
// private D-Bus session started by the test command).
#include "nucleo/almacen_seguro.h"
#include "apoyo_qt.h"
#include "nucleo/errores.h"
#include "nucleo/valores.h"

#include <gtest/gtest.h>

using namespace quindora;
using namespace quindora::prueba;

TEST(Llavero, GuardaLeeYBorraEnElServicioReal) {
    // Ends the test before the keychain is touched when there is no session bus to reach it
    // through.
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "las pruebas corren dentro de scripts/probar";
    AlmacenLlavero almacen(QStringLiteral("Quindora Caja prueba"));
    // A fresh id in the key means the first read must find nothing, whatever an earlier run left
    // in the keyring.
    const QString clave = QStringLiteral("venta/") + nuevoId();
    EXPECT_EQ(esperar(almacen.leer(clave)), std::nullopt);
    // Quotes and non-ASCII letters check that the text comes back unchanged.
    const QString valor = QStringLiteral(R"({"líneas":[1,2],"ñ":"é"})");
    esperar(almacen.escribir(clave, valor));
    EXPECT_EQ(esperar(almacen.leer(clave)), valor);
    // A second write under the same key replaces the value.
    esperar(almacen.escribir(clave, QStringLiteral("otro")));
    EXPECT_EQ(esperar(almacen.leer(clave)), QStringLiteral("otro"));
    esperar(almacen.borrar(clave));
    EXPECT_EQ(esperar(almacen.leer(clave)), std::nullopt);
    esperar(almacen.borrar(clave));  // deleting an absent key succeeds
}

TEST(Llavero, AlmacenEnMemoriaInyectaFallos) {
    AlmacenMemoria almacen;
    esperar(almacen.escribir(QStringLiteral("a"), QStringLiteral("1")));
    almacen.fallarEscrituras();
    EXPECT_THROW(esperar(almacen.escribir(QStringLiteral("a"), QStringLiteral("2"))), ErrorES);
    // The failed write left the old value in place.
    EXPECT_EQ(esperar(almacen.leer(QStringLiteral("a"))), QStringLiteral("1"));
    almacen.fallarLecturas();
    EXPECT_THROW(esperar(almacen.leer(QStringLiteral("a"))), ErrorES);
    almacen.fallarBorrados();
    EXPECT_THROW(esperar(almacen.borrar(QStringLiteral("a"))), ErrorES);
    // This read succeeds although fallarLecturas was called, so the armed failure was used up by
    // the read that threw. The failed delete kept the value too.
    EXPECT_EQ(esperar(almacen.leer(QStringLiteral("a"))), QStringLiteral("1"));
}
