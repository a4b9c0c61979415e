// backoffice-prueba CARPETA [PUERTO [CARPETA_ESTADO]]: crea la CA en CARPETA,
// escucha en 127.0.0.1 (en PUERTO o en uno libre), escribe "PUERTO <n>" y
// sirve hasta SIGTERM o SIGINT. Con CARPETA_ESTADO, el negocio de
// demostración recuerda allí los equipos vinculados, los PIN elegidos y el
// turno abierto entre ejecuciones.
#include "backoffice_prueba.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "uso: backoffice-prueba CARPETA_CA [PUERTO [CARPETA_ESTADO]]\n";
        return 2;
    }
    int puertoFijo = 0;
    if (argc >= 3) {
        char* fin = nullptr;
        const long valor = std::strtol(argv[2], &fin, 10);
        if (!fin || *fin != '\0' || valor < 1 || valor > 65535) {
            std::cerr << "backoffice-prueba: puerto inválido\n";
            return 2;
        }
        puertoFijo = int(valor);
    }
    // Las señales se bloquean antes de crear hilos para recibirlas solo con sigwait.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGTERM);
    sigaddset(&senales, SIGINT);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    try {
        std::filesystem::create_directories(argv[1]);
        quindora::prueba::BackofficePrueba backoffice{std::filesystem::path(argv[1])};
        if (argc == 4) {
            std::filesystem::create_directories(argv[3]);
            backoffice.setCarpetaEstado(argv[3]);
        }
        quindora::prueba::registrarTodasLasRutas(backoffice);
        int puerto = puertoFijo ? backoffice.iniciarEn(puertoFijo) : backoffice.iniciar();
        std::cout << "PUERTO " << puerto << std::endl;

        int recibida = 0;
        sigwait(&senales, &recibida);
        backoffice.detener();
    } catch (const std::exception& e) {
        std::cerr << "backoffice-prueba: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
